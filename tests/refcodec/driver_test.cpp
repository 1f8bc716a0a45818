// The reference codec as the plug-in meets it: installed into the Video
// Compression Manager, opened by FourCC and driven with its messages.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/refcodec/ref_codec.h"
#include "encode/dib_layout.h"
#include "codecs/refcodec/ref_driver.h"
#include "codecs/refcodec/ref_install.h"
#include "platform/platform.h"
#include "tests/refcodec/synthetic_frames.h"

namespace {

const DWORD kMP42 = mmioFOURCC('M', 'P', '4', '2');

// The tests share only the installed driver. Codec instances are opened and closed within each
// test, so state written to one does not carry over to the next.
class RefDriver : public testing::Test {
 protected:
  // The test framework calls this once before the first test of the suite, not before each test.
  static void SetUpTestSuite() { InstallReferenceCodec(); }
};

// Takes the dimensions and image size from DibFormat and changes only the compression, so a plain
// and a coded header built from the same numbers describe the same picture.
BITMAPINFOHEADER CodedFormat(int32_t width, int32_t height, DWORD fourCC = kMP42) {
  BITMAPINFOHEADER format = DibFormat(width, height);
  format.biCompression = fourCC;
  return format;
}

// The first character sits in the lowest byte, as mmioFOURCC packs it: 0x3234504D gives "MP42".
std::string FourCCText(DWORD fourCC) {
  return std::string{(char)(fourCC & 0xFF), (char)((fourCC >> 8) & 0xFF), (char)((fourCC >> 16) & 0xFF),
                     (char)(fourCC >> 24)};
}

TEST_F(RefDriver, OpensForEveryServedFourCCAndReportsIt) {
  const DWORD fourCCs[] = {mmioFOURCC('M', 'P', 'G', '4'), kMP42,
                           mmioFOURCC('M', 'P', '4', '3'), mmioFOURCC('D', 'I', 'V', '3'),
                           mmioFOURCC('D', 'I', 'V', '4'), mmioFOURCC('d', 'i', 'v', '3')};
  for (DWORD fourCC : fourCCs) {
    for (UINT mode : {(UINT)ICMODE_COMPRESS, (UINT)ICMODE_DECOMPRESS}) {
      SCOPED_TRACE(FourCCText(fourCC) + " mode " + std::to_string(mode));
      HIC codec = ICOpen(ICTYPE_VIDEO, fourCC, mode);
      ASSERT_NE(nullptr, codec);
      ICINFO info;
      // A field the driver leaves alone keeps the filler and cannot pass for one that was set.
      std::memset(&info, 0x55, sizeof(info));
      EXPECT_EQ((LRESULT)sizeof(ICINFO), ICGetInfo(codec, &info, sizeof(info)));
      EXPECT_EQ(ICTYPE_VIDEO, info.fccType);
      // The manager may hand the driver its installed spelling of the FourCC.
      EXPECT_TRUE(RefIsServedFourCC(info.fccHandler));
      // Setting bit 0x20 in each byte lowers letters and leaves digits alone: 'M' 0x4D becomes
      // 0x6D, while '4' stays 0x34. The comparison therefore ignores case.
      EXPECT_EQ(FourCCText(fourCC | 0x20202020u), FourCCText(info.fccHandler | 0x20202020u));
      EXPECT_NE(0u, info.dwFlags & VIDCF_TEMPORAL);
      EXPECT_EQ('t', info.szName[0]);
      EXPECT_EQ(ICERR_OK, ICClose(codec));
    }
  }
}

TEST_F(RefDriver, DriverOpenChecksTypeAndHandler) {
  struct Row {
    const char* what;
    // False sends DRV_OPEN with a zero parameter, for which the type and handler of the row play
    // no part in the open.
    bool withRecord;
    DWORD type;
    DWORD handler;
    bool opens;
  };
  const Row rows[] = {
      {"driver-level open", false, 0, 0, true},
      {"video, MP43", true, ICTYPE_VIDEO, mmioFOURCC('M', 'P', '4', '3'), true},
      {"video, no handler named", true, ICTYPE_VIDEO, 0, true},
      {"audio type", true, mmioFOURCC('a', 'u', 'd', 'c'), kMP42, false},
      {"foreign handler", true, ICTYPE_VIDEO, mmioFOURCC('Q', 'Q', 'Q', 'Q'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ICOPEN open{};
    open.dwSize = sizeof(open);
    open.fccType = row.type;
    open.fccHandler = row.handler;
    open.dwFlags = ICMODE_COMPRESS;
    // A junk value, so that the row expecting ICERR_OK proves the driver wrote it.
    open.dwError = 12345;
    // Calling the procedure directly bypasses the manager's lookup by FourCC, which would turn
    // away a foreign handler before the driver saw it.
    const LRESULT id = RefCodecDriverProc(0, nullptr, DRV_OPEN, 0, row.withRecord ? (LPARAM)&open : 0);
    EXPECT_EQ(row.opens, id != 0);
    if (row.withRecord) {
      EXPECT_EQ(row.opens ? ICERR_OK : ICERR_UNSUPPORTED, open.dwError);
    }
    if (id == 0) continue;
    ICINFO info{};
    EXPECT_EQ((LRESULT)sizeof(info),
              RefCodecDriverProc((DWORD_PTR)id, nullptr, ICM_GETINFO, (LPARAM)&info, sizeof(info)));
    // With no handler named, or no record at all, the driver settles on MP42.
    EXPECT_EQ(row.handler != 0 ? row.handler : kMP42, info.fccHandler);
    // No manager knows about this instance, so the test must send the close itself.
    EXPECT_EQ(DRV_OK, RefCodecDriverProc((DWORD_PTR)id, nullptr, DRV_CLOSE, 0, 0));
  }
}

// The plug-in reads the block's size, then the block, writes bytes 8..23
// and sends it back; the codec must keep exactly those values.
TEST_F(RefDriver, StateBlockTakesTheFieldsThePluginWrites) {
  HIC codec = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
  ASSERT_NE(nullptr, codec);
  // A null buffer asks for the size of the block instead of its contents.
  const LRESULT size = ICSendMessage(codec, ICM_GETSTATE, 0, 0);
  // The patch covers bytes 8 to 23, so a shorter block would be overrun.
  ASSERT_GE(size, 24);
  std::vector<uint8_t> block((size_t)size, 0x55);
  ASSERT_EQ(ICERR_OK, ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)size));
  const std::vector<uint8_t> original = block;
  // Little-endian values: an eight-byte double at offset 8, then the 32-bit numbers 37 at offset
  // 16 and 9 at offset 20.
  const uint8_t patch[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xA7, 0x40,  // 3000.0
                             37,   0,    0,    0,    9,    0,    0,    0};
  std::memcpy(block.data() + 8, patch, sizeof(patch));
  EXPECT_GE(ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)size), 0);

  // The filler differs from the 0x55 used for the first read, so a byte that ICM_GETSTATE failed
  // to write would make the two blocks unequal.
  std::vector<uint8_t> readBack((size_t)size, 0xCC);
  ASSERT_EQ(ICERR_OK, ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)readBack.data(), (DWORD_PTR)size));
  EXPECT_EQ(block, readBack);
  EXPECT_EQ(0, std::memcmp(original.data(), readBack.data(), 8)) << "bytes before the patch are the codec's own";

  struct Refusal {
    const char* what;
    UINT message;
    size_t size;
    bool spoilMagic;
    LRESULT expected;
  };
  const Refusal refusals[] = {{"read into too small a buffer", ICM_GETSTATE, 16, false, ICERR_BADSIZE},
                              {"write of fewer than 24 bytes", ICM_SETSTATE, 20, false, ICERR_BADSIZE},
                              {"write of a foreign block", ICM_SETSTATE, (size_t)size, true, ICERR_BADFORMAT}};
  for (const Refusal& refusal : refusals) {
    // Each refusal works on its own copy, so neither a spoiled byte nor a partial read can alter
    // the block compared at the end.
    std::vector<uint8_t> buffer = block;
    // Inverting a single byte at the start is enough for the codec to disown the block.
    if (refusal.spoilMagic) buffer[0] ^= 0xFF;
    EXPECT_EQ(refusal.expected, ICSendMessage(codec, refusal.message, (DWORD_PTR)buffer.data(), refusal.size))
        << refusal.what;
  }
  ASSERT_EQ(ICERR_OK, ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)readBack.data(), (DWORD_PTR)size));
  EXPECT_EQ(block, readBack) << "a refused write changes nothing";
  EXPECT_EQ(ICERR_OK, ICClose(codec));
}

