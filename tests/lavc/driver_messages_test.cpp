// The driver's answers to the manager's messages: opening by FourCC and mode,
// information, the state block, format negotiation, closing.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/lavc/lavc_driver.h"
#include "encode/dib_layout.h"
#include "tests/lavc/lavc_fixture.h"

namespace {

// Goes through the system's manager, where a refused open shows as a null handle. MPG4 is served
// for decompression only, and a lower-case FourCC opens like its upper-case form.
TEST(LavcDriver, OpensEachFourCCInTheModesItServes) {
  InstallDriverOnce();
  struct Row {
    const char* fourCC;
    UINT mode;
    bool opens;
  };
  const Row rows[] = {
      {"MP42", ICMODE_COMPRESS, true},   {"MP43", ICMODE_COMPRESS, true},   {"DIV3", ICMODE_COMPRESS, true},
      {"DIV4", ICMODE_COMPRESS, true},   {"MPG4", ICMODE_COMPRESS, false},  {"MPG4", ICMODE_FASTCOMPRESS, false},
      {"MPG4", ICMODE_DECOMPRESS, true}, {"MP42", ICMODE_DECOMPRESS, true}, {"DIV4", ICMODE_DECOMPRESS, true},
      {"mp43", ICMODE_COMPRESS, true},   {"MP43", ICMODE_QUERY, true},
  };
  for (const Row& row : rows) {
    HIC codec = ICOpen(ICTYPE_VIDEO, FourCC(row.fourCC), row.mode);
    EXPECT_EQ(codec != nullptr, row.opens) << row.fourCC << " mode " << row.mode;
    if (codec) {
      EXPECT_EQ(ICClose(codec), ICERR_OK);
    }
  }
}

// Calls the driver procedure directly, because the reason for a refusal is in ICOPEN.dwError,
// which ICOpen doesn't hand to its caller.
TEST(LavcDriver, OpenRefusesWhatItDoesNotKnowAndSaysWhy) {
  struct Row {
    DWORD type;
    const char* fourCC;
    DWORD mode;
  };
  // One thing is wrong in each row: an unknown FourCC, the stream type 'vids' in place of the
  // codec type 'vidc', compression for a FourCC that only decompresses, and a mode that isn't
  // served.
  const Row rows[] = {
      {ICTYPE_VIDEO, "XVID", ICMODE_COMPRESS},
      {mmioFOURCC('v', 'i', 'd', 's'), "MP43", ICMODE_COMPRESS},
      {ICTYPE_VIDEO, "MPG4", ICMODE_COMPRESS},
      {ICTYPE_VIDEO, "MP43", ICMODE_DRAW},
  };
  for (const Row& row : rows) {
    ICOPEN open{};
    open.dwSize = sizeof(open);
    open.fccType = row.type;
    open.fccHandler = FourCC(row.fourCC);
    open.dwFlags = row.mode;
    // A value the driver would not write by itself, so the comparison below proves that dwError
    // was set and not just left alone.
    open.dwError = 12345;
    // Zero from DRV_OPEN means refused; anything else would become the driver id of later
    // messages.
    EXPECT_EQ(LavcDriverProc(0, nullptr, DRV_OPEN, 0, (LPARAM)&open), 0) << row.fourCC;
    EXPECT_EQ(open.dwError, ICERR_UNSUPPORTED) << row.fourCC;
  }
}

// The driver loader's first open carries no ICOPEN; refusing it would make
// the system give up on the driver before any codec is opened.
TEST(LavcDriver, OpenWithoutICOPENIsASessionWithoutCodec) {
  // The nonzero result is the id passed back with each later message. It stands for a session, yet
  // codec messages sent to it must fail as if there were no instance.
  const LRESULT session = LavcDriverProc(0, nullptr, DRV_OPEN, 0, 0);
  ASSERT_NE(session, 0);
  const UINT messages[] = {ICM_GETINFO, ICM_GETSTATE, ICM_COMPRESS_BEGIN, ICM_DECOMPRESS};
  for (UINT message : messages)
    EXPECT_EQ(LavcDriverProc((DWORD_PTR)session, nullptr, message, 0, 0), ICERR_BADHANDLE) << message;
  // The session is real even without a codec, so it takes a normal close.
  EXPECT_EQ(LavcDriverProc((DWORD_PTR)session, nullptr, DRV_CLOSE, 0, 0), DRV_OK);
}

TEST(LavcDriver, MessagesWithoutAnInstanceMeetBadHandle) {
  const UINT messages[] = {ICM_GETINFO, ICM_GETSTATE, ICM_COMPRESS_BEGIN, ICM_COMPRESS, ICM_DECOMPRESS};
  for (UINT message : messages) EXPECT_EQ(LavcDriverProc(0, nullptr, message, 0, 0), ICERR_BADHANDLE) << message;
  // DRV_LOAD comes before any open, so it has to succeed with id 0, unlike the codec messages
  // above.
  EXPECT_EQ(LavcDriverProc(0, nullptr, DRV_LOAD, 0, 0), DRV_OK);
}

TEST(LavcDriver, InfoNamesTheFourCCAndWhatItCanDo) {
  InstallDriverOnce();
  struct Row {
    const char* fourCC;
    UINT mode;
    bool compresses;
  };
  // MPG4 is opened for decompression because opening it for compression is refused.
  const Row rows[] = {{"DIV3", ICMODE_COMPRESS, true}, {"MPG4", ICMODE_DECOMPRESS, false}};
  for (const Row& row : rows) {
    HIC codec = ICOpen(ICTYPE_VIDEO, FourCC(row.fourCC), row.mode);
    ASSERT_NE(codec, nullptr);
    ICINFO info;
    // Poisoned so that a field the driver forgets to fill doesn't pass for a zero it wrote.
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_EQ(ICGetInfo(codec, &info, sizeof(info)), (LRESULT)sizeof(ICINFO));
    EXPECT_EQ(info.dwSize, sizeof(ICINFO));
    EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
    EXPECT_EQ(info.fccHandler, FourCC(row.fourCC));
    // The flag must follow the FourCC the codec was opened with: one driver serves them all, but
    // must not promise compression for MPG4.
    EXPECT_EQ((info.dwFlags & VIDCF_CRUNCH) != 0, row.compresses);
    EXPECT_EQ(info.dwVersionICM, (DWORD)ICVERSION);
    EXPECT_NE(info.szName[0], 0);
    // A buffer one byte short gets nothing, reported as a size of 0 and not as an error code.
    EXPECT_EQ(ICGetInfo(codec, &info, sizeof(info) - 1), 0);
    ICClose(codec);
  }
}

// The job reads the block, patches bytes 8..23 and writes it back.
TEST(LavcDriver, StateBlockTakesTheJobsPatchAndRefusesForeignBlocks) {
  InstallDriverOnce();
  HIC codec = ICOpen(ICTYPE_VIDEO, FourCC("MP43"), ICMODE_COMPRESS);
  ASSERT_NE(codec, nullptr);
  // A null buffer asks for the size of the block. It must reach at least 24, since the patch below
  // ends at byte 23.
  LRESULT size = ICSendMessage(codec, ICM_GETSTATE, 0, 0);
  ASSERT_GE(size, 24);
  std::vector<unsigned char> block(size, 0x55);
  ASSERT_EQ(ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)size), ICERR_OK);
  double bitrate = 3000;
  uint32_t compress = 75;
  int32_t keyInterval = 9;
  // The patched fields are a double at 8, an unsigned 32-bit value at 16 and a signed one at 20.
  // Bytes 0..7 stay as the driver wrote them.
  std::memcpy(&block[8], &bitrate, 8);
  std::memcpy(&block[16], &compress, 4);
  std::memcpy(&block[20], &keyInterval, 4);
  // ICM_SETSTATE answers with the number of bytes it took, so success is the full size and refusal
  // is 0.
  EXPECT_EQ(ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)size), size);
  std::vector<unsigned char> readBack(size, 0);
  ASSERT_EQ(ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)readBack.data(), (DWORD_PTR)size), ICERR_OK);
  // Compares the whole block, so the driver must keep the patch unchanged and leave the bytes
  // around it as they were.
  EXPECT_EQ(readBack, block);

  // Right size, but not a block that came from the driver: the length alone must not get it
  // accepted.
  std::vector<unsigned char> foreign(size, 0);
  EXPECT_EQ(ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)foreign.data(), (DWORD_PTR)size), 0);
  // The same good block cut to 20 bytes is refused too. Reading into too small a buffer is
  // answered differently, with ICERR_BADSIZE.
  EXPECT_EQ(ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)block.data(), 20), 0);
  EXPECT_EQ(ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)readBack.data(), 8), ICERR_BADSIZE);
  ICClose(codec);
}

