// Jobs whose codec, host or AVIFile misbehaves: each ends the way the job's
// own failures do, with the file closed and nothing written that is not a frame.
#include <fstream>
#include <iterator>

#include "encode/dib_layout.h"
#include "encode/job.h"
#include "platform/linux/test_hooks.h"
#include "tests/encode/job_fixture.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with "" accepts a missing
// file as well as an empty one.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the text a log must hold, byte for byte, with CR LF line ends. ListOf({0}) is the opening
// line, "0" and the closing line; no frames leave just those two marker lines.
std::string ListOf(const std::vector<int>& frames) {
  std::string text = "<Key-frame List>\r\n";
  for (int frame : frames) text += std::to_string(frame) + "\r\n";
  return text + "<End of Key-frame List>\r\n";
}

// Adds failures of the platform layer and a key-frame log to the scripted job. The failure hooks
// outlive a single job, so they are disarmed both before and after each test; otherwise a hook
// that was armed but not used up could break the next one. Tests with several rows call SetUp
// again for each row.
class JobFaults : public ScriptedJob {
 protected:
  void SetUp() override {
    ScriptedJob::SetUp();
    PlatformFailGlobalAllocAfter(-1);
    logPath = TempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
    // A log left by an earlier row or run must not pass for the one this job writes.
    std::remove(logPath.c_str());
  }
  void TearDown() override {
    PlatformFailGlobalAllocAfter(-1);
    PlatformFailNextAviCall(0);
    ScriptedJob::TearDown();
  }
  // Needs the logPath that SetUp builds, so it has to come after SetUp in every row.
  void LogTo() {
    encoderSettings.createLog = 1;
    std::snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", logPath.c_str());
  }
  std::string logPath;
};

// A codec error on the key call of frame 0, on the delta call of frame 2, and
// on the second, forced compression of frame 2 (a scene change).
TEST_F(JobFaults, CodecErrorEndsTheJobAfterTheFramesBefore) {
  // Calls and frames differ in the last row: calls 0, 1 and 2 are frames 0, 1 and 2, but the
  // 1000-byte delta of frame 2 is a scene change, so call 3 compresses frame 2 again and fails.
  // Samples 0 and 1 are then all the file may hold.
  struct Row {
    const char* name;
    uint32_t failingCall;  // compress call index
    uint8_t sceneLevel;
    std::vector<int> fetched;
    size_t samples;
  } rows[] = {
      {"first key frame", 0, 0, {0}, 0},
      {"delta frame", 2, 0, {0, 1, 2}, 2},
      {"forced key frame", 3, 1, {0, 1, 2}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    LogTo();
    clip.frameCount = 6;
    encoderSettings.keyInterval = 100;
    encoderSettings.sceneLevel = row.sceneLevel;
    driver->onCompress = [&row](const DriverCall& call) {
      CompressAnswer answer;
      answer.key = (call.flags & ICCOMPRESS_KEYFRAME) != 0;
      // Frame 2's delta is a scene change for the rows that ask for one.
      answer.size = call.compressIndex == 2 ? 1000 : 16;
      if (call.compressIndex == row.failingCall) answer.result = ICERR_INTERNAL;
      return answer;
    };
    const JobRun run = Run();
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(row.fetched, run.fetched);
    ProbedStream probed;
    ASSERT_TRUE(ProbeAvi(path, &probed)) << "the file must be finished";
    ASSERT_EQ(row.samples, probed.packets.size());
    // Frame 2's answer of 1000 bytes must not appear, even in the row where that call itself
    // succeeded.
    for (const ProbedPacket& packet : probed.packets) EXPECT_EQ(16, packet.size);
    // The log is written after a failed job too. It lists frame 0 only if its compression
    // succeeded.
    EXPECT_EQ(row.samples == 0 ? ListOf({}) : ListOf({0}), ReadWhole(logPath));
    EXPECT_EQ(2u, CallsOf(*driver, DRV_CLOSE).size());
  }
}

// Both answers write 8 bytes but claim more. Frame 0 claims 100 bytes beyond the image and is cut
// to the image size. Frame 1 claims 40, which fits, so its size stands and the 32 bytes after the
// written ones must be zero, not whatever the buffer held.
TEST_F(JobFaults, ClaimedSizesBeyondTheImageAreCutAndUnwrittenBytesAreZero) {
  clip.frameCount = 2;
  const uint32_t imageBytes = DibImageBytes(clip.width, clip.height);
  driver->onCompress = [imageBytes](const DriverCall& call) {
    CompressAnswer answer;
    answer.key = (call.flags & ICCOMPRESS_KEYFRAME) != 0;
    answer.size = 8;
    answer.claimedSize = call.compressIndex == 0 ? imageBytes + 100 : 40;
    return answer;
  };
  ASSERT_EQ(1, Run().result);
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(path, &contents, &error)) << error;
  ASSERT_EQ(2u, contents.samples.size());
  EXPECT_EQ(imageBytes, contents.samples[0].size);
  ASSERT_EQ(40u, contents.samples[1].size);
  // Bytes 8 to 39 of frame 1 were never written by the codec.
  const std::string file = ReadWhole(path);
  EXPECT_EQ(std::string(32, '\0'), file.substr((size_t)contents.samples[1].offset + 8, 32));
}

