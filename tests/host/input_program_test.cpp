// Clips read by the built program: standard input, and the input's own colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "tests/host/program_runner.h"

namespace {

using namespace host_program;

// Every sample's bytes and key flag, in order.
std::vector<std::string> SamplesOf(const std::string& avi) {
  AviContents contents;
  std::string error;
  EXPECT_TRUE(ReadAviContents(avi, &contents, &error)) << avi << ": " << error;
  const std::string bytes = ReadText(avi);
  std::vector<std::string> samples;
  for (const AviSample& sample : contents.samples)
    samples.push_back((sample.key ? "K" : "_") + bytes.substr((size_t)sample.offset, sample.size));
  return samples;
}

std::string MakeClip(const std::string& name, const std::string& ffmpegArguments) {
  const std::string path = Temp(name);
  const std::string command = "ffmpeg -v error -nostdin -y " + ffmpegArguments + " " + path;
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  return path;
}

// A clip piped in gives the same samples as the same clip read from its file.
TEST(InputProgram, StandardInputReadsLikeTheFile) {
  const std::string y4m = MakeClip("pipe.y4m", "-f lavfi -i testsrc2=s=48x32:r=25 -frames:v 6 -f yuv4mpegpipe");
  const std::string raw =
      MakeClip("pipe.bgr", "-f lavfi -i testsrc=s=35x19:r=25 -frames:v 5 -pix_fmt bgr24 -f rawvideo");
  struct Row {
    std::string clip, options;
    size_t frames;
  } rows[] = {{y4m, "", 6}, {raw, " --size 35x19 --rate 25", 5}};
  for (const Row& row : rows) {
    const std::string fromFile = Temp("file.avi"), fromPipe = Temp("pipe.avi");
    ASSERT_EQ(0, RunProgram(row.clip + row.options + " --driver ref -y -o " + fromFile).code) << row.clip;
    // Through a real pipe, which cannot seek.
    const Ran ran =
        RunCommand("sh -c 'cat " + row.clip + " | " + Binary + " -" + row.options + " --driver ref -y -o " + fromPipe + "'");
    ASSERT_EQ(0, ran.code) << ran.err;
    EXPECT_NE(std::string::npos, ran.err.find("standard input")) << ran.err;
    const std::vector<std::string> samples = SamplesOf(fromPipe);
    EXPECT_EQ(row.frames, samples.size()) << row.clip;
    EXPECT_EQ(SamplesOf(fromFile), samples) << row.clip;
  }
}

TEST(InputProgram, StandardInputThatIsNoClipIsRefused) {
  const std::string text = Temp("text.txt");
  WriteFile(text, "no video here\n");
  const Ran ran = RunCommand("sh -c '" + Binary + " - --driver ref -o " + Temp("x.avi") + " < " + text + "'");
  EXPECT_EQ(3, ran.code);
  EXPECT_NE(std::string::npos, ran.err.find("not a YUV4MPEG2 stream")) << ran.err;
}

// The same pictures stored full range, as BT.709 and as BT.601 limited range
// in containers that say so come out as the same colours: the AVI of each is
// within a rounding of the others' (the reference codec keeps its input's
// bytes nearly as they are).
TEST(InputProgram, ContainersColourDescriptionIsHonoured) {
  const std::string source = "-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 2 -c:v ffv1 ";
  const std::string limited601 =
      MakeClip("601.mkv", source + "-vf scale=out_color_matrix=bt601:out_range=tv -colorspace bt470bg -color_range tv");
  const std::string full601 =
      MakeClip("601full.mkv", source + "-vf scale=out_color_matrix=bt601:out_range=pc -colorspace bt470bg -color_range pc");
  const std::string limited709 =
      MakeClip("709.mkv", source + "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_range tv");
  const std::string report601 = Temp("601.txt");
  struct Row {
    std::string clip;
  } rows[] = {{full601}, {limited709}, {limited709 + " --input-matrix bt709"}};
  const std::string reference = Temp("601.avi");
  ASSERT_EQ(0, RunProgram(limited601 + " --driver ref -o " + reference).code);
  for (const Row& row : rows) {
    const std::string avi = Temp("other.avi");
    ASSERT_EQ(0, RunProgram(row.clip + " --driver ref -y -o " + avi).code) << row.clip;
    // The report's luma against the BT.601 clip: near-identical pictures.
    const Ran ran = RunProgram("report " + avi + " --source " + limited601 + " --driver ref -y --svg " + Temp("x.svg"));
    ASSERT_EQ(0, ran.code) << ran.err;
    const size_t at = ran.out.find("PSNR (luma)");
    ASSERT_NE(std::string::npos, at) << ran.out;
    EXPECT_GT(std::atof(ran.out.c_str() + at + 11), 40.0) << row.clip << "\n" << ran.out;
    EXPECT_NE(std::string::npos, ran.out.find("compared to   the source's own luma plane\n")) << ran.out;
  }
  // Told otherwise, the host reads the BT.709 clip as BT.601: other colours.
  const std::string misread = Temp("misread.avi");
  ASSERT_EQ(0, RunProgram(limited709 + " --input-matrix bt601 --driver ref -y -o " + misread).code);
  const Ran misreadReport = RunProgram("report " + misread + " --source " + limited601 + " --driver ref");
  const size_t at = misreadReport.out.find("PSNR (luma)");
  ASSERT_NE(std::string::npos, at) << misreadReport.out;
  EXPECT_LT(std::atof(misreadReport.out.c_str() + at + 11), 40.0) << misreadReport.out;
  const std::string avi = Temp("709.avi");
  ASSERT_EQ(0, RunProgram(limited709 + " --driver ref -y -o " + avi).code);
  const Ran ran = RunProgram("report " + avi + " --source " + limited709 + " --driver ref");
  EXPECT_NE(std::string::npos, ran.out.find("luma plane (BT.709 limited range, in the codec's BT.601")) << ran.out;
}

// A variable-rate clip: 15 frames at 30 fps, then 15 at 10 fps. Placed by
// time stamps at 30 fps it keeps the duration its container gives, within
// a frame; --rate takes the 30 stored frames as they are.
TEST(InputProgram, VariableRateKeepsItsDuration) {
  const std::string clip = MakeClip(
      "vfr.mkv", "-f lavfi -i testsrc=s=32x24:r=30 -frames:v 30 "
                 "-vf \"setpts='if(lt(N,15),N/(30*TB),0.5/TB+(N-15)/(10*TB))'\" -fps_mode vfr -c:v ffv1");
  const Ran probe = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + clip);
  const double seconds = std::atof(probe.out.c_str());
  ASSERT_GT(seconds, 1.5) << probe.out;
  const std::string avi = Temp("vfr.avi");
  Ran ran = RunProgram(clip + " --driver ref -y -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("variable frame rate: its 30 frames are placed by their time stamps at "
                                            "30/1 fps")) << ran.err;
  EXPECT_NEAR(seconds * 30, (double)SamplesOf(avi).size(), 1.0);
  ran = RunProgram(clip + " --rate 30 --driver ref -y -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("--rate takes its 30 frames as they are")) << ran.err;
  EXPECT_EQ(30u, SamplesOf(avi).size());
}

