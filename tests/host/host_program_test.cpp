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
#include "tests/support/avi_reader.h"

namespace {

const std::string Binary = TR8K_HOST_BINARY;

// Per process and test: ctest runs tests side by side, and other builds too.
std::string Temp(const std::string& name) {
  return ::testing::TempDir() + "tr8k_program_" + std::to_string(getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  int code;
  std::string out, err;
};

Ran RunProgram(const std::string& arguments) {
  const std::string out = Temp("stdout.txt"), err = Temp("stderr.txt");
  const int status = std::system((Binary + " " + arguments + " >" + out + " 2>" + err).c_str());
  return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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
      {tiny + " -o " + out + " --driver ref", 0, ""},
      {tiny + " -o " + out + " --frames 0 --driver ref", 0, ""},
  };
  for (const Row& row : rows) {
    const Ran ran = RunProgram(row.arguments);
    EXPECT_EQ(row.code, ran.code) << row.arguments << "\n" << ran.err;
    EXPECT_NE(std::string::npos, (ran.err + ran.out).find(row.says)) << row.arguments << "\n" << ran.err;
  }
  // The failed MPG4 job left the save path empty, as the plug-in does.
  RunProgram(tiny + " -o " + out + " --codec MPG4");
  EXPECT_EQ("", ReadText(out));
}

// The built-in sample through the reference codec: an AVI that an
// independent reader reads, whose key flags the log and the summary agree on.
TEST(HostProgram, SampleJobWritesAnAviFfprobeReads) {
  const std::string avi = Temp("sample.avi"), log = Temp("sample-log.txt");
  const Ran ran = RunProgram("--sample --driver ref --log " + log + " -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(avi, &probed));
  EXPECT_EQ("MP42", probed.codecTag);
  EXPECT_EQ(640, probed.width);
  EXPECT_EQ(480, probed.height);
  EXPECT_EQ("30/1", probed.frameRate);
  ASSERT_EQ(150u, probed.packets.size());

  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  ASSERT_EQ(150u, contents.samples.size());
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < 150; ++i) {
    EXPECT_EQ(probed.packets[i].key, contents.samples[i].key) << i;
    EXPECT_EQ((uint32_t)probed.packets[i].size, contents.samples[i].size) << i;
    if (contents.samples[i].key) keys.push_back((uint32_t)i);
  }
  EXPECT_EQ(keys, ParseMarksText(ReadText(log)));
  EXPECT_TRUE(contents.samples[0].key);
  EXPECT_NE(std::string::npos, ran.out.find("wrote 150 of 150 frames, " + std::to_string(keys.size()) + " key frames"))
      << ran.out;
}

// Ctrl-C: the job stops at the next frame and the file is a whole AVI.
TEST(HostProgram, InterruptEndsTheJobCleanly) {
  const std::string avi = Temp("interrupted.avi"), err = Temp("interrupted-err.txt");
  std::remove(err.c_str());  // a line left from an earlier run would signal too early
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE* errors = std::freopen(err.c_str(), "w", stderr);
    (void)errors;
    execl(Binary.c_str(), Binary.c_str(), "--sample", "--driver", "ref", "-o", avi.c_str(), (char*)nullptr);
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
  ASSERT_TRUE(WIFEXITED(status)) << ReadText(err);
  EXPECT_EQ(130, WEXITSTATUS(status)) << ReadText(err);
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(avi, &probed)) << "the stopped job's AVI must be whole";
  EXPECT_GE(probed.packets.size(), 1u);
  EXPECT_LT(probed.packets.size(), 150u);
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  EXPECT_EQ(probed.packets.size(), contents.samples.size());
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
  EXPECT_EQ((std::vector<uint32_t>{0, 4, 8}), ParseMarksText(ReadText(log)));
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
