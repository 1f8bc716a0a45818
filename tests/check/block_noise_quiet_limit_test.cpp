// The quiet limits the fast variants pass blocks over by: proven exhaustively
// for every threshold (no pixel within the limit can count) and shown to be
// the best possible (a pixel one past the limit can), then blocks built right
// at the limit on both sides, which every variant must judge like its
// reference.
//
// Both measures are non-decreasing in each byte, so among decoded pixels whose
// bytes lie within m of the source's, the measure moves furthest when every
// byte moves by m the same way; and a move down from s is a move up from the
// lower pixel. So it is enough to look at s against s + m, bytes clamped.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "tests/check/check_fixtures.h"

namespace {

int Clamp(int value) { return value > 255 ? 255 : value; }

// ---- plain engine ----

// The largest luma move of a pixel whose bytes all move by m: over every luma
// sum a (0..255000) and its sum after the move, a + 1000 m at most (the
// weights add up to 1000), the floor of the sum over 1000 is non-decreasing,
// so the move is largest at exactly a + 1000 m.
std::vector<int> LargestPlainMoves() {
  static_assert(299 + 587 + 114 == 1000, "per-mille weights");
  std::vector<int> largest(256, 0);
  for (int m = 0; m < 256; ++m)
    for (int sum = 0; sum + 1000 * m <= 255000; ++sum) {
      const int move = (sum + 1000 * m) / 1000 - sum / 1000;
      if (move > largest[m]) largest[m] = move;
    }
  return largest;
}

TEST(BlockNoiseQuietLimit, PlainLimitIsSoundAndTheBestPossible) {
  const std::vector<int> largest = LargestPlainMoves();
  for (int yDifference = -2; yDifference <= 300; ++yDifference) {
    const int limit = PlainQuietByteLimit(yDifference);
    SCOPED_TRACE("yDifference " + std::to_string(yDifference) + ", limit " + std::to_string(limit));
    ASSERT_GE(limit, -1);
    ASSERT_LE(limit, 255);
    if (limit >= 0) {
      EXPECT_LT(largest[limit], yDifference) << "a pixel within the limit could count";
    }
    if (limit < 255) {
      // Black against the grey one past the limit: luma moves by exactly that much.
      const unsigned char black[3] = {0, 0, 0};
      const unsigned char step = (unsigned char)(limit + 1);
      const unsigned char grey[3] = {step, step, step};
      EXPECT_GE(ComputeLuma(grey) - ComputeLuma(black), yDifference) << "a pixel one past the limit can count";
      EXPECT_GE(largest[limit + 1], yDifference) << "the limit passes over blocks it need not";
    }
  }
}

// ---- MMX engine ----

struct MmxPair {
  unsigned char low[3];   // the pixel before the move
  unsigned char high[3];  // every byte moved up by m (clamped)
  int move;               // the measures' difference
};

// The two partial sums take disjoint bytes, so the largest move of the
// measure is the largest move of (29 B + 150 G) >> 4 plus that of (77 R) >> 4,
// each found over every byte value.
MmxPair LargestMmxMove(int m) {
  MmxPair pair = {{0, 0, 0}, {0, 0, 0}, -1};
  int blueGreen = -1, red = -1;
  for (int blue = 0; blue < 256; ++blue)
    for (int green = 0; green < 256; ++green) {
      const int move = ((29 * Clamp(blue + m) + 150 * Clamp(green + m)) >> 4) - ((29 * blue + 150 * green) >> 4);
      if (move > blueGreen) {
        blueGreen = move;
        pair.low[0] = (unsigned char)blue, pair.low[1] = (unsigned char)green;
      }
    }
  for (int value = 0; value < 256; ++value) {
    const int move = ((77 * Clamp(value + m)) >> 4) - ((77 * value) >> 4);
    if (move > red) {
      red = move;
      pair.low[2] = (unsigned char)value;
    }
  }
  for (int channel = 0; channel < 3; ++channel) pair.high[channel] = (unsigned char)Clamp(pair.low[channel] + m);
  pair.move = blueGreen + red;
  return pair;
}

// The largest rounded difference any move up to `move` can give (the
// rounding is not monotonic, so every smaller move is looked at as well).
int LargestRounded(int move) {
  int largest = 0;
  for (int d = 0; d <= move; ++d)
    if (RoundLumaDifferenceMmx(d) > largest) largest = RoundLumaDifferenceMmx(d);
  return largest;
}

// The limit t - 2 follows from q <= m + 1. That bound is reached for most m
// but not all (at multiples of 16 both partial sums move by whole units, and
// near 255 the bytes clamp), so the limit may pass over one byte value fewer
// than it could; it is never more than one below the best possible.
TEST(BlockNoiseQuietLimit, MmxLimitIsSoundAndAtMostOneBelowTheBestPossible) {
  std::vector<MmxPair> largest;
  for (int m = 0; m < 256; ++m) largest.push_back(LargestMmxMove(m));
  for (int m = 0; m < 256; ++m) {
    ASSERT_LE(largest[m].move, 16 * m + 1) << "m " << m;
    ASSERT_EQ(MeasureLumaMmx(largest[m].high) - MeasureLumaMmx(largest[m].low), largest[m].move) << "m " << m;
  }
  // Every threshold byte, and thresholds whose low byte is what counts.
  std::vector<int> thresholds = {-1, 256, 257, 265, 511, -255};
  for (int t = 0; t < 256; ++t) thresholds.push_back(t);
  for (int threshold : thresholds) {
    const int t = threshold & 0xFF, limit = MmxQuietByteLimit(threshold);
    SCOPED_TRACE("threshold " + std::to_string(threshold) + ", limit " + std::to_string(limit));
    ASSERT_GE(limit, -1);
    ASSERT_LE(limit, 255);
    if (limit >= 0) {
      EXPECT_LT(LargestRounded(largest[limit].move), t) << "a pixel within the limit could count";
    }
    if (limit + 2 <= 255) {
      const MmxPair& beyond = largest[limit + 2];
      EXPECT_GE(RoundLumaDifferenceMmx(MeasureLumaMmx(beyond.high) - MeasureLumaMmx(beyond.low)), t)
          << "the limit passes over fewer blocks than it could";
    }
  }
}

// ---- blocks at the limit ----

// A pixel pair whose bytes all differ by exactly m, the most the engine's
// measure can move for that m.
struct PixelPair {
  unsigned char low[3], high[3];
};

PixelPair PlainPairAt(int m, std::mt19937_64* random) {
  const unsigned char base = (unsigned char)((*random)() % (256 - m));
  PixelPair pair;
  for (int channel = 0; channel < 3; ++channel) {
    pair.low[channel] = base;
    pair.high[channel] = (unsigned char)(base + m);
  }
  return pair;
}

PixelPair MmxPairAt(int m) {
  const MmxPair largest = LargestMmxMove(m);
  PixelPair pair;
  std::memcpy(pair.low, largest.low, 3);
  std::memcpy(pair.high, largest.high, 3);
  return pair;
}

// The nearest distance past the limit at which a pixel can count: one past
// it, or two where the bound is not reached.
int FirstLoudDistance(int limit, int threshold, bool mmx) {
  if (!mmx) return limit + 1;
  int m = limit + 1;
  while (m < 255 && RoundLumaDifferenceMmx(LargestMmxMove(m).move) < (threshold & 0xFF)) ++m;
  return m;
}

// Each block gets `loud` pixels at loudDistance and the rest right at the limit,
// moved up or down at random; the rest of the frame is identical.
void DrawAtLimit(CheckFrames* frames, int limit, int loudDistance, bool mmx, const std::vector<int>& loudPerBlock,
                 std::mt19937_64* random) {
  FillRandom(&frames->source, random);
  CopySourceToDecoded(frames);
  const int width = frames->format.biWidth, height = frames->format.biHeight;
  const PixelPair quietMmx = mmx ? MmxPairAt(limit) : PixelPair();
  const PixelPair loudMmx = mmx ? MmxPairAt(loudDistance) : PixelPair();
  size_t block = 0;
  for (int blockY = 0; blockY < height; blockY += 8) {
    for (int blockX = 0; blockX < width; blockX += 8, ++block) {
      const int loud = loudPerBlock[block % loudPerBlock.size()];
      int place = 0;
      for (int y = blockY; y < height && y < blockY + 8; ++y) {
        for (int x = blockX; x < width && x < blockX + 8; ++x, ++place) {
          const bool isLoud = place < loud;
          const PixelPair pair =
              mmx ? (isLoud ? loudMmx : quietMmx) : PlainPairAt(isLoud ? loudDistance : limit, random);
          const bool up = (*random)() & 1;
          std::memcpy(PixelAt(&frames->source, *frames, x, y), up ? pair.low : pair.high, 3);
          std::memcpy(PixelAt(&frames->decoded, *frames, x, y), up ? pair.high : pair.low, 3);
        }
      }
    }
  }
}

TEST(BlockNoiseQuietLimit, BlocksRightAtTheLimitAreJudgedLikeTheReference) {
  std::mt19937_64 random(CheckSeed() ^ 0x5EED8);
  const std::vector<EngineUnderTest> engines = EnginesUnderTest();
  // Loud pixels a block: none anywhere; or none, one, around the default
  // count, all.
  const std::vector<int> kAllQuiet = {0}, kMixed = {0, 1, 27, 28, 29, 63, 64, 5};
  const struct { int width, height; } kSizes[] = {{64, 16}, {43, 19}, {200, 24}};
  for (const auto& size : kSizes) {
    CheckFrames frames(size.width, size.height);
    for (int threshold : {2, 3, 8, 9, 16, 17, 28, 64, 128, 254, 255}) {
      for (bool mmx : {false, true}) for (const std::vector<int>* loudPerBlock : {&kAllQuiet, &kMixed}) {
        const int limit = mmx ? MmxQuietByteLimit(threshold) : PlainQuietByteLimit(threshold);
        if (limit < 0 || limit >= 255) continue;
        UnsealFrames(&frames);
        const int loudDistance = FirstLoudDistance(limit, threshold, mmx);
        DrawAtLimit(&frames, limit, loudDistance, mmx, *loudPerBlock, &random);
        SealFrames(&frames);
        const BlockNoiseEngine reference = mmx ? CheckBlockNoiseMmx_c : CheckBlockNoise_c;
        // The frames do sit at the limit: the pixels at it do not count, those
        // one past it do (the seventh block is whole and all loud).
        const bool quiet = loudPerBlock == &kAllQuiet;
        EXPECT_EQ(reference(frames.source.data, frames.decoded.data, &frames.format, threshold, 1), quiet ? 0 : 1);
        EXPECT_EQ(reference(frames.source.data, frames.decoded.data, &frames.format, threshold, 64), quiet ? 0 : 1);
        const std::string context = std::string(mmx ? "MMX" : "plain") + " pixels at the quiet limit " +
                                    std::to_string(limit) + " and at " + std::to_string(loudDistance);
        for (const EngineUnderTest& engine : engines) {
          if ((engine.reference == CheckBlockNoiseMmx_c) != mmx) continue;
          for (int pixelCount = 1; pixelCount <= 65; ++pixelCount)
            ExpectSameAnswer(engine, frames, threshold, pixelCount, context);
        }
      }
    }
  }
}

}  // namespace
