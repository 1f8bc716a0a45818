/*
 * Checks what a job says to the codec and the host, and what it writes to the AVI. The scripted
 * driver records each message as a DriverCall. Describe and Sequence turn that record into text so
 * that a whole job compares as one list, while other tests pick out single messages with CallsOf.
 * The finished file is read back with ProbeAvi for its packets, or with ReadAviContents for header
 * fields and sample offsets.
 */
#include <cstring>
#include <sstream>

#include "encode/dib_layout.h"
#include "tests/encode/job_fixture.h"

namespace {

// Compressor and decompressor share the words open, close, begin and end, so the leading C or D is
// what tells them apart. A state read with a null first parameter only asks for the size.
std::string Describe(const DriverCall& call) {
  std::ostringstream text;
  text << (call.mode == ICMODE_COMPRESS ? "C " : call.mode == ICMODE_DECOMPRESS ? "D " : "? ");
  switch (call.message) {
    case DRV_OPEN: text << "open"; break;
    case DRV_CLOSE: text << "close"; break;
    case ICM_COMPRESS_FRAMES_INFO: text << "frames-info"; break;
    case ICM_GETSTATE: text << "get-state" << (call.parameter1 == 0 ? " size" : " data"); break;
    case ICM_SETSTATE: text << "set-state"; break;
    case ICM_COMPRESS_BEGIN: text << "begin"; break;
    case ICM_COMPRESS_END: text << "end"; break;
    case ICM_DECOMPRESS_BEGIN: text << "begin"; break;
    case ICM_DECOMPRESS_END: text << "end"; break;
    case ICM_COMPRESS:
      text << "compress flags=" << call.flags << " frame=" << call.frameNumber << " size=" << call.requestedSize
           << " quality=" << call.quality << (call.hasPrevious ? " prev" : "");
      break;
    case ICM_DECOMPRESS:
      // std::hex stays in force on a stream until it is undone, so without std::dec the numbers
      // after the flags would come out in hexadecimal.
      text << "decompress flags=" << std::hex << call.flags << std::dec << " of=" << call.decodedCompressIndex
           << " bytes=" << call.inputFormat.biSizeImage;
      break;
    // A message not listed above still gives a line, so an unexpected one makes the comparison of
    // sequences fail instead of going unnoticed.
    default: text << "message " << std::hex << call.message;
  }
  return text.str();
}

std::vector<std::string> Sequence(const ScriptedDriver& driver) {
  std::vector<std::string> lines;
  for (const DriverCall& call : driver.calls) lines.push_back(Describe(call));
  return lines;
}

// The key interval is 3 frames, so frames 0 and 3 are key calls with the 180-byte budget and the
// others are deltas with 36. The frame number counts from the last key frame, which is why frame 3
// is sent as 0 again. Only key frames are decoded, each after a new begin, and "of" names the
// compress call whose output was decoded. The compressor is ended and closed before the
// decompressor.
TEST_F(ScriptedJob, CodecReceivesTheExactMessageSequence) {
  const JobRun run = Run();
  ASSERT_EQ(1, run.result);
  const std::vector<std::string> expected = {
      "C open", "C frames-info", "C get-state size", "C get-state data", "C set-state", "C begin",
      "D open", "D begin",
      "C compress flags=1 frame=0 size=180 quality=10000", "D begin", "D decompress flags=0 of=0 bytes=16",
      "C compress flags=0 frame=1 size=36 quality=10000 prev",
      "C compress flags=0 frame=2 size=36 quality=10000 prev",
      "C compress flags=1 frame=0 size=180 quality=10000", "D begin", "D decompress flags=0 of=3 bytes=16",
      "C compress flags=0 frame=1 size=36 quality=10000 prev",
      "C end", "C close", "D end", "D close"};
  EXPECT_EQ(expected, Sequence(*driver));
}

TEST_F(ScriptedJob, FramesInfoAndStatePatchCarryTheRateControl) {
  encoderSettings.bitrate = 3000;
  encoderSettings.keyInterval = 9;
  encoderSettings.compress = 75;
  clip.rate = 30;
  ASSERT_EQ(1, Run().result);

  const std::vector<DriverCall> info = CallsOf(*driver, ICM_COMPRESS_FRAMES_INFO);
  ASSERT_EQ(1u, info.size());
  const ICCOMPRESSFRAMES& frames = info[0].framesInfo;
  EXPECT_EQ(sizeof(ICCOMPRESSFRAMES), (size_t)info[0].parameter2);
  EXPECT_EQ(0u, frames.dwFlags);
  EXPECT_EQ(0, frames.lStartFrame);
  // 9 seconds at 30 frames/s are 270 frames, plus one. The fixture's 2 seconds at 1 frame/s give 3
  // in the same way.
  EXPECT_EQ(271, frames.lFrameCount);
  EXPECT_EQ(10000, frames.lQuality);
  // Bytes per second, with 1024 bits to the kbit: 3000 * 1024 / 8 = 384000.
  EXPECT_EQ(384000, frames.lDataRate);
  EXPECT_EQ(271, frames.lKeyRate);
  EXPECT_EQ(30u, frames.dwRate);
  EXPECT_EQ(1u, frames.dwScale);
  EXPECT_EQ(0, frames.lOutput);
  EXPECT_EQ(0, frames.lInput);
  EXPECT_EQ(0u, frames.dwOverheadPerFrame);
  EXPECT_EQ(nullptr, frames.GetData);
  EXPECT_EQ(nullptr, frames.PutData);

  const std::vector<DriverCall> reads = CallsOf(*driver, ICM_GETSTATE);
  // The first read passes no buffer and gets the size, the second fetches the 32 bytes.
  ASSERT_EQ(2u, reads.size());
  EXPECT_EQ(0, reads[0].parameter1);
  EXPECT_EQ(0, reads[0].parameter2);
  EXPECT_EQ(32, reads[1].parameter2);
  const std::vector<DriverCall> writes = CallsOf(*driver, ICM_SETSTATE);
  ASSERT_EQ(1u, writes.size());
  // Only 16 bytes from offset 8 may change; the rest has to go back to the codec as it was read.
  // The last eight bytes of the patch are the compress setting 75 and the key interval 9, four
  // bytes each with the low byte first.
  std::vector<unsigned char> expected = driver->state;
  const unsigned char patch[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xA7, 0x40, 75, 0, 0, 0, 9, 0, 0, 0};
  std::memcpy(&expected[8], patch, sizeof(patch));
  EXPECT_EQ(expected, writes[0].stateWritten);
  EXPECT_EQ(32, writes[0].parameter2);

  const DriverCall begin = CallsOf(*driver, ICM_COMPRESS_BEGIN)[0];
  EXPECT_EQ(24, begin.inputFormat.biBitCount);
  EXPECT_EQ((DWORD)BI_RGB, begin.inputFormat.biCompression);
  EXPECT_EQ(TestFourCC, begin.outputFormat.biCompression);
  EXPECT_EQ(DibImageBytes(clip.width, clip.height), begin.outputFormat.biSizeImage);
}

// The patch covers bytes 8 to 23 and so needs a block of 24; 23 is one byte short. An error code
// returned in place of a size must not be taken for one either. In these cases the size query is
// the only state message, and the job succeeds without the patch.
TEST_F(ScriptedJob, SmallOrFailingStateBlocksAreNotPatched) {
  for (LRESULT size : {(LRESULT)0, (LRESULT)23, (LRESULT)ICERR_UNSUPPORTED}) {
    driver = &InstallScriptedDriver(TestFourCC);
    driver->stateSize = size;
    ASSERT_EQ(1, Run().result) << size;
    EXPECT_EQ(1u, CallsOf(*driver, ICM_GETSTATE).size()) << size;
    EXPECT_TRUE(CallsOf(*driver, ICM_SETSTATE).empty()) << size;
  }
}

TEST_F(ScriptedJob, AviHoldsEverySampleWithTheCodecsKeyFlag) {
  clip.frameCount = 7;
  // The codec makes frame 2 key on its own and refuses the key call of frame 5.
  driver->onCompress = [](const DriverCall& call) {
    CompressAnswer answer;
    // No frame is compressed twice here, so the call index is also the frame number. Call 5 is
    // asked for a key frame and answers with a delta, call 2 the other way round; the file must
    // follow the answers, not the requests.
    answer.key = (call.flags & ICCOMPRESS_KEYFRAME) != 0 ? call.compressIndex != 5 : call.compressIndex == 2;
    // Each sample gets its own size, 20 to 26 bytes, so a swapped or repeated sample would show up
    // in the file.
    answer.size = 20 + call.compressIndex;
    return answer;
  };
  ASSERT_EQ(1, Run().result);

  std::vector<std::string> calls;
  for (const DriverCall& call : CallsOf(*driver, ICM_COMPRESS))
    calls.push_back(std::to_string(call.flags) + "/" + std::to_string(call.frameNumber));
  // Frame 2 resets the count, 5 is asked as key and refused, 6 is asked again.
  EXPECT_EQ((std::vector<std::string>{"1/0", "0/1", "0/2", "0/1", "0/2", "1/0", "1/0"}), calls);

  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_EQ("MP42", probed.codecTag);
  EXPECT_EQ(clip.width, probed.width);
  EXPECT_EQ(clip.height, probed.height);
  EXPECT_EQ("1/1", probed.frameRate);
  const bool keys[] = {true, false, true, false, false, false, true};
  ASSERT_EQ(7u, probed.packets.size());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(keys[i], probed.packets[i].key) << i;
    EXPECT_EQ(20 + i, probed.packets[i].size) << i;
  }
}

