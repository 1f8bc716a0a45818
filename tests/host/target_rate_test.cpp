// --target-bitrate: the search on modelled codecs, and on a real job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "host/target_rate.h"
#include "tests/host/program_runner.h"

namespace {

using namespace host_program;

// Runs the search against a model of what a --bitrate setting gives.
std::vector<RatePass> Search(int32_t target, const std::function<double(int32_t)>& model) {
  std::vector<RatePass> passes;
  while ((int)passes.size() < TargetPassLimit) {
    const int32_t bitrate = NextTargetBitrate(target, passes);
    if (bitrate == 0) break;
    passes.push_back(RatePass{bitrate, model(bitrate)});
    if (MeetsTarget(passes.back().achieved, target)) break;
  }
  return passes;
}

TEST(TargetBitrate, SearchOnModelledCodecs) {
  struct Row {
    const char* name;
    int32_t target;
    std::function<double(int32_t)> model;
    bool meets;
    size_t mostPasses;
  } rows[] = {
      {"rate follows the request", 3000, [](int32_t b) { return 0.8 * b; }, true, 2},
      {"rate as a power of the request", 3000, [](int32_t b) { return 40.0 * std::pow(b, 0.6); }, true, 4},
      {"key-frame storm below a request", 2000, [](int32_t b) { return b < 1500 ? 4000.0 : 1.1 * b; }, true, 4},
      // Where the rate cannot follow, the search finds out in few passes
      // rather than spend them all.
      {"a ceiling under the target", 5000, [](int32_t b) { return std::min(0.9 * b, 1200.0); }, false, 3},
      {"a floor over the target", 100, [](int32_t b) { return 900.0 + 0.01 * b; }, false, 2},
      {"a floor that the rate creeps towards", 1000, [](int32_t b) { return 1300.0 + 0.1 * b; }, false, 3},
  };
  for (const Row& row : rows) {
    const std::vector<RatePass> passes = Search(row.target, row.model);
    ASSERT_FALSE(passes.empty()) << row.name;
    EXPECT_EQ(row.target, passes[0].bitrate) << row.name << ": the first pass asks for the target itself";
    EXPECT_LE(passes.size(), row.mostPasses) << row.name;
    const RatePass& kept = passes[ChooseTargetPass(row.target, passes)];
    EXPECT_EQ(row.meets, MeetsTarget(kept.achieved, row.target)) << row.name << ": kept " << kept.achieved;
    for (size_t i = 1; i < passes.size(); ++i) {
      // Each pass is a bounded step from one before it, and a new setting.
      bool near = false;
      for (size_t j = 0; j < i; ++j) {
        const double step = (double)passes[i].bitrate / passes[j].bitrate;
        near = near || (step <= 8.0 && step >= 1.0 / 8.0);
        EXPECT_NE(passes[i].bitrate, passes[j].bitrate) << row.name;
      }
      EXPECT_TRUE(near) << row.name << ": pass " << i << " at " << passes[i].bitrate;
    }
  }
  // Passes that reach the same rate: the smaller request is kept.
  const std::vector<RatePass> capped = Search(5000, [](int32_t b) { return std::min(0.9 * b, 1200.0); });
  EXPECT_EQ(5000, capped[ChooseTargetPass(5000, capped)].bitrate);
}

TEST(TargetBitrate, ConvergesOnASmallClipWithTheReferenceCodec) {
  const std::string clip = Temp("clip.y4m"), avi = Temp("target.avi"), log = Temp("keys.txt");
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i mandelbrot=s=160x120:r=25 -frames:v 50 -pix_fmt yuv420p '" +
                            clip + "'").c_str()));
  const int32_t target = 1500;
  const Ran ran = RunProgram(clip + " --driver ref --engine none --target-bitrate " + std::to_string(target) +
                             " -y --log " + log + " -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  ASSERT_EQ(50u, contents.samples.size());
  double bytes = 0;
  for (const AviSample& sample : contents.samples) bytes += sample.size;
  const double kbps = bytes * 8 / 1024 / 2.0;  // 50 frames at 25 fps
  EXPECT_NEAR(1.0, kbps / target, TargetTolerance) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("meets the target of 1500 kbit/s")) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("pass 1 of at most 4: --bitrate 1500")) << ran.err;
  // A log path the plug-in could hold, but not with a pass's suffix, is
  // refused before any pass runs.
  std::string longLog = Temp("l");
  longLog += std::string(259 - longLog.size(), 'g');
  const Ran refused = RunProgram(clip + " --driver ref --target-bitrate 1500 -y --log " + longLog + " -o " + avi);
  EXPECT_EQ(2, refused.code) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("leaves no room")) << refused.err;

  // Only the kept pass's files remain, at the paths asked for.
  EXPECT_EQ(0, access(log.c_str(), F_OK));
  for (int pass = 1; pass <= TargetPassLimit; ++pass) {
    EXPECT_NE(0, access((avi + ".pass" + std::to_string(pass)).c_str(), F_OK)) << pass;
    EXPECT_NE(0, access((log + ".pass" + std::to_string(pass)).c_str(), F_OK)) << pass;
  }
}

}  // namespace
