// Frames whose blocks are all loud (bytes past the quiet limit in every
// pixel) but hold a known number of counted pixels each: the fast variants
// must count every block of them, in runs and one by one, and find the one
// block that reaches pixelCount wherever it lies, at the edges of the frame
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "tests/check/check_fixtures.h"

namespace {

struct LoudCase {
  bool mmx;
  int threshold;   // yDifference
  int pixelCount;
};

// Thresholds around the default, the extremes of pixelCount and a large
// difference, on both engines.
const LoudCase kCases[] = {
    {false, 9, 28}, {false, 3, 1}, {false, 40, 64}, {false, 16, 33},
    {true, 9, 28},  {true, 3, 1},  {true, 40, 64},  {true, 16, 33},
};

struct FrameSize {
  int width, height;
};
const FrameSize kSizes[] = {
    {203, 67},  // 3 whole runs of 8 blocks a block row and 2 blocks, the last clipped; a clipped
                // last block row; 3 bytes of row padding
    {192, 64},  // whole blocks, no padding: the last run ends at the frame's last byte
};
const FrameSize kWideSize = {1280, 40};

int QuietLimitOf(const LoudCase& loudCase) {
  return loudCase.mmx ? MmxQuietByteLimit(loudCase.threshold) : PlainQuietByteLimit(loudCase.threshold);
}

// Every pixel gets its blue byte moved one past the quiet limit, which moves
// either measure by far less than the threshold; `counted(block)` pixels of
// each block, at random places, become black against white, which counts
// for any threshold up to 255.
template <typename Counted>
void DrawLoudFrame(CheckFrames* frames, int quietLimit, const Counted& counted, std::mt19937_64* random) {
  FillRandom(&frames->source, random);
  CopySourceToDecoded(frames);
  const int width = frames->format.biWidth, height = frames->format.biHeight;
  const int move = quietLimit + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char blue = PixelAt(&frames->source, *frames, x, y)[0];
      PixelAt(&frames->decoded, *frames, x, y)[0] = (unsigned char)(blue < 128 ? blue + move : blue - move);
    }
  int block = 0;
  for (int blockY = 0; blockY < height; blockY += 8)
    for (int blockX = 0; blockX < width; blockX += 8, ++block) {
      const int columns = std::min(8, width - blockX), rows = std::min(8, height - blockY);
      std::vector<int> places(columns * rows);
      std::iota(places.begin(), places.end(), 0);
      std::shuffle(places.begin(), places.end(), *random);
      const int strong = std::min(counted(block), columns * rows);
      for (int i = 0; i < strong; ++i) {
        const int x = blockX + places[i] % columns, y = blockY + places[i] / columns;
        std::memset(PixelAt(&frames->source, *frames, x, y), 0, 3);
        std::memset(PixelAt(&frames->decoded, *frames, x, y), 255, 3);
      }
    }
}

TEST(BlockNoiseLoudBlocks, OneBlockAtTheCountAmongLoudBlocksJustUnderIt) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED9);
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  for (const auto& size : kSizes) {
    CheckFrames frames(size.width, size.height);
    const int blocksWide = (size.width + 7) / 8, blocks = blocksWide * ((size.height + 7) / 8);
    for (const LoudCase& loudCase : kCases) {
      const BlockNoiseEngine reference = loudCase.mmx ? CheckBlockNoiseMmx_c : CheckBlockNoise_c;
      // -1: no block reaches the count; else the block that does.
      for (int target = -1; target < blocks; ++target) {
        UnsealFrames(&frames);
        DrawLoudFrame(&frames, QuietLimitOf(loudCase),
                      [&](int block) { return block == target ? loudCase.pixelCount : loudCase.pixelCount - 1; },
                      &random);
        SealFrames(&frames);
        // A clipped block may hold fewer pixels than the count asks for.
        const int targetX = 8 * (target % blocksWide), targetY = 8 * (target / blocksWide);
        const bool fits = target >= 0 && std::min(8, size.width - targetX) * std::min(8, size.height - targetY) >=
                                             loudCase.pixelCount;
        const std::string context = std::string(loudCase.mmx ? "MMX" : "plain") + " loud blocks, " +
                                    (target < 0 ? std::string("none") : "block " + std::to_string(target)) +
                                    " at the count";
        ASSERT_EQ(reference(frames.source.data, frames.decoded.data, &frames.format, loudCase.threshold,
                            loudCase.pixelCount),
                  fits ? 1 : 0)
            << context;
        for (const EngineUnderTest& engine : engines) {
          if ((engine.reference == CheckBlockNoiseMmx_c) != loudCase.mmx) continue;
          ExpectSameAnswer(engine, frames, loudCase.threshold, loudCase.pixelCount, context);
        }
      }
    }
  }
}