TEST_F(ScriptedJob, StreamHeaderAndFormatDescribeTheClip) {
  // 33 pixels of 3 bytes make 99, and DIB rows are padded to a multiple of 4. A size computed
  // without the padding would be 693 instead of 700.
  clip.width = 33;  // rows padded to 100 bytes
  clip.height = 7;
  clip.rate = 30000;
  clip.scale = 1001;
  clip.frameCount = 3;
  ASSERT_EQ(1, Run().result);
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(path, &contents, &error)) << error;
  EXPECT_EQ("vids", FourCCText(contents.type));
  EXPECT_EQ("MP42", FourCCText(contents.handler));
  EXPECT_EQ(1001u, contents.scale);
  EXPECT_EQ(30000u, contents.rate);
  EXPECT_EQ(3u, contents.length);
  EXPECT_EQ(0u, contents.quality);
  EXPECT_EQ(0, contents.frameLeft);
  EXPECT_EQ(0, contents.frameTop);
  EXPECT_EQ(33, contents.frameRight);
  EXPECT_EQ(7, contents.frameBottom);
  // The stream format is the bare BITMAPINFOHEADER, with no palette or codec data after it.
  ASSERT_EQ(40u, contents.format.size());
  BITMAPINFOHEADER format;
  std::memcpy(&format, contents.format.data(), 40);
  EXPECT_EQ(40u, format.biSize);
  EXPECT_EQ(33, format.biWidth);
  EXPECT_EQ(7, format.biHeight);
  EXPECT_EQ(1, format.biPlanes);
  EXPECT_EQ(24, format.biBitCount);
  EXPECT_EQ(TestFourCC, format.biCompression);
  EXPECT_EQ(100u * 7u, format.biSizeImage);
  ASSERT_EQ(3u, contents.samples.size());
  EXPECT_TRUE(contents.samples[0].key);
  EXPECT_FALSE(contents.samples[1].key);
}