// An existing file keeps its content here, so the callbacks must be checked before anything opens
// the save path for writing.
TEST_F(JobFaults, MissingHostCallbacksFailBeforeTheSavePathIsTouched) {
  struct Row {
    const char* name;
    void (*clear)(OutputRequest*);
  } rows[] = {
      {"getFrame", [](OutputRequest* r) { r->getFrame = nullptr; }},
      {"checkAbort", [](OutputRequest* r) { r->checkAbort = nullptr; }},
      {"reportProgress", [](OutputRequest* r) { r->reportProgress = nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the job starts.
    std::ofstream(path) << "kept";
    clip.editRequest = row.clear;
    EXPECT_EQ(0, Run().result);
    EXPECT_TRUE(driver->calls.empty());
    EXPECT_EQ("kept", ReadWhole(path));
  }
}

// The log has room for the 3 frames counted at the start. All 8 frames are compressed as key
// frames, but frames 3 to 7 must be left out of the list instead of being written past the block's
// end.
TEST_F(JobFaults, LogStaysInsideItsBlockWhenTheHostsCountGrows) {
  LogTo();
  clip.frameCount = 3;
  clip.frameCountOnceStarted = 8;
  encoderSettings.keyInterval = 0;  // every frame a key frame
  ASSERT_EQ(1, Run().result);
  EXPECT_EQ(8u, CallsOf(*driver, ICM_COMPRESS).size());
  EXPECT_EQ(ListOf({0, 1, 2}), ReadWhole(logPath));
}

// Losing the log is not an error of the job: all five frames of the fixture's clip are still
// encoded and the result stays 1.
TEST_F(JobFaults, JobWithoutALogBlockRunsOnAndWritesNoList) {
  LogTo();
  // The one global block of a job without a plan is the log's.
  PlatformFailGlobalAllocAfter(0);
  const JobRun run = Run();
  EXPECT_EQ(1, run.result);
  EXPECT_EQ(5u, run.fetched.size());
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_EQ(5u, probed.packets.size());
  EXPECT_EQ("", ReadWhole(logPath));
}

// The single close, in compress mode, shows that the decompressor is opened only after the stream
// has been set up.
TEST_F(JobFaults, FailedStreamSetUpFailsTheJobBeforeAnyFrame) {
  for (int which : {1, 2}) {
    SCOPED_TRACE(which == 1 ? "stream creation" : "stream format");
    SetUp();
    PlatformFailNextAviCall(which);
    const JobRun run = Run();
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.fetched.empty());
    EXPECT_TRUE(CallsOf(*driver, ICM_COMPRESS).empty());
    const std::vector<DriverCall> closes = CallsOf(*driver, DRV_CLOSE);
    ASSERT_EQ(1u, closes.size());
    EXPECT_EQ((UINT)ICMODE_COMPRESS, closes[0].mode);
  }
}

// Calls OpenCompressor directly. A scale of 0 is refused after the driver was opened but before
// ICM_COMPRESS_BEGIN, so cleaning up means DRV_CLOSE alone, and the handle and the previous-frame
// pointer must end up null.
TEST_F(JobFaults, CompressorThatNeverBeganGetsNoEndMessage) {
  Compressor compressor;
  const BITMAPINFOHEADER format = DibFormat(clip.width, clip.height);
  const DWORD noScale[2] = {0, 30};  // scale, rate: outside the rate control
  EXPECT_EQ(0, OpenCompressor(&compressor, &format, TestFourCC, 1000, 2, 75, noScale));
  EXPECT_EQ(nullptr, compressor.handle);
  EXPECT_EQ(nullptr, compressor.previousFrame);
  std::vector<UINT> messages;
  for (const DriverCall& call : driver->calls) messages.push_back(call.message);
  EXPECT_EQ((std::vector<UINT>{DRV_OPEN, DRV_CLOSE}), messages);
}

// Frame 0 is a key frame as the first one, 2 and 6 come from the marks, and 4, 6 and 9 from the
// list. Frame 6 is in both but counts once. With an interval of 100 seconds at 1 frame/s, no
// periodic key frame falls within the 12 frames.
TEST_F(JobFaults, WholeJobWithMarksAndListForcesTheirUnion) {
  LogTo();
  clip.frameCount = 12;
  clip.marks = {2, 6};
  encoderSettings.keyInterval = 100;
  encoderSettings.keyInfoSource = 3;
  const std::string list = TempPath("union-list.txt");
  // Plain LF line ends are used on purpose of the check: the reader has to accept them although
  // the job writes its own list with CR LF.
  std::ofstream(list) << "<Key-frame List>\n4\n6\n9\n<End of Key-frame List>\n";
  std::snprintf(encoderSettings.listInputPath, sizeof(encoderSettings.listInputPath), "%s", list.c_str());
  const JobRun run = Run();
  ASSERT_EQ(1, run.result);
  EXPECT_EQ(12u, run.fetched.size());
  std::vector<int> keys;
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  for (size_t i = 0; i < probed.packets.size(); ++i)
    if (probed.packets[i].key) keys.push_back((int)i);
  EXPECT_EQ((std::vector<int>{0, 2, 4, 6, 9}), keys);
  // The log has to name exactly the frames that the AVI marks as key.
  EXPECT_EQ(ListOf(keys), ReadWhole(logPath));
}

}  // namespace
