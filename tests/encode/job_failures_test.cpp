/*
 * Runs whole encoding jobs in which the codec, the target file or the request fails, and checks
 * how far each got. A test changes the clip, the settings or the driver that the fixture prepared,
 * then calls Run. The evidence is the result, the frames fetched, the driver's recorded calls and
 * the file left behind. One DRV_CLOSE means only the compressor had been opened, two that the
 * decompressor had been opened as well.
 */
#include <sys/stat.h>

#include "tests/encode/job_fixture.h"

namespace {

// FileSize gives -1 for a file that does not exist, so 0 here proves that the job created the
// file, or emptied it, before it failed.
TEST_F(ScriptedJob, MissingCodecFailsAndLeavesAnEmptyFile) {
  RemoveScriptedDriver(TestFourCC);
  const JobRun run = Run();
  EXPECT_EQ(0, run.result);
  EXPECT_EQ(0, FileSize());
  EXPECT_TRUE(run.fetched.empty());
}

TEST_F(ScriptedJob, RefusedCompressOpenFailsBeforeAnyMessage) {
  driver->refuseCompressOpen = true;
  EXPECT_EQ(0, Run().result);
  EXPECT_EQ(0, FileSize());
  ASSERT_EQ(1u, driver->calls.size());
  EXPECT_EQ((UINT)DRV_OPEN, driver->calls[0].message);
}

// The compressor is opened before the AVI is created, so a path that cannot be created must still
// lead to its close.
TEST_F(ScriptedJob, UncreatableAviClosesTheCompressorAgain) {
  path = "/nonexistent-folder/out.avi";
  EXPECT_EQ(0, Run().result);
  const std::vector<DriverCall> closes = CallsOf(*driver, DRV_CLOSE);
  ASSERT_EQ(1u, closes.size());
  EXPECT_EQ((UINT)ICMODE_COMPRESS, closes[0].mode);
  EXPECT_TRUE(CallsOf(*driver, ICM_COMPRESS).empty());
}

TEST_F(ScriptedJob, EmptySavePathCreatesNothing) {
  path = "";
  EXPECT_EQ(0, Run().result);
  EXPECT_TRUE(CallsOf(*driver, ICM_COMPRESS).empty());
}

// The rows that change encoderSettings ignore the clip, since the settings are global. None of the
// lambdas captures anything, which lets them convert to this plain function pointer.
struct RefusedJob {
  const char* name;
  void (*change)(TestClip*);
};

const RefusedJob refusedJobs[] = {
    {"width 0", [](TestClip* c) { c->width = 0; }},
    {"negative height", [](TestClip* c) { c->height = -16; }},
    {"rate 0", [](TestClip* c) { c->rate = 0; }},
    {"negative scale", [](TestClip* c) { c->scale = -1; }},
    {"negative frame count", [](TestClip* c) { c->frameCount = -1; }},
    {"huge frame", [](TestClip* c) { c->width = 40000, c->height = 40000; }},
    {"negative bitrate", [](TestClip*) { encoderSettings.bitrate = -5; }},
    {"negative key interval", [](TestClip*) { encoderSettings.keyInterval = -1; }},
    {"bitrate beyond the rate control", [](TestClip*) { encoderSettings.bitrate = 0x7FFFFFFF; }},
    {"codec index beyond the table", [](TestClip*) { encoderSettings.codecIndex = 5; }},
};

// The codec is never opened for these requests, yet an empty file is left at the save path.
TEST_F(ScriptedJob, RequestsOutsideTheSupportedRangeFailUntouched) {
  for (const RefusedJob& row : refusedJobs) {
    SetUp();
    row.change(&clip);
    const JobRun run = Run();
    EXPECT_EQ(0, run.result) << row.name;
    EXPECT_TRUE(run.fetched.empty()) << row.name;
    EXPECT_TRUE(driver->calls.empty()) << row.name;
    EXPECT_EQ(0, FileSize()) << row.name;
  }
}

// Frame 2 is fetched but has no pixels, so it never reaches the codec; frames 0 and 1 stay
// readable in a finished file.
TEST_F(ScriptedJob, MissingFramePixelsFailTheJobButCloseTheFile) {
  clip.frameCount = 6;
  clip.nullFrameAt = 2;
  const JobRun run = Run();
  EXPECT_EQ(0, run.result);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), run.fetched);
  EXPECT_EQ(2u, CallsOf(*driver, ICM_COMPRESS).size());
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_EQ(2u, probed.packets.size());
  EXPECT_EQ(2u, CallsOf(*driver, DRV_CLOSE).size());
}

// On Linux each write that reaches /dev/full fails for lack of space. The 200 samples of 60000
// bytes make 12 MB, enough to hit that error well before the last frame. At 320x240 the image has
// 230400 bytes, so a sample of that size fits in it.
TEST_F(ScriptedJob, FailedStreamWriteEndsTheJobWithZero) {
  path = "/dev/full";
  clip.frameCount = 200;
  clip.width = 320;
  clip.height = 240;
  driver->onCompress = [](const DriverCall&) { return CompressAnswer{true, 60000}; };
  const JobRun run = Run();
  EXPECT_EQ(0, run.result);
  EXPECT_LT(run.fetched.size(), 200u);
  EXPECT_EQ(2u, CallsOf(*driver, DRV_CLOSE).size());
}

TEST_F(ScriptedJob, MissingDecompressorLeavesTheJobRunning) {
  driver->refuseDecompressOpen = true;
  encoderSettings.checkEngine = 1;
  EXPECT_EQ(1, Run().result);
  EXPECT_TRUE(CallsOf(*driver, ICM_DECOMPRESS).empty());
  EXPECT_EQ(5u, CallsOf(*driver, ICM_COMPRESS).size());
}

TEST_F(ScriptedJob, MissingListFileFailsBeforeTheFirstFrame) {
  encoderSettings.keyInfoSource = 2;
  std::snprintf(encoderSettings.listInputPath, sizeof(encoderSettings.listInputPath), "%s",
                TempPath("no-such-list.txt").c_str());
  const JobRun run = Run();
  EXPECT_EQ(0, run.result);
  EXPECT_TRUE(run.fetched.empty());
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(path, &probed));
  EXPECT_TRUE(probed.packets.empty());
  EXPECT_EQ(2u, CallsOf(*driver, DRV_CLOSE).size());
}

// Frame 1's delta is call 1 and stands. Frame 2's delta is call 2, one byte over the limit, so the
// same frame is compressed again as a key frame in call 3: four calls for three frames.
TEST_F(ScriptedJob, SceneThresholdFollowsTheFrameArea) {
  // 640x480 at level 3: a delta frame of 57600 bytes stands, one byte more is a scene change.
  clip.width = 640;
  clip.height = 480;
  clip.frameCount = 3;
  encoderSettings.sceneLevel = 3;
  encoderSettings.bitrate = 30000;
  driver->onCompress = [](const DriverCall& call) {
    const bool key = (call.flags & ICCOMPRESS_KEYFRAME) != 0;
    return CompressAnswer{key, key ? 1000u : (call.compressIndex == 1 ? 57600u : 57601u)};
  };
  ASSERT_EQ(1, Run().result);
  std::vector<DWORD> flags;
  for (const DriverCall& call : CallsOf(*driver, ICM_COMPRESS)) flags.push_back(call.flags);
  EXPECT_EQ((std::vector<DWORD>{1, 0, 0, 1}), flags);
}

}  // namespace
