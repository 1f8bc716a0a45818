// The end of a job: the summary, the rate warning, and --stats against the
// AVI the job wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "host/stats.h"
#include "tests/host/program_runner.h"
#include "tests/host/scripted_clip.h"

namespace {

using namespace host_program;
using namespace scripted_clip;

// A field that cannot be read comes back as empty text, which atof turns into 0.
double Field(const std::string& stats, const std::string& name) {
  return std::atof(ReadStatsField(stats, name).c_str());
}

TEST(JobStatsFile, MatchesTheAvi) {
  // Six flat frames, then six with noise in the top 24 rows, so the picture changes once, at frame
  // 6. The key interval of 100 is longer than the clip, which leaves no periodic key: the expected
  // causes are one first and one scene.
  const std::string clip = MakeClip(Temp("clip.y4m"), "f*6,h*6"), avi = Temp("out.avi"),
                    stats = Temp("stats.json");
  const Ran ran = RunProgram(clip + " --driver ref --engine plain --scene-level 1 --key-interval 100 --bitrate 1000"
                             " -y --stats " + stats + " -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  const std::vector<StatsFrame> frames = ReadStatsFrames(stats);
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  // The loop reads both lists by one index, so a difference in length has to stop the test here.
  ASSERT_EQ(contents.samples.size(), frames.size());
  uint64_t bytes = 0;
  size_t keys = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(contents.samples[i].size, frames[i].bytes) << "frame " << i;
    EXPECT_EQ(contents.samples[i].key, frames[i].key) << "frame " << i;
    EXPECT_EQ(frames[i].key, !frames[i].cause.empty()) << "frame " << i;
    // ReadStatsFrames gives -1 where the file has no worst block, so this also demands that each
    // frame was measured.
    EXPECT_GE(frames[i].worstBlock, 0) << "frame " << i;
    bytes += frames[i].bytes;
    keys += frames[i].key ? 1 : 0;
  }
  struct stat file;
  ASSERT_EQ(0, stat(avi.c_str(), &file));
  // The file size takes in the AVI's own headers as well, while video_bytes is the sum of the
  // samples alone.
  EXPECT_EQ((double)file.st_size, Field(stats, "file_bytes"));
  EXPECT_EQ((double)bytes, Field(stats, "video_bytes"));
  EXPECT_EQ((double)keys, Field(stats, "key_frames"));
  EXPECT_EQ(1000, Field(stats, "requested_kbit_per_second"));
  // 12 frames at 10 fps; 1 kbit = 1024 bits.
  EXPECT_NEAR(bytes * 8 / 1024.0 / 1.2, Field(stats, "kbit_per_second"), 0.001);
  // Python prints the parsed object in file order, so this pins the order of the causes as well as
  // the counts, zeros included.
  EXPECT_EQ("{'first': 1, 'periodic': 0, 'plan': 0, 'codec': 0, 'scene': 1, 'noise': 0, 'split': 0, 'unknown': 0}",
            ReadStatsField(stats, "key_frames_by_cause"));

  // The report decodes the same file on its own: the same worst block and PSNR.
  const Ran report = RunProgram("report " + avi + " --source " + clip + " --driver ref");
  ASSERT_EQ(0, report.code) << report.err;
  double worst = 0;
  for (const StatsFrame& f : frames) worst = std::max(worst, f.worstBlock);
  // The longest text put in here, the summary line, takes 50 characters with 99.00 dB and a worst
  // block of 255.00.
  char line[64];
  std::snprintf(line, sizeof line, "worst block   %.2f", worst);
  EXPECT_NE(std::string::npos, report.out.find(line)) << report.out;
  std::snprintf(line, sizeof line, "PSNR (luma)   %.2f dB", Field(stats, "psnr_luma"));
  EXPECT_NE(std::string::npos, report.out.find(line)) << report.out;

  // The summary says the same on standard output.
  EXPECT_NE(std::string::npos, ran.out.find("tr8k: wrote 12 of 12 frames, 2 key frames, MP42 64x64, to " + avi))
      << ran.out;
  EXPECT_NE(std::string::npos, ran.out.find("for a request of 1000")) << ran.out;
  EXPECT_NE(std::string::npos, ran.out.find("tr8k: key frames: 1 first, 1 scene\n")) << ran.out;
  std::snprintf(line, sizeof line, "tr8k: PSNR (luma) %.2f dB, worst 8x8 block %.2f", Field(stats, "psnr_luma"), worst);
  EXPECT_NE(std::string::npos, ran.out.find(line)) << ran.out;
}

// One frame a second, so that a frame of n x 128 bytes is n kbit/s.
JobStats OneFramePerSecond(const std::vector<std::pair<uint32_t, KeyCause>>& frames, double request, bool seen) {
  JobStats stats;
  stats.rate = stats.scale = 1;
  stats.requestKbps = request;
  stats.causesSeen = seen;
  for (const auto& f : frames) {
    FrameStat frame;
    frame.size = f.first * 128;
    frame.key = f.second != KeyCause::None;
    frame.cause = f.second;
    frame.forced = f.second == KeyCause::Noise || f.second == KeyCause::Scene;
    // Gives 100 kbit to set against each forced key frame. The rows below with 1000, 1000, 1200
    // and 100 kbit average 825 kbit/s; with 100 for each of the two forced frames they average
    // 325.
    frame.rejectedSize = frame.forced ? 128 * 100 : 0;
    stats.videoBytes += frame.size;
    stats.frames.push_back(frame);
  }
  return stats;
}

TEST(JobStatsFile, WarnsWhenForcedKeyFramesBlowTheRate) {
  using K = KeyCause;
  // 825 kbit/s is 1.53x a request of 540 and 1.497x one of 551, on either side of the 1.5x limit.
  // Against 200, even the 325 kbit/s without the forced sizes is 1.625x, so the warning names the
  // codec instead.
  struct Row {
    const char* name;
    std::vector<std::pair<uint32_t, KeyCause>> frames;
    double request;
    bool seen;
    const char* says;  // empty: no warning
  } rows[] = {
      {"forced, past 1.5x", {{1000, K::First}, {1000, K::Noise}, {1200, K::Scene}, {100, K::None}}, 540, true,
       "2 forced key frames took the rate to 1.53x"},
      {"forced, just under 1.5x", {{1000, K::First}, {1000, K::Noise}, {1200, K::Scene}, {100, K::None}}, 551, true, ""},
      {"periodic only: the codec's doing", {{1000, K::First}, {1000, K::Periodic}}, 100, true,
       "the codec did not hold it"},
      {"forced, but past 1.5x without them too", {{1000, K::First}, {1000, K::Noise}, {1200, K::Scene}, {100, K::None}}, 200,
       true, "the codec did not hold it"},
      {"causes not seen", {{1000, K::First}, {1000, K::Unknown}}, 100, false, "the rate is 10.00x the request"},
      {"no request known", {{1000, K::First}, {1000, K::Noise}}, 0, true, ""},
  };
  for (const Row& row : rows) {
    const std::string warning = RateWarning(OneFramePerSecond(row.frames, row.request, row.seen));
    // An empty says needs its own check for no warning at all, since find would match an empty
    // text in whatever came back.
    if (*row.says == 0)
      EXPECT_EQ("", warning) << row.name;
    else
      EXPECT_NE(std::string::npos, warning.find(row.says)) << row.name << ": " << warning;
  }
}

}  // namespace