TEST_F(RefDriver, QueriesAcceptOnlyWhatTheCodecHandles) {
  HIC codec = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
  ASSERT_NE(nullptr, codec);
  struct Row {
    const char* what;
    BITMAPINFOHEADER plain;
    BITMAPINFOHEADER coded;
    LRESULT expected;
  };
  // Each row is asked in both directions, so it has to give the same answer for compressing and
  // for decompressing.
  std::vector<Row> rows = {
      {"ordinary", DibFormat(33, 17), CodedFormat(33, 17), ICERR_OK},
      {"other served FourCC", DibFormat(33, 17), CodedFormat(33, 17, mmioFOURCC('d', 'i', 'v', '4')), ICERR_OK},
      {"foreign FourCC", DibFormat(33, 17), CodedFormat(33, 17, mmioFOURCC('Q', 'Q', 'Q', 'Q')), ICERR_BADFORMAT},
      {"sizes differ", DibFormat(33, 17), CodedFormat(34, 17), ICERR_BADFORMAT},
      {"zero width", DibFormat(0, 17), CodedFormat(0, 17), ICERR_BADFORMAT},
      {"top-down rows", DibFormat(33, -17), CodedFormat(33, -17), ICERR_BADFORMAT}};
  rows.push_back({"32-bit pixels", DibFormat(33, 17), CodedFormat(33, 17), ICERR_BADFORMAT});
  rows.back().plain.biBitCount = 32;
  rows.push_back({"image size short of the padded rows", DibFormat(33, 17), CodedFormat(33, 17), ICERR_BADFORMAT});
  // A row of 33 pixels takes 99 bytes and is padded to 100, so the image needs 1700 bytes. This
  // product leaves the padding out and gives 1683.
  rows.back().plain.biSizeImage = 33 * 17 * 3;
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, ICSendMessage(codec, ICM_COMPRESS_QUERY, (DWORD_PTR)&row.plain, (DWORD_PTR)&row.coded))
        << "compress, " << row.what;
    // Here the coded format comes first and the plain one second, the reverse of the compress
    // query: input always precedes output.
    EXPECT_EQ(row.expected, ICSendMessage(codec, ICM_DECOMPRESS_QUERY, (DWORD_PTR)&row.coded, (DWORD_PTR)&row.plain))
        << "decompress, " << row.what;
  }

  const BITMAPINFOHEADER input = DibFormat(33, 17);
  // A null output asks how large the format is; the next call then fills it in.
  EXPECT_EQ((LRESULT)sizeof(BITMAPINFOHEADER), ICSendMessage(codec, ICM_COMPRESS_GET_FORMAT, (DWORD_PTR)&input, 0));
  BITMAPINFOHEADER output;
  std::memset(&output, 0x55, sizeof(output));
  ASSERT_EQ(ICERR_OK, ICSendMessage(codec, ICM_COMPRESS_GET_FORMAT, (DWORD_PTR)&input, (DWORD_PTR)&output));
  EXPECT_EQ(kMP42, output.biCompression);
  EXPECT_EQ(33, output.biWidth);
  EXPECT_EQ(17, output.biHeight);
  // The largest coded frame is promised to fit in the plain image size, here 1700 bytes, and the
  // tests below size their buffers by that.
  EXPECT_EQ((LRESULT)DibImageBytes(33, 17),
            ICSendMessage(codec, ICM_COMPRESS_GET_SIZE, (DWORD_PTR)&input, (DWORD_PTR)&output));
  EXPECT_EQ(ICERR_OK, ICClose(codec));
}