// Patches bitrate and compress value into the block the driver hands out, because a block built
// from nothing would be refused; the key interval keeps its present value. A failed assertion here
// ends only this helper, not the test that called it.
static void WriteState(HIC codec, double bitrate, uint32_t compress) {
  std::vector<unsigned char> block(ICSendMessage(codec, ICM_GETSTATE, 0, 0));
  ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)block.size());
  std::memcpy(&block[8], &bitrate, 8);
  std::memcpy(&block[16], &compress, 4);
  ASSERT_EQ(ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)block.size()),
            (LRESULT)block.size());
}

// With room to spare, the compress value alone decides how fine the frames
// are: a higher value gives smaller frames.
TEST(LavcDriver, CompressValueBiasesTowardsSmallerFrames) {
  Clip clip = MakeClip(Pan, 160, 120, 6);
  size_t bytes[2] = {0, 0};
  const uint32_t compressValues[2] = {0, 100};
  for (int run = 0; run < 2; ++run) {
    // A new codec for each run, so that the second one doesn't inherit rate history or a reference
    // picture from the first.
    Compression compression("MP43", clip.width, clip.height);
    // Bitrate 0 and a request as large as the raw picture leave no size limit that could hide the
    // effect of the compress value.
    WriteState(compression.codec, 0, compressValues[run]);
    for (int i = 0; i < 6; ++i)
      bytes[run] += compression.Compress(clip.frames[i], i == 0, compression.input.biSizeImage).bytes.size();
  }
  EXPECT_LT(bytes[1], bytes[0]);
}

