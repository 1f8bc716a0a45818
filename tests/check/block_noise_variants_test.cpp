// Every vector variant against its reference, checkasm style: seeded frames
// (the seed is printed; TR8K_CHECK_SEED replays it), worst-case frames, one
// changed pixel at every place of a block, and frame sizes around the block
// grid, each over the whole list of thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "tests/check/check_fixtures.h"

namespace {

const std::vector<EngineUnderTest>& Engines() {
  static const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  return engines;
}

// All threshold pairs of the list; stops reporting a frame after a few failures.
void CompareOverThresholds(const CheckFrames& frames, const std::string& context) {
  for (const EngineUnderTest& engine : Engines()) {
    int failures = 0;
    for (int yDifference : ThresholdList())
      for (int pixelCount : ThresholdList())
        if (!ExpectSameAnswer(engine, frames, yDifference, pixelCount, context) && ++failures == 3) return;
  }
}

const std::vector<int>& ListedWidths() {
  static const std::vector<int> widths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 33, 638, 640, 1920};
  return widths;
}

TEST(BlockNoiseVariants, SeededNoiseOnEveryListedWidthAndShortHeights) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED1);
  for (int width : ListedWidths()) {
    for (int height = 1; height <= 9; ++height) {
      CheckFrames frames(width, height);
      FillRandom(&frames.source, &random);
      AddBlockNoise(&frames, &random);
      SealFrames(&frames);
      CompareOverThresholds(frames, "block noise");
    }
  }
}

TEST(BlockNoiseVariants, SeededNoiseOnNarrowTallFrames) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED2);
  for (int width : ListedWidths()) {
    if (width > 33) continue;  // the wide ones are in the large-frame test
    for (int height : {480, 1080}) {
      CheckFrames frames(width, height);
      FillRandom(&frames.source, &random);
      AddBlockNoise(&frames, &random);
      SealFrames(&frames);
      CompareOverThresholds(frames, "block noise");
    }
  }
}

TEST(BlockNoiseVariants, SeededUniformRandomFrames) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED3);
  for (int round = 0; round < 40; ++round) {
    const int width = 1 + (int)(random() % 70), height = 1 + (int)(random() % 40);
    CheckFrames frames(width, height);
    FillRandom(&frames.source, &random);
    FillRandom(&frames.decoded, &random);
    SealFrames(&frames);
    CompareOverThresholds(frames, "uniform random");
  }
}

// Frames that differ in one block only: sweeping pixelCount over 0..65 pins
// that block's count exactly, so a count that is off by one anywhere shows.
TEST(BlockNoiseVariants, OneNoisyBlockCountedExactly) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED4);
  const int width = 33, height = 19;  // 5 x 3 blocks, the last column and row partial
  CheckFrames frames(width, height);
  for (int blockY = 0; blockY < height; blockY += 8) {
    for (int blockX = 0; blockX < width; blockX += 8) {
      for (int round = 0; round < 3; ++round) {
        UnsealFrames(&frames);
        FillRandom(&frames.source, &random);
        CopySourceToDecoded(&frames);
        const int amplitude = 1 + (int)(random() % 255);
        for (int y = blockY; y < height && y < blockY + 8; ++y)
          for (int x = blockX; x < width && x < blockX + 8; ++x)
            for (int channel = 0; channel < 3; ++channel) {
              unsigned char* pixel = PixelAt(&frames.decoded, frames, x, y);
              const int moved = pixel[channel] + (int)(random() % (2 * amplitude + 1)) - amplitude;
              pixel[channel] = (unsigned char)(moved < 0 ? 0 : moved > 255 ? 255 : moved);
            }
        SealFrames(&frames);
        const std::string context = "noise " + std::to_string(amplitude) + " in block at (" +
                                    std::to_string(blockX) + ", " + std::to_string(blockY) + ")";
        for (const EngineUnderTest& engine : Engines()) {
          int failures = 0;
          for (int yDifference : ThresholdList())
            for (int pixelCount = 0; pixelCount <= 65 && failures < 3; ++pixelCount)
              if (!ExpectSameAnswer(engine, frames, yDifference, pixelCount, context)) ++failures;
        }
      }
    }
  }
}