TEST(InputProgram, ColourOptionsTakeKnownNamesOnly) {
  struct Row {
    const char* arguments;
    int code;
    const char* says;
  } rows[] = {
      {"--input-matrix bt470", 2, "--input-matrix takes bt601, bt709 or bt2020, not 'bt470'"},
      {"--input-range half", 2, "--input-range takes limited (tv) or full (pc), not 'half'"},
      {"--input-range PC --input-matrix BT709", 0, ""},
  };
  for (const Row& row : rows) {
    const Ran ran = RunProgram(std::string("--sample --frames 1 --driver ref -y -o ") + Temp("x.avi") + " " +
                               row.arguments);
    EXPECT_EQ(row.code, ran.code) << row.arguments << ": " << ran.err;
    EXPECT_NE(std::string::npos, ran.err.find(row.says)) << row.arguments << ": " << ran.err;
  }
}

double ReportedPsnr(const std::string& avi, const std::string& source) {
  const Ran ran = RunProgram("report " + avi + " --source " + source + " --driver ref");
  const size_t at = ran.out.find("PSNR (luma)");
  EXPECT_NE(std::string::npos, at) << ran.out << ran.err;
  return at == std::string::npos ? 0 : std::atof(ran.out.c_str() + at + 11);
}

// Fields far apart (white top field, black bottom field): woven, the frames
// come out as they are stored, with a warning; deinterlaced, the combing is
// gone, so they no longer match the stored frames.
TEST(InputProgram, InterlacedInputIsReportedOrDeinterlaced) {
  const std::string clip = Temp("fields.y4m");
  std::string bytes = "YUV4MPEG2 W32 H32 F25:1 It C444\n";
  for (int frame = 0; frame < 4; ++frame) {
    bytes += "FRAME\n";
    for (int row = 0; row < 32; ++row) bytes += std::string(32, row % 2 ? (char)16 : (char)235);
    bytes += std::string(2 * 32 * 32, (char)128);
  }
  WriteFile(clip, bytes);
  const std::string avi = Temp("fields.avi");
  Ran ran = RunProgram(clip + " --driver ref -y -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("is interlaced (top field first)")) << ran.err;
  EXPECT_GT(ReportedPsnr(avi, clip), 30.0);
  ran = RunProgram(clip + " --deinterlace --driver ref -y -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_EQ(std::string::npos, ran.err.find("is interlaced")) << ran.err;
  EXPECT_EQ(4u, SamplesOf(avi).size());
  EXPECT_LT(ReportedPsnr(avi, clip), 15.0);
}

}  // namespace