TEST_F(RefDriver, FramesWithoutBeginAreRefusedAndLeaveNoStaleSize) {
  HIC codec = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
  ASSERT_NE(nullptr, codec);
  BITMAPINFOHEADER input = DibFormat(16, 16);
  BITMAPINFOHEADER output = CodedFormat(16, 16);
  const TestFrame frame = MakeScene(16, 16, 0);
  std::vector<uint8_t> data(frame.pixels.size());
  // The flag starts set and the output header starts with a full image size, so the zeros expected
  // below must have been written by the failing call.
  DWORD flags = AVIIF_KEYFRAME;
  EXPECT_EQ((DWORD)ICERR_ERROR,
            ICCompress(codec, ICCOMPRESS_KEYFRAME, &output, data.data(), &input, (void*)frame.pixels.data(), nullptr,
                       &flags, 0, 500, 10000, &input, nullptr));
  EXPECT_EQ(0u, flags);
  EXPECT_EQ(0u, output.biSizeImage);
  // The same instance has had no decompress begin either, so this direction is refused as well.
  EXPECT_EQ((DWORD)ICERR_ERROR, ICDecompress(codec, 0, &output, data.data(), &input, data.data()));
  EXPECT_EQ(ICERR_OK, ICClose(codec));
}

// The calls an output job makes, in its order: the compressor gets frames
// information, the state round trip and begin, then key and delta calls with
// a restart in between; the decompressor is restarted on every key frame and
// fed the delta frames. Both codecs are closed without their end messages.
TEST_F(RefDriver, JobSequenceGivesTrueFlagsSizesAndDecodedFrames) {
  const int32_t width = 48, height = 40;
  BITMAPINFOHEADER input = DibFormat(width, height);
  BITMAPINFOHEADER output = CodedFormat(width, height);
  // The loop changes biSizeImage in the output header for each frame, so the decompressor gets a
  // header of its own that stays constant.
  BITMAPINFOHEADER stream = CodedFormat(width, height);
  const uint32_t imageBytes = input.biSizeImage;
  HIC compressor = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
  HIC decompressor = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_DECOMPRESS);
  ASSERT_NE(nullptr, compressor);
  ASSERT_NE(nullptr, decompressor);

  ICCOMPRESSFRAMES framesInfo{};
  framesInfo.lpbiOutput = &output;
  framesInfo.lpbiInput = &input;
  framesInfo.lFrameCount = 31;
  framesInfo.lQuality = 10000;
  framesInfo.lDataRate = 384000;
  framesInfo.lKeyRate = 31;
  framesInfo.dwRate = 30;
  framesInfo.dwScale = 1;
  EXPECT_EQ(ICERR_OK, ICSendMessage(compressor, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&framesInfo, sizeof(framesInfo)));
  const LRESULT stateSize = ICSendMessage(compressor, ICM_GETSTATE, 0, 0);
  std::vector<uint8_t> state((size_t)stateSize);
  ICSendMessage(compressor, ICM_GETSTATE, (DWORD_PTR)state.data(), (DWORD_PTR)stateSize);
  // The state goes back unchanged, so the compressor keeps its defaults and its frames can be
  // compared with requests that use the fixed values 75 and 50.
  ICSendMessage(compressor, ICM_SETSTATE, (DWORD_PTR)state.data(), (DWORD_PTR)stateSize);
  ASSERT_EQ(ICERR_OK, ICSendMessage(compressor, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output));
  ASSERT_EQ(ICERR_OK, ICSendMessage(decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&stream, (DWORD_PTR)&input));

  // The same frames through the frame coder alone give the pictures the
  // decompressor must show.
  RefEncoder expectedEncoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&expectedEncoder, width, height));

  struct Step {
    int32_t shift;  // -1: a different picture altogether
    // What the caller asks for; expectKey below is what must come out, and the two can differ.
    bool keyCall;
    uint32_t requested;
    bool restartBefore;
    bool expectKey;
  };
  // Two delta calls must still yield key frames: shift 4, because the restart left no earlier
  // picture, and the first noise frame, because it has nothing in common with the scene before it.
  // The second noise frame repeats the same picture and is coded as a delta again.
  const Step steps[] = {{0, true, 3000, false, true}, {1, false, 400, false, false},  {3, false, 60, false, false},
                        {4, false, 0, true, true},    {6, false, 500, false, false},  {8, true, 2500, false, true},
                        {9, false, 3, false, false},  {-1, false, 4000, false, true}, {-1, false, 200, false, false},
                        {10, true, 20, false, true}};
  std::vector<uint8_t> previous(imageBytes, 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "shift " << step.shift);
    if (step.restartBefore) {
      ASSERT_EQ(ICERR_OK, ICSendMessage(compressor, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output));
      // Both encoders restart together; otherwise their reference pictures would drift apart and
      // the byte comparison below would fail.
      ASSERT_EQ(kRefOk, RefStartEncoder(&expectedEncoder, width, height));
    }
    const TestFrame frame = step.shift < 0 ? MakeNoise(width, height, 77) : MakeScene(width, height, step.shift);
    // The 64 extra bytes are a guard zone, checked after the call for writes beyond the image
    // size.
    std::vector<uint8_t> compressed(imageBytes + 64, 0xCC);
    DWORD flags = 0;
    // The call replaces this with the size of the coded frame, so the full capacity has to be
    // restored every time.
    output.biSizeImage = imageBytes;
    // A key call passes frame number 0 and no previous picture. A delta call passes 1, not a
    // running count, together with the previous source picture.
    const DWORD result = ICCompress(compressor, step.keyCall ? ICCOMPRESS_KEYFRAME : 0, &output, compressed.data(),
                                    &input, (void*)frame.pixels.data(), nullptr, &flags, step.keyCall ? 0 : 1,
                                    step.requested, 10000, &input, step.keyCall ? nullptr : previous.data());
    ASSERT_EQ((DWORD)ICERR_OK, result);
    EXPECT_EQ(step.expectKey ? (DWORD)AVIIF_KEYFRAME : 0u, flags);
    EXPECT_LE(output.biSizeImage, imageBytes);
    // Some requests are smaller than any frame can be, such as 3 bytes or 0, so the limit is
    // checked only from the smallest possible frame upward.
    if (step.requested >= kRefSmallestFrameBytes) {
      EXPECT_LE(output.biSizeImage, step.requested);
    }
    for (size_t i = imageBytes; i < compressed.size(); i++) ASSERT_EQ(0xCC, compressed[i]);
    previous = frame.pixels;

    std::vector<uint8_t> expected(imageBytes);
    RefEncodeResult expectedResult;
    // The frame coder runs on the same picture with the same request, so the driver's output must
    // match it byte for byte and in length.
    ASSERT_EQ(kRefOk, RefEncodeFrame(&expectedEncoder, frame.pixels.data(),
                                     RefEncodeRequest{step.keyCall, step.requested, 75, 50}, expected.data(),
                                     imageBytes, &expectedResult));
    expected.resize(expectedResult.bytes);
    ASSERT_EQ(expected, std::vector<uint8_t>(compressed.begin(), compressed.begin() + output.biSizeImage));

    // Follows the flag that came back and not the kind of call, so key frames nobody asked for
    // restart the decompressor too.
    if (flags & AVIIF_KEYFRAME) {
      ASSERT_EQ(ICERR_OK, ICSendMessage(decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&stream, (DWORD_PTR)&input));
    }
    std::vector<uint8_t> decoded(imageBytes, 0x55);
    ASSERT_EQ((DWORD)ICERR_OK, ICDecompress(decompressor, (flags & AVIIF_KEYFRAME) ? 0 : ICDECOMPRESS_NOTKEYFRAME,
                                            &stream, compressed.data(), &input, decoded.data()));
    // Decoding is compared with the encoder's own reconstruction, not with the source frame,
    // because both sides must continue from the same picture.
    EXPECT_EQ(expectedEncoder.reconstruction.pixels, decoded);
  }
  EXPECT_EQ(ICERR_OK, ICClose(decompressor));
  EXPECT_EQ(ICERR_OK, ICClose(compressor));
}

