// What players see of the plug-in's files through the libavcodec driver: the
// ffmpeg and ffprobe programs, not the library the driver itself uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/lavc/lavc_driver.h"
#include "plugin/entry.h"
#include "plugin/settings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/job_runner.h"

namespace {

// A ball crossing a gradient, with a cut two thirds in.
void Paint(int frame, unsigned char* dib, int rowBytes) {
  // Paint gets no size, so these must equal the clip.width and clip.height set in the test below;
  // a larger value here would write past the frame.
  const int width = 160, height = 120;
  const int cx = 20 + frame * 3, cy = 60;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = dib + y * rowBytes + x * 3;
      // The ball is a disc of radius about 14, since 14 * 14 = 196 is below 200. Its centre moves
      // 3 pixels a frame, from x = 20 to x = 152 at frame 44.
      const bool ball = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 200;
      const bool cut = frame >= 30;
      p[0] = ball ? 250 : (unsigned char)(cut ? 200 - y : x);
      p[1] = ball ? 40 : (unsigned char)(cut ? x : y * 2);
      // The sum can pass 255 and wraps in the cast: x = 159, y = 119 gives 278, stored as 22.
      p[2] = ball ? 90 : (unsigned char)(cut ? 60 : x + y);
    }
}

// Takes the leading number of each line that starts with a digit and skips the others. A log that
// can't be opened gives an empty list, which the test's demand for two key frames turns into a
// failure.
std::vector<int> LoggedKeyFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<int> frames;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') frames.push_back(std::atoi(line.c_str()));
  }
  return frames;
}

struct PlayerRow {
  uint8_t codecIndex;
  const char* fourCC;
};

class PlayersRead : public ::testing::TestWithParam<PlayerRow> {};

TEST_P(PlayersRead, EveryFrameDecodesAndTheKeyFlagsMatchTheLog) {
  const PlayerRow& row = GetParam();
  InstallLavcCodec();
  PluginInit();
  encoderSettings.codecIndex = row.codecIndex;
  encoderSettings.bitrate = 150;
  encoderSettings.keyInterval = 1;
  encoderSettings.checkEngine = 2;
  encoderSettings.createLog = 1;
  // The fourCC in each name keeps the rows' files apart.
  const std::string avi = TempPath(std::string(row.fourCC) + ".avi");
  const std::string log = TempPath(std::string(row.fourCC) + "-keys.txt");
  std::snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", log.c_str());
  TestClip clip;
  clip.width = 160;
  clip.height = 120;
  clip.frameCount = 45;
  clip.paint = Paint;
  ASSERT_EQ(1, RunJob(clip, avi).result);

  const std::string errors = TempPath(std::string(row.fourCC) + "-ffmpeg.txt");
  // With "-v error" only errors are printed, so a clean decode leaves the file empty. ffmpeg can
  // exit with 0 despite decoding errors, hence the check of the text as well as of the status.
  const std::string decode = "ffmpeg -nostdin -v error -i '" + avi + "' -f null - 2>'" + errors + "'";
  ASSERT_EQ(0, std::system(decode.c_str()));
  std::ifstream messages(errors);
  std::stringstream text;
  text << messages.rdbuf();
  EXPECT_EQ("", text.str()) << "ffmpeg complained";

  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(avi, &probed));
  EXPECT_EQ(row.fourCC, probed.codecTag);
  EXPECT_EQ(160, probed.width);
  EXPECT_EQ(120, probed.height);
  EXPECT_EQ("30/1", probed.frameRate);
  // Exactly one packet per frame makes the packet index below the frame number, comparable with
  // the log.
  ASSERT_EQ(45u, probed.packets.size());
  std::vector<int> flagged;
  for (size_t i = 0; i < probed.packets.size(); ++i)
    if (probed.packets[i].key) flagged.push_back((int)i);
  EXPECT_EQ(LoggedKeyFrames(log), flagged);
  // 45 frames at 30 a second last 1.5 seconds, so the interval runs out once, at frame 30, where
  // Paint also cuts.
  EXPECT_GE(flagged.size(), 2u) << "a one-second interval gives a second key frame";
}

INSTANTIATE_TEST_SUITE_P(FourCCs, PlayersRead,
                         ::testing::Values(PlayerRow{1, "MP42"}, PlayerRow{2, "MP43"}, PlayerRow{3, "DIV3"},
                                           PlayerRow{4, "DIV4"}),
                         [](const ::testing::TestParamInfo<PlayerRow>& info) { return info.param.fourCC; });

}  // namespace