// Each frame brings one fetch, one abort check and one progress report. Progress carries the
// frame's index and the total, so the last report is 4 of 5, never 5 of 5.
TEST_F(ScriptedJob, HostCallbacksComeOncePerFrameInOrder) {
  const JobRun run = Run();
  ASSERT_EQ(1, run.result);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), run.fetched);
  EXPECT_EQ(5, run.abortChecks);
  ASSERT_EQ(5u, run.progress.size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::make_pair(i, 5), run.progress[i]);
  EXPECT_TRUE(run.markQueries.empty());
  // The codec is handed the host's pixels, not a copy.
  EXPECT_EQ(PaintFrame(clip, 4), driver->compressInputs[4]);
}

// An abort counts as success: the result is 1 and the file is finished with the frames already
// encoded. The check comes before the fetch, so frame 3 is never requested.
TEST_F(ScriptedJob, AbortBeforeFrameKEndsWithTheFramesBefore) {
  clip.frameCount = 8;
  clip.abortBefore = 3;
  const JobRun run = Run();
  EXPECT_EQ(1, run.result);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), run.fetched);
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_EQ(3u, probed.packets.size());
}

// Zero frames is a valid request, unlike a negative count: the stream is created with its codec
// tag but holds no packets, and the host is never asked about aborting.
TEST_F(ScriptedJob, NoFramesGivesAnEmptyStream) {
  clip.frameCount = 0;
  const JobRun run = Run();
  EXPECT_EQ(1, run.result);
  EXPECT_EQ(0, run.abortChecks);
  EXPECT_TRUE(run.progress.empty());
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_EQ("MP42", probed.codecTag);
  EXPECT_TRUE(probed.packets.empty());
}

}  // namespace

