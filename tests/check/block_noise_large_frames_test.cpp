// The listed wide frame sizes at full height, every threshold pair: the full
// scans of the references make this the slow share of the comparison.
#include <gtest/gtest.h>

#include <string>

#include "tests/check/check_fixtures.h"

namespace {

TEST(BlockNoiseLargeFrames, SeededNoiseOnWideTallFrames) {
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  std::mt19937_64 random(CheckSeed() ^ 0x5EED6);
  for (int width : {638, 640, 1920}) {
    for (int height : {480, 1080}) {
      CheckFrames frames(width, height);
      FillRandom(&frames.source, &random);
      AddBlockNoise(&frames, &random);
      SealFrames(&frames);
      const std::string context = "block noise";
      for (const EngineUnderTest& engine : engines) {
        int failures = 0;
        for (int yDifference : ThresholdList())
          for (int pixelCount : ThresholdList())
            if (failures < 3 && !ExpectSameAnswer(engine, frames, yDifference, pixelCount, context)) ++failures;
      }
    }
  }
}

// Mostly quiet frames, so that for most thresholds the scan runs to the last
// block: noise only in the bottom-right corner, faint elsewhere.
TEST(BlockNoiseLargeFrames, FullScansOfFaintNoise) {
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  std::mt19937_64 random(CheckSeed() ^ 0x5EED7);
  for (int width : {638, 640, 1920}) {
    for (int height : {480, 1080}) {
      CheckFrames frames(width, height);
      FillRandom(&frames.source, &random);
      CopySourceToDecoded(&frames);
      for (size_t i = 0; i < frames.decoded.size; ++i) {
        const int moved = frames.decoded.data[i] + (int)(random() % 5) - 2;
        frames.decoded.data[i] = (unsigned char)(moved < 0 ? 0 : moved > 255 ? 255 : moved);
      }
      for (int y = height - 8; y < height; ++y)
        for (int x = width - 8; x < width; ++x) PixelAt(&frames.decoded, frames, x, y)[1] ^= 0xFF;
      SealFrames(&frames);
      const std::string context = "faint noise";
      for (const EngineUnderTest& engine : engines) {
        int failures = 0;
        for (int yDifference : ThresholdList())
          for (int pixelCount : ThresholdList())
            if (failures < 3 && !ExpectSameAnswer(engine, frames, yDifference, pixelCount, context)) ++failures;
      }
    }
  }
}

}  // namespace