// Loud blocks of random counts below a largest one held by one block: the
// sweep over pixelCount pins that largest count, so a run that drops or
// misplaces one block's count, or a sum that is off by one, shows.
TEST(BlockNoiseLoudBlocks, RandomCountsUnderOneLargestSweptOverPixelCount) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EEDA);
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  for (const FrameSize& size : {kSizes[0], kSizes[1], kWideSize}) {
    CheckFrames frames(size.width, size.height);
    const int blocks = ((size.width + 7) / 8) * ((size.height + 7) / 8);
    for (bool mmx : {false, true}) {
      for (int largest : {1, 5, 28, 50, 64}) {
        const int holder = (int)(random() % blocks);
        UnsealFrames(&frames);
        DrawLoudFrame(&frames, mmx ? MmxQuietByteLimit(9) : PlainQuietByteLimit(9),
                      [&](int block) { return block == holder ? largest : (int)(random() % largest); }, &random);
        SealFrames(&frames);
        const std::string context = std::string(mmx ? "MMX" : "plain") + " loud blocks under " +
                                    std::to_string(largest) + " in block " + std::to_string(holder);
        for (const EngineUnderTest& engine : engines) {
          if ((engine.reference == CheckBlockNoiseMmx_c) != mmx) continue;
          for (int pixelCount = 1; pixelCount <= 65; ++pixelCount)
            ExpectSameAnswer(engine, frames, 9, pixelCount, context);
        }
      }
    }
  }
}

// Block rows loud in every row but in only a quarter of their blocks (too few
// to count whole), then one block row quiet but for one counted pixel: the
// scan may take its rows as loud as those above, and must still find that
// pixel on whichever row of the block it lies.
TEST(BlockNoiseLoudBlocks, OneCountedPixelOnAnyRowBelowLoudBlockRows) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EEDB);
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  const FrameSize size = kSizes[0];
  CheckFrames frames(size.width, size.height);
  const int blocksWide = (size.width + 7) / 8, lastBlockRow = (size.height - 1) / 8;
  for (bool mmx : {false, true}) {
    for (int targetRow : {1, 4, lastBlockRow}) {
      for (int targetColumn : {0, 7, 8, blocksWide - 1}) {
        for (int y = 8 * targetRow; y < std::min(size.height, 8 * targetRow + 8); ++y) {
          UnsealFrames(&frames);
          DrawLoudFrame(&frames, mmx ? MmxQuietByteLimit(9) : PlainQuietByteLimit(9), [](int) { return 0; }, &random);
          // Only every fourth block of the rows above stays loud.
          for (int row = 0; row < size.height; ++row)
            for (int x = 0; x < size.width; ++x)
              if (row >= 8 * targetRow || (x / 8) % 4 != 0)
                PixelAt(&frames.decoded, frames, x, row)[0] = PixelAt(&frames.source, frames, x, row)[0];
          const int x = std::min(size.width - 1, 8 * targetColumn + (int)(random() % 8));
          std::memset(PixelAt(&frames.source, frames, x, y), 0, 3);
          std::memset(PixelAt(&frames.decoded, frames, x, y), 255, 3);
          SealFrames(&frames);
          const std::string context = std::string(mmx ? "MMX" : "plain") + " one counted pixel at (" +
                                      std::to_string(x) + ", " + std::to_string(y) + ") below loud block rows";
          const BlockNoiseEngine reference = mmx ? CheckBlockNoiseMmx_c : CheckBlockNoise_c;
          ASSERT_EQ(reference(frames.source.data, frames.decoded.data, &frames.format, 9, 1), 1) << context;
          ASSERT_EQ(reference(frames.source.data, frames.decoded.data, &frames.format, 9, 2), 0) << context;
          for (const EngineUnderTest& engine : engines) {
            if ((engine.reference == CheckBlockNoiseMmx_c) != mmx) continue;
            for (int pixelCount : {1, 2}) ExpectSameAnswer(engine, frames, 9, pixelCount, context);
          }
        }
      }
    }
  }
}

}  // namespace