// Without a size request the state's bitrate, spread over the frame rate of
// the frames information, sets the size aimed at.
TEST(LavcDriver, BitrateOfTheStateSizesFramesWithoutARequest) {
  // The 20 frames contain cuts at frames 8 and 16, so the mean must absorb expensive frames after
  // the first as well.
  Clip clip = MakeClip(SceneCuts, 320, 240, 20);
  const double kbits[2] = {300.0, 1200.0};
  double mean[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(kbits[run]);
    Compression compression("MP42", clip.width, clip.height);
    ICCOMPRESSFRAMES frames{};
    // The frame rate is dwRate / dwScale, here 25 frames per second.
    frames.dwRate = 25;
    frames.dwScale = 1;
    ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&frames, sizeof(frames)),
              ICERR_OK);
    WriteState(compression.codec, kbits[run], 0);
    for (int i = 0; i < 20; ++i) mean[run] += compression.Compress(clip.frames[i], i == 0, 0).bytes.size() / 20.0;
    // A kilobit counts as 1024 bits, or 128 bytes. At 300 the aim is 300 * 128 / 25 = 1536 bytes
    // per frame, and with 15 percent of slack the mean may reach about 1766.
    EXPECT_LE(mean[run], kbits[run] * 128 / 25 * 1.15);
  }
  // The upper limit alone would also pass if the bitrate were ignored and all frames were tiny.
  // Four times the bitrate must therefore show as clearly larger frames.
  EXPECT_GT(mean[1], 1.5 * mean[0]);
}