enum class Extreme { WhiteAgainstBlack, BlackAgainstWhite, PixelCheckers, ByteStripes, RowStripes, ChannelStripes };

void DrawExtreme(CheckFrames* frames, Extreme pattern) {
  const int width = frames->format.biWidth, height = frames->format.biHeight;
  std::memset(frames->source.data, 0, frames->source.size);
  std::memset(frames->decoded.data, 0, frames->decoded.size);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* s = PixelAt(&frames->source, *frames, x, y);
      unsigned char* d = PixelAt(&frames->decoded, *frames, x, y);
      for (int channel = 0; channel < 3; ++channel) {
        unsigned char value = 0;
        switch (pattern) {
          case Extreme::WhiteAgainstBlack: value = 255; break;
          case Extreme::BlackAgainstWhite: value = 0; break;
          case Extreme::PixelCheckers: value = (x + y) % 2 ? 255 : 0; break;
          case Extreme::ByteStripes: value = (x * 3 + channel) % 2 ? 255 : 0; break;
          case Extreme::RowStripes: value = y % 2 ? 255 : 0; break;
          case Extreme::ChannelStripes: value = channel == (x + y) % 3 ? 255 : 0; break;
        }
        s[channel] = value;
        d[channel] = (unsigned char)(255 - value);
      }
    }
  }
}

TEST(BlockNoiseVariants, WorstCaseFrames) {
  const Extreme kPatterns[] = {Extreme::WhiteAgainstBlack, Extreme::BlackAgainstWhite, Extreme::PixelCheckers,
                               Extreme::ByteStripes, Extreme::RowStripes, Extreme::ChannelStripes};
  const struct { int width, height; } kSizes[] = {{1, 1}, {8, 8}, {9, 7}, {17, 17}, {640, 480}, {1920, 16}};
  for (const auto& size : kSizes) {
    for (Extreme pattern : kPatterns) {
      CheckFrames frames(size.width, size.height);
      DrawExtreme(&frames, pattern);
      SealFrames(&frames);
      CompareOverThresholds(frames, "extreme pattern " + std::to_string((int)pattern));
    }
  }
}

// One pixel changed at each place of a block, for blocks at the start, inside,
// at the right and bottom edges and at the end of frames with and without row
// padding: each variant must see it (and the reference must find it at all).
TEST(BlockNoiseVariants, OneChangedPixelAtEveryPlaceOfABlock) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED5);
  const struct { int width, height; } kSizes[] = {{8, 8}, {16, 16}, {19, 11}, {24, 17}, {640, 16}};
  for (const auto& size : kSizes) {
    CheckFrames frames(size.width, size.height);
    FillRandom(&frames.source, &random);
    const int lastBlockX = (size.width - 1) / 8 * 8, lastBlockY = (size.height - 1) / 8 * 8;
    const struct { int x, y; } kBlocks[] = {{0, 0}, {8, 8}, {lastBlockX, 0}, {0, lastBlockY}, {lastBlockX, lastBlockY}};
    for (const auto& block : kBlocks) {
      for (int place = 0; place < 64; ++place) {
        const int x = block.x + place % 8, y = block.y + place / 8;
        if (x >= size.width || y >= size.height) continue;
        UnsealFrames(&frames);
        CopySourceToDecoded(&frames);
        unsigned char* pixel = PixelAt(&frames.decoded, frames, x, y);
        std::memset(pixel, ComputeLuma(pixel) < 128 ? 255 : 0, 3);
        SealFrames(&frames);
        const std::string context = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") changed";
        EXPECT_EQ(CheckBlockNoise_c(frames.source.data, frames.decoded.data, &frames.format, 100, 1), 1) << context;
        EXPECT_EQ(CheckBlockNoiseMmx_c(frames.source.data, frames.decoded.data, &frames.format, 100, 1), 1)
            << context;
        for (const EngineUnderTest& engine : Engines())
          for (int yDifference : ThresholdList())
            for (int pixelCount : {0, 1, 2})
              ExpectSameAnswer(engine, frames, yDifference, pixelCount, context);
      }
    }
  }
}

}  // namespace