TEST_F(RefDriver, DecompressBeginForgetsEarlierFrames) {
  const int32_t width = 32, height = 24;
  BITMAPINFOHEADER plain = DibFormat(width, height);
  BITMAPINFOHEADER coded = CodedFormat(width, height);
  RefEncoder encoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, width, height));
  std::vector<uint8_t> key(plain.biSizeImage), delta(plain.biSizeImage);
  RefEncodeResult result;
  ASSERT_EQ(kRefOk, RefEncodeFrame(&encoder, MakeScene(width, height, 0).pixels.data(),
                                   RefEncodeRequest{true, 0, 75, 50}, key.data(), plain.biSizeImage, &result));
  ASSERT_EQ(kRefOk, RefEncodeFrame(&encoder, MakeScene(width, height, 4).pixels.data(),
                                   RefEncodeRequest{false, 0, 75, 50}, delta.data(), plain.biSizeImage, &result));
  // If the second frame were a key frame, it would decode without any history and the comparisons
  // below would prove nothing.
  ASSERT_FALSE(result.isKeyFrame);

  // Decodes into a buffer of its own so that results can be compared later. A failure is reported
  // but does not end the test, since a fatal assertion cannot be used in a lambda that returns a
  // value.
  auto decode = [&](HIC codec, const std::vector<uint8_t>& data, DWORD flags) {
    std::vector<uint8_t> out(plain.biSizeImage, 0x55);
    EXPECT_EQ((DWORD)ICERR_OK, ICDecompress(codec, flags, &coded, (void*)data.data(), &plain, out.data()));
    return out;
  };
  HIC used = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_DECOMPRESS);
  HIC fresh = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_DECOMPRESS);
  ASSERT_NE(nullptr, used);
  ASSERT_NE(nullptr, fresh);
  ICSendMessage(used, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&coded, (DWORD_PTR)&plain);
  decode(used, key, 0);
  const std::vector<uint8_t> afterKey = decode(used, delta, ICDECOMPRESS_NOTKEYFRAME);
  EXPECT_EQ(encoder.reconstruction.pixels, afterKey);

  ICSendMessage(used, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&coded, (DWORD_PTR)&plain);
  ICSendMessage(fresh, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&coded, (DWORD_PTR)&plain);
  const std::vector<uint8_t> afterRestart = decode(used, delta, ICDECOMPRESS_NOTKEYFRAME);
  // A restarted decompressor must show the same picture as one that has never seen a frame. The
  // next check guards against a delta that looks the same with or without its key frame.
  EXPECT_EQ(decode(fresh, delta, ICDECOMPRESS_NOTKEYFRAME), afterRestart);
  EXPECT_NE(afterKey, afterRestart);
  EXPECT_EQ(ICERR_OK, ICSendMessage(used, ICM_DECOMPRESS_END, 0, 0));
  std::vector<uint8_t> unused(plain.biSizeImage);
  // A key frame needs no history, so the refusal can only come from the end message.
  EXPECT_EQ((DWORD)ICERR_ERROR, ICDecompress(used, 0, &coded, key.data(), &plain, unused.data()))
      << "decoding after the end";
  EXPECT_EQ(ICERR_OK, ICClose(used));
  EXPECT_EQ(ICERR_OK, ICClose(fresh));
}