// The key interval announced in the frames information sets how long the
// deltas after the job's first key frame pay for what it took beyond its
// request: over a nine-second interval they keep more of their requests
// than where none, or one shorter than three seconds, was announced; the
// announcement counts before the job's begin, as the plug-in sends it, and
// between the begin and the first frame.
TEST(LavcDriver, AnnouncedKeyIntervalSpreadsTheFirstKeyFramesCost) {
  Clip clip = MakeClip(Scroll, 320, 240, 60);
  const DWORD request = 1500;
  // At 30 frames per second a key rate of 30 is one second and 271 just over nine. The row with 0
  // has to stay first, since it sets the total that the later rows are compared with.
  struct Row {
    LONG keyRate;
    bool beforeBegin;
    bool moreThanNone;
  } rows[] = {{0, false, false}, {30, false, false}, {30, true, false}, {271, false, true}, {271, true, true}};
  double noneDeltas = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.keyRate << (row.beforeBegin ? " before the begin" : " after it"));
    Compression compression("MP42", clip.width, clip.height);
    ICCOMPRESSFRAMES frames{};
    frames.dwRate = 30;
    frames.dwScale = 1;
    frames.lKeyRate = row.keyRate;
    ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&frames, sizeof(frames)),
              ICERR_OK);
    // The Compression constructor has already begun a job. Ending it and beginning again puts the
    // announcement before the begin, and shows that it outlives both messages.
    if (row.beforeBegin) {
      ICSendMessage(compression.codec, ICM_COMPRESS_END, 0, 0);
      ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&compression.input,
                              (DWORD_PTR)&compression.output),
                ICERR_OK);
    }
    double key = compression.Compress(clip.frames[0], true, request).bytes.size();
    // Makes sure there is a cost to spread: the key frame must exceed 6000 bytes against a request
    // of 1500, or the comparison of the deltas would say little.
    ASSERT_GT(key, 4.0 * request);
    double deltas = 0;
    for (size_t i = 1; i < clip.frames.size(); ++i)
      deltas += compression.Compress(clip.frames[i], false, request).bytes.size();
    if (row.keyRate == 0) noneDeltas = deltas;
    // The deltas must win back more than a quarter of the excess. A key frame of 7500 bytes is
    // 6000 over its request, so they need over 1500 bytes more than without an announcement. A
    // short interval must not change their total by a single byte.
    if (row.moreThanNone)
      EXPECT_GT(deltas, noneDeltas + 0.25 * (key - request)) << deltas - noneDeltas << " of " << key - request;
    else
      EXPECT_EQ(deltas, noneDeltas);
  }
}