namespace {

TEST_F(ScriptedJob, DeltaCallsGetACopyOfTheFrameCompressedJustBefore) {
  clip.frameCount = 9;
  // Turns on scene detection, so that one delta is followed by a forced key call on the same
  // frame.
  encoderSettings.sceneLevel = 1;
  // Frame 4's delta is a scene change: its forced key frame is compressed
  // from the same pixels, and frame 5's delta must see those.
  driver->onCompress = [](const DriverCall& call) {
    return CompressAnswer{(call.flags & ICCOMPRESS_KEYFRAME) != 0, call.compressIndex == 5 ? 1000u : 16u};
  };
  ASSERT_EQ(1, Run().result);
  int deltas = 0;
  for (const DriverCall& call : CallsOf(*driver, ICM_COMPRESS)) {
    if (call.flags & ICCOMPRESS_KEYFRAME) {
      EXPECT_FALSE(call.hasPrevious) << call.compressIndex;
      continue;
    }
    ++deltas;
    // The driver compares the previous frame it is given with the input of the call before, so a
    // forced key call counts as that input too.
    EXPECT_TRUE(call.previousIsLastInput) << "compress call " << call.compressIndex;
  }
  // Without a minimum, a job that made only key frames would pass the loop without checking a
  // single delta.
  EXPECT_GE(deltas, 5);
}

#if defined(__i386__) || defined(__x86_64__)
// 0x037F and 0xFFFF are the control and tag words that FNINIT sets: exceptions masked, full
// precision, all registers empty. A codec that uses MMX and leaves the registers marked as in use
// would make later x87 loads overflow the register stack and yield NaN.
TEST_F(ScriptedJob, EveryCompressionLeavesTheX87UnitReset) {
  driver->disturbsFpu = true;
  ASSERT_EQ(1, Run().result);
  const std::vector<DriverCall> compresses = CallsOf(*driver, ICM_COMPRESS);
  ASSERT_EQ(5u, compresses.size());
  for (const DriverCall& call : compresses) {
    EXPECT_EQ(0x037F, call.fpuControl) << "compress call " << call.compressIndex;
    EXPECT_EQ(0xFFFF, call.fpuTags) << "compress call " << call.compressIndex;
  }
}
#endif

}  // namespace