TEST_F(RefDriver, CompressValueInTheStateBiasesQuality) {
  const int32_t width = 64, height = 48;
  BITMAPINFOHEADER input = DibFormat(width, height);
  const TestFrame frame = MakeScene(width, height, 2);
  // Starting at zero makes the first round check that some data was produced at all.
  uint32_t previousSize = 0;
  for (uint32_t compress : {1u, 50u, 100u}) {
    // A new instance for each value, so that no picture or setting from the round before affects
    // the size.
    HIC codec = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
    ASSERT_NE(nullptr, codec);
    std::vector<uint8_t> state((size_t)ICSendMessage(codec, ICM_GETSTATE, 0, 0));
    ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)state.data(), state.size());
    // Offset 16 is the 32-bit field that the state block test sets to 37.
    std::memcpy(state.data() + 16, &compress, 4);
    ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)state.data(), state.size());
    BITMAPINFOHEADER output = CodedFormat(width, height);
    // The state is written before begin, in the order an output job uses.
    ASSERT_EQ(ICERR_OK, ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output));
    std::vector<uint8_t> data(input.biSizeImage);
    DWORD flags = 0;
    // Picture, quality and requested size are the same in every round, so a change in the coded
    // size comes from the state value alone.
    ICCompress(codec, ICCOMPRESS_KEYFRAME, &output, data.data(), &input, (void*)frame.pixels.data(), nullptr, &flags, 0,
               0, 10000, &input, nullptr);
    EXPECT_GT(output.biSizeImage, previousSize) << "compress " << compress;
    previousSize = output.biSizeImage;
    EXPECT_EQ(ICERR_OK, ICClose(codec));
  }
}

}  // namespace