TEST(LavcDriver, NegotiatesCompressionFormats) {
  InstallDriverOnce();
  HIC codec = ICOpen(ICTYPE_VIDEO, FourCC("MP42"), ICMODE_COMPRESS);
  ASSERT_NE(codec, nullptr);
  struct Row {
    const char* what;
    BITMAPINFOHEADER input;
    BITMAPINFOHEADER output;
    bool withOutput;
    LRESULT expected;
  };
  // Each refused row departs from a good pair in one respect, so a failure points at the check
  // that is missing.
  BITMAPINFOHEADER thirtyTwoBit = DibFormat(64, 48);
  thirtyTwoBit.biBitCount = 32;
  BITMAPINFOHEADER bitFields = DibFormat(64, 48);
  bitFields.biCompression = 3;
  const BITMAPINFOHEADER stream = StreamFormat(FourCC("MP42"), 64, 48);
  const Row rows[] = {
      {"24-bit, no output", DibFormat(64, 48), {}, false, ICERR_OK},
      {"24-bit to the job's output", DibFormat(64, 48), stream, true, ICERR_OK},
      {"odd size", DibFormat(33, 17), StreamFormat(FourCC("MP42"), 33, 17), true, ICERR_OK},
      {"32-bit input", thirtyTwoBit, stream, true, ICERR_BADFORMAT},
      {"bit fields", bitFields, stream, true, ICERR_BADFORMAT},
      {"top-down input", DibFormat(64, -48), {}, false, ICERR_BADFORMAT},
      {"zero width", DibFormat(0, 48), {}, false, ICERR_BADFORMAT},
      {"other FourCC out", DibFormat(64, 48), StreamFormat(FourCC("MP43"), 64, 48), true, ICERR_BADFORMAT},
      {"other size out", DibFormat(64, 48), StreamFormat(FourCC("MP42"), 64, 50), true, ICERR_BADFORMAT},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_QUERY, (DWORD_PTR)&row.input,
                            row.withOutput ? (DWORD_PTR)&row.output : 0),
              row.expected)
        << row.what;
    // The begin must refuse what the query refuses, with the same code. Accepted rows aren't
    // begun, so no job is left open for the next row.
    if (row.expected != ICERR_OK) {
      EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&row.input,
                              row.withOutput ? (DWORD_PTR)&row.output : 0),
                row.expected)
          << row.what;
    }
  }
  // An odd size shows that the format keeps the true dimensions and that the size includes row
  // padding: 33 pixels are 99 bytes, padded to 100, times 17 rows makes 1700.
  BITMAPINFOHEADER input = DibFormat(33, 17), format{};
  // Without an output pointer the message returns the size of the format; with one it fills it in
  // and returns ICERR_OK.
  EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_GET_FORMAT, (DWORD_PTR)&input, 0), (LRESULT)sizeof(BITMAPINFOHEADER));
  ASSERT_EQ(ICSendMessage(codec, ICM_COMPRESS_GET_FORMAT, (DWORD_PTR)&input, (DWORD_PTR)&format), ICERR_OK);
  EXPECT_EQ(format.biCompression, FourCC("MP42"));
  EXPECT_EQ(format.biWidth, 33);
  EXPECT_EQ(format.biHeight, 17);
  EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_GET_SIZE, (DWORD_PTR)&input, (DWORD_PTR)&format),
            (LRESULT)DibImageBytes(33, 17));
  ICCOMPRESSFRAMES frames{};
  // A zeroed structure, with rate and scale both 0, is accepted; one cut to 16 bytes is not.
  EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&frames, sizeof(frames)), ICERR_OK);
  EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&frames, 16), ICERR_BADPARAM);
  ICClose(codec);
}

// Closing mid-job must end what was begun; the sanitizer build's leak check
// is what sees a compression or decompression left allocated.
TEST(LavcDriver, CloseEndsAnUnfinishedCompressionAndDecompression) {
  Clip clip = MakeClip(Pan, 64, 48, 2);
  InstallDriverOnce();
  BITMAPINFOHEADER input = DibFormat(64, 48), stream = StreamFormat(FourCC("MP43"), 64, 48);
  HIC compressor = ICOpen(ICTYPE_VIDEO, FourCC("MP43"), ICMODE_COMPRESS);
  HIC decompressor = ICOpen(ICTYPE_VIDEO, FourCC("MP43"), ICMODE_DECOMPRESS);
  ASSERT_NE(compressor, nullptr);
  ASSERT_NE(decompressor, nullptr);
  ASSERT_EQ(ICSendMessage(compressor, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&stream), ICERR_OK);
  ASSERT_EQ(ICSendMessage(decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&stream, (DWORD_PTR)&input), ICERR_OK);
  std::vector<unsigned char> packet(input.biSizeImage), picture(input.biSizeImage);
  // One frame really goes through both sides before the close, so there is more to release than
  // what the begin alone sets up.
  DWORD flags = 0;
  // The same stream header serves both calls: compression leaves the packet's length in
  // biSizeImage, and decompression takes it from there.
  ASSERT_EQ((LONG)ICCompress(compressor, ICCOMPRESS_KEYFRAME, &stream, packet.data(), &input,
                                clip.frames[0].data(), nullptr, &flags, 0, 4000, 10000, nullptr, nullptr),
            ICERR_OK);
  ASSERT_EQ((LONG)ICDecompress(decompressor, 0, &stream, packet.data(), &input, picture.data()), ICERR_OK);
  // No end message is sent first, so the close itself has to do that work.
  EXPECT_EQ(ICClose(compressor), ICERR_OK);
  EXPECT_EQ(ICClose(decompressor), ICERR_OK);
}

}  // namespace
