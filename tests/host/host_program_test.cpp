// The built program, run as a script would run it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/avi_index.h"
#include "host/marks.h"
#include "tests/host/program_runner.h"
#include "tests/support/avi_reader.h"

namespace {

using namespace host_program;

TEST(HostProgram, ExitCodesScriptsCanRelyOn) {
  const std::string badHeader = Temp("bad.y4m"), tiny = Temp("tiny.y4m");
  WriteFile(badHeader, "YUV4MPEG2 W16 H16 F25:1 C422\nFRAME\n");
  WriteFile(tiny, "YUV4MPEG2 W16 H16 F25:1 C444\nFRAME\n" + std::string(16 * 16 * 3, '\x80'));
  const std::string out = Temp("codes.avi");
  struct Row {
    std::string arguments;
    int code;
    const char* says;  // in stderr (or stdout for help and version)
  } rows[] = {
      {"--help", 0, "Usage:"},
      {"--version", 0, "tr8k"},
      {"--frobnicate", 2, "unknown option"},
      {"--sample", 2, "no output"},
      {"--sample -o " + out + " --codec XVID", 2, "--codec"},
      {Temp("missing.y4m") + " -o " + out, 3, "cannot open"},
      {badHeader + " -o " + out, 3, "chroma"},
      {tiny + " -o " + out + " --marks " + Temp("missing-marks.txt"), 3, "marks file"},
      {tiny + " -o " + out + " --marks source", 3, "--marks source"},
      {tiny + " -o " + out + " --key-info file --list " + Temp("missing-list.txt"), 3, "key-frame list"},
      {tiny + " -o " + out + " --codec MPG4", 1, "no MPEG-4 V1 encoder is installed"},
      {tiny + " -o " + Temp("no-such-folder") + "/x.avi --driver ref", 1, "cannot write"},
      {tiny + " -o " + out + " -y --driver ref", 0, "writes test data"},
      {tiny + " -o " + out + " -y --frames 0 --driver ref", 0, ""},
  };
  for (const Row& row : rows) {
    const Ran ran = RunProgram(row.arguments);
    EXPECT_EQ(row.code, ran.code) << row.arguments << "\n" << ran.err;
    EXPECT_NE(std::string::npos, (ran.err + ran.out).find(row.says)) << row.arguments << "\n" << ran.err;
  }
  // The failed MPG4 job left the save path empty, as the plug-in does.
  RunProgram(tiny + " -o " + out + " -y --codec MPG4");
  EXPECT_EQ("", ReadText(out));
}

// Ctrl-C: the job stops at the next frame and the file is a whole AVI,
// whether the frames are made or read from a file (read ahead of the job).
TEST(HostProgram, InterruptEndsTheJobCleanly) {
  // Noise keeps the codec busy long enough for the stop to land mid-job.
  const std::string noise = Temp("noise.y4m");
  std::string clip = "YUV4MPEG2 W320 H240 F30:1 C420jpeg\n";
  uint32_t state = 1;
  for (int frame = 0; frame < 150; ++frame) {
    clip += "FRAME\n";
    for (int i = 0; i < 320 * 240 * 3 / 2; ++i) {
      state = state * 1664525u + 1013904223u;
      clip.push_back((char)(state >> 24));
    }
  }
  WriteFile(noise, clip);
  struct Row {
    const char* name;
    std::string input;
  } rows[] = {{"sample", "--sample"}, {"y4m", noise}};
  for (const Row& row : rows) {
    const std::string avi = Temp(std::string("interrupted-") + row.name + ".avi");
    const std::string err = Temp(std::string("interrupted-") + row.name + ".txt");
    std::remove(err.c_str());  // a line left from an earlier run would signal too early
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FILE* errors = std::freopen(err.c_str(), "w", stderr);
      (void)errors;
      execl(Binary.c_str(), Binary.c_str(), row.input.c_str(), "--driver", "ref", "-o", avi.c_str(), (char*)nullptr);
      _exit(127);
    }
    // Progress for frame 0 comes after the job asked whether to stop before
    // it, so frame 0 is written whatever happens next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(err).find("frame 0/150") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << row.name << "\n" << ReadText(err);
    EXPECT_EQ(130, WEXITSTATUS(status)) << row.name << "\n" << ReadText(err);
    ProbedStream probed;
    ASSERT_TRUE(ProbeAvi(avi, &probed)) << row.name << ": the stopped job's AVI must be whole";
    EXPECT_GE(probed.packets.size(), 1u) << row.name;
    EXPECT_LT(probed.packets.size(), 150u) << row.name;
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << row.name << ": " << error;
    EXPECT_EQ(probed.packets.size(), contents.samples.size()) << row.name;
  }
  std::remove(noise.c_str());
}

}  // namespace

namespace {

bool MakeClipWithFfmpeg(const std::string& arguments, const std::string& path) {
  return std::system(("ffmpeg -v error -y " + arguments + " '" + path + "'").c_str()) == 0;
}

// A compressed clip with a key frame every fourth frame: its own key frames
// become the editor's marks, and the plan forces exactly those.
TEST(HostProgram, SourceKeyFramesBecomeMarks) {
  const std::string clip = Temp("gop4.avi"), avi = Temp("marked.avi"), log = Temp("marked-log.txt");
  ASSERT_TRUE(MakeClipWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=25 -frames:v 12 -c:v mpeg4 -g 4 -bf 0", clip));
  const Ran ran = RunProgram(clip + " --marks source --key-interval 100 --engine none --driver ref --log " + log +
                             " -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("64x48, 25/1 fps, 12 frames")) << ran.err;
  EXPECT_EQ((std::vector<uint32_t>{0, 4, 8}), LogEntries(log));
}

// The report reads the job's AVI back, decodes it and compares it with the
// source it came from.
TEST(HostProgram, ReportSumsUpAJob) {
  const std::string clip = Temp("report.y4m"), avi = Temp("report.avi"), svg = Temp("report.svg");
  ASSERT_TRUE(MakeClipWithFfmpeg("-f lavfi -i testsrc=s=96x64:r=25 -frames:v 20 -pix_fmt yuv420p", clip));
  ASSERT_EQ(0, RunProgram(clip + " --driver ref --key-interval 1 -o " + avi).code);
  const Ran ran = RunProgram("report " + avi + " --source " + clip + " --driver ref --svg " + svg);
  ASSERT_EQ(0, ran.code) << ran.err;
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  EXPECT_NE(std::string::npos, ran.out.find("frames        20\n")) << ran.out;
  EXPECT_NE(std::string::npos, ran.out.find("key frames    " + std::to_string(CountKeyFrames(contents)) + "\n"))
      << ran.out;
  const size_t psnrAt = ran.out.find("PSNR (luma)");
  ASSERT_NE(std::string::npos, psnrAt) << ran.out;
  const double psnr = std::atof(ran.out.c_str() + psnrAt + 11);
  EXPECT_GT(psnr, 25.0) << "the decoded job should resemble its source";
  EXPECT_LT(psnr, 99.0) << "a lossy codec cannot be exact";
  const std::string picture = ReadText(svg);
  EXPECT_EQ(0u, picture.find("<svg")) << picture.substr(0, 80);
  EXPECT_NE(std::string::npos, picture.find("frame 19:"));

  // A source of another size is refused; so is a file that is no AVI.
  EXPECT_EQ(3, RunProgram("report " + avi + " --source sample: --driver ref").code);
  EXPECT_EQ(3, RunProgram("report " + clip).code);
}

}  // namespace
