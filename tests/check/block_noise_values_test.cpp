// The engines' arithmetic on values worked out by hand, and the edge cases
// that decide answers, run on every variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "tests/check/check_fixtures.h"

namespace {

// Pairs the two engines of one variant under the name that goes into the failure trace. Both have
// the same signature, so a test can pass identical frames and thresholds to either.
struct NamedEngines {
  std::string name;
  BlockNoiseEngine plain;
  BlockNoiseEngine mmx;
};

// The references, every supported variant and the dispatching entry points.
std::vector<NamedEngines> AllEngines() {
  // The dispatch entry is added without a support check, so the list is never empty and loops over
  // it test something even where no variant is supported.
  std::vector<NamedEngines> all;
  for (int i = 0; i < BlockNoiseVariantCount(); ++i) {
    const BlockNoiseVariant* variant = BlockNoiseVariantAt(i);
    // Asking supported() comes first because calling a variant the processor cannot run would stop
    // the whole test program instead of failing one check.
    if (variant->supported()) all.push_back({variant->name, variant->plain, variant->mmx});
  }
  all.push_back({"dispatch", CheckBlockNoise, CheckBlockNoiseMmx});
  return all;
}

// One pixel with its hand-computed results. The plain luma is the weighted sum divided by 1000 and
// cut off, so red gives 299 * 255 = 76245, then 76. The MMX measure v counts in sixteenths of a
// luma step and is rounded separately, which is why the two engines can differ by one.
struct WorkedValue {
  unsigned char blue, green, red;
  int plainDifference;  // |Y - Y(black)|
  int measure;          // MMX v
  int rounded;          // MMX q against black
};

// Red traced through the MMX column: 1227 is 76 * 16 + 11, and the low three bits of 11 are not
// zero, so 76 goes up to 77. Grey gives 2048 = 128 * 16 with nothing left over and stays 128. Blue
// gives 462 = 28 * 16 + 14, hence 29, the same as its plain value.
const WorkedValue kWorkedValues[] = {
    {0, 0, 255, 76, 1227, 77},      // red
    {0, 255, 0, 149, 2390, 150},    // green
    {255, 0, 0, 29, 462, 29},       // blue
    {255, 255, 255, 255, 4079, 255},// white
    {128, 128, 128, 128, 2048, 128},// grey
};

// Checks the arithmetic helpers without any frame. When this test fails too, the frame test below
// fails because of the luma values and not because of how blocks are walked.
TEST(BlockNoiseValues, WorkedPixelsAgainstBlack) {
  const unsigned char black[3] = {0, 0, 0};
  for (const WorkedValue& row : kWorkedValues) {
    const unsigned char pixel[3] = {row.blue, row.green, row.red};
    SCOPED_TRACE(testing::Message() << "pixel " << (int)row.blue << "," << (int)row.green << "," << (int)row.red);
    EXPECT_EQ(ComputeLuma(pixel) - ComputeLuma(black), row.plainDifference);
    EXPECT_EQ(MeasureLumaMmx(pixel), row.measure);
    EXPECT_EQ(RoundLumaDifferenceMmx(MeasureLumaMmx(pixel) - MeasureLumaMmx(black)), row.rounded);
  }
}

// The same pixels in a frame: each engine finds one such pixel noisy exactly
// up to its own difference and not one step beyond, on every variant.
TEST(BlockNoiseValues, WorkedPixelsDecideTheEnginesThreshold) {
  for (const NamedEngines& engines : AllEngines()) {
    for (const WorkedValue& row : kWorkedValues) {
      // A 20x11 frame puts pixel (13, 9) into the block that starts at (8, 8) and has only three
      // rows, so the thresholds are also tried on a partial block.
      CheckFrames frames(20, 11);
      std::memset(frames.source.data, 0, frames.source.size);
      std::memset(frames.decoded.data, 0, frames.decoded.size);
      unsigned char* pixel = PixelAt(&frames.source, frames, 13, 9);
      // Only the source gets the pixel. The decoded frame stays black, so the pixel's difference
      // is its distance from black and all others differ by 0.
      pixel[0] = row.blue, pixel[1] = row.green, pixel[2] = row.red;
      SealFrames(&frames);
      const unsigned char* s = frames.source.data;
      const unsigned char* d = frames.decoded.data;
      SCOPED_TRACE(engines.name + " pixel " + std::to_string(row.measure));
      // A difference equal to yDifference counts, and one step more must not. With pixelCount 1
      // the single pixel decides the answer for the whole frame.
      EXPECT_EQ(engines.plain(s, d, &frames.format, row.plainDifference, 1), 1);
      EXPECT_EQ(engines.plain(s, d, &frames.format, row.plainDifference + 1, 1), 0);
      EXPECT_EQ(engines.mmx(s, d, &frames.format, row.rounded, 1), 1);
      EXPECT_EQ(engines.mmx(s, d, &frames.format, row.rounded + 1, 1), row.rounded == 255 ? 1 : 0)
          << "256 keeps only its low byte, 0, as threshold";
      EXPECT_EQ(engines.plain(s, d, &frames.format, 1, 2), 0) << "one pixel never fills a count of 2";
      EXPECT_EQ(engines.mmx(s, d, &frames.format, 1, 2), 0);
    }
  }
}

TEST(BlockNoiseValues, MmxRoundingLooksAtThreeLowBits) {
  // The result is difference / 16, plus one when any of the low three bits is set. Bit 3 is
  // ignored: 23 = 16 + 7 gives 2, but 24 = 16 + 8 gives 1, so the result is not monotonic.
  // Ordinary rounding up or to nearest would fail these rows.
  const struct { int difference, rounded; } kRows[] = {
      {0, 0}, {1, 1}, {7, 1}, {8, 0}, {9, 1}, {15, 1}, {16, 1}, {17, 2}, {23, 2}, {24, 1}, {4072, 254}, {4079, 255},
  };
  for (const auto& row : kRows) EXPECT_EQ(RoundLumaDifferenceMmx(row.difference), row.rounded) << row.difference;
}

// The vector variants divide the luma sum by 1000 with a shift, a 16-bit
// high multiply and a shift; this walks every sum the weights can produce.
TEST(BlockNoiseValues, MultiplyShiftDivisionIsExactOverTheLumaRange) {
  const unsigned char white[3] = {255, 255, 255};
  // The weights add up to 1000, so white reaches the largest possible sum, 255000. The lane limits
  // and the loop below rest on that bound; other weights would need a new one.
  ASSERT_EQ(299 * 255 + 587 * 255 + 114 * 255, 255000);
  ASSERT_EQ(ComputeLuma(white), 255);
  // Shifting by 3 leaves 255000 / 8 = 31875, which fits. A shift of 2 would leave 63750 and
  // saturate in a signed pack.
  ASSERT_LE(255000u >> kLumaPreShift, 32767u) << "eighths must pack into signed 16-bit lanes";
  ASSERT_LE((uint32_t)kLumaMultiplier, 65535u) << "multiplier must fit an unsigned 16-bit lane";
  // The high multiply already drops 16 bits, so the vector code can only shift by what remains. A
  // total below 16 would need a negative shift.
  ASSERT_GE((int)kLumaPostShift, 16);
  uint32_t wrong = 0, first = 0;
  for (uint32_t sum = 0; sum <= 255000; ++sum) {
    // The counter is touched only on a mismatch, so the first wrong sum is kept and the rest are
    // merely counted. That gives one failure message instead of up to 255001.
    if (DivideLumaSumBy1000(sum) != sum / 1000 && wrong++ == 0) first = sum;
  }
  EXPECT_EQ(wrong, 0u) << "first wrong sum " << first;
}

// How Draw fills a frame pair. Both frames start black, and a pattern changes only what it names.
enum class Pattern {
  Identical,        // random source, decoded a copy
  BlackAgainstWhite,
  ChangedInFirstBlock,  // `count` pixels of the first block black -> white
  RedPixel,         // one pixel black -> (0, 0, 255) at (x, y)
  MmxStep7,         // (4,0,0) against black: v differs by 7
  MmxStep8,         // (5,0,0) against (1,0,0): v differs by 8
  MmxStep16,        // (9,0,0) against black: v differs by 16
};

// One geometry, one drawing and one pair of thresholds, with the answer of each engine. The pixel
// patterns use x and y, ChangedInFirstBlock uses count, and the others leave all three at 0. The
// coordinates must lie inside the frame, since Draw does not check them.
struct EdgeCase {
  const char* what;
  int width, height;
  Pattern pattern;
  int x, y, count;
  int yDifference, pixelCount;
  int plain, mmx;  // expected answers
};

// Rows where the last two columns differ show the engines disagreeing by design. The plain engine
// compares yDifference as a whole int, so 256 is out of reach and -1 is met by a difference of 0,
// while MMX sees 0 and 255. Red at 77 is met only by MMX, which rounds 76.7 up. A full block has
// 64 pixels, so a count of 65 is never met, and a 7x5 frame stops at 35.
const EdgeCase kEdgeCases[] = {
    {"identical frames", 64, 48, Pattern::Identical, 0, 0, 0, 9, 28, 0, 0},
    {"identical, yDifference 0", 64, 48, Pattern::Identical, 0, 0, 0, 0, 64, 1, 1},
    {"identical, yDifference 0, count above 64", 64, 48, Pattern::Identical, 0, 0, 0, 0, 65, 0, 0},
    {"identical, pixelCount 0, one pixel", 1, 1, Pattern::Identical, 0, 0, 0, 255, 0, 1, 1},
    {"identical, negative pixelCount", 9, 9, Pattern::Identical, 0, 0, 0, 255, -5, 1, 1},
    {"partial block holds all 35 pixels of a 7x5 frame", 7, 5, Pattern::Identical, 0, 0, 0, 0, 35, 1, 1},
    {"partial block cannot reach 36", 7, 5, Pattern::Identical, 0, 0, 0, 0, 36, 0, 0},
    {"yDifference 256: plain none, MMX low byte 0", 16, 16, Pattern::Identical, 0, 0, 0, 256, 64, 0, 1},
    {"yDifference -1: plain all, MMX low byte 255", 16, 16, Pattern::Identical, 0, 0, 0, -1, 64, 1, 0},
    {"black against white, 255 and 64", 64, 48, Pattern::BlackAgainstWhite, 0, 0, 0, 255, 64, 1, 1},
    {"black against white, count above 64", 64, 48, Pattern::BlackAgainstWhite, 0, 0, 0, 0, 65, 0, 0},
    {"64 of 64 changed", 16, 16, Pattern::ChangedInFirstBlock, 0, 0, 64, 200, 64, 1, 1},
    {"63 of 64 changed", 16, 16, Pattern::ChangedInFirstBlock, 0, 0, 63, 200, 64, 0, 0},
    {"63 of 64 changed, count 63", 16, 16, Pattern::ChangedInFirstBlock, 0, 0, 63, 200, 63, 1, 1},
    {"red pixel, 76", 16, 16, Pattern::RedPixel, 13, 9, 0, 76, 1, 1, 1},
    {"red pixel, 77", 16, 16, Pattern::RedPixel, 13, 9, 0, 77, 1, 0, 1},
    {"red pixel, 78", 16, 16, Pattern::RedPixel, 13, 9, 0, 78, 1, 0, 0},
    {"v step 7 counts", 16, 16, Pattern::MmxStep7, 3, 4, 0, 1, 1, 0, 1},
    {"v step 8 does not", 16, 16, Pattern::MmxStep8, 3, 4, 0, 1, 1, 0, 0},
    {"v step 16 counts", 16, 16, Pattern::MmxStep16, 3, 4, 0, 1, 1, 1, 1},
    {"8x8 frame, its last pixel", 8, 8, Pattern::RedPixel, 7, 7, 0, 1, 1, 1, 1},
    {"1920 wide, last pixel of the frame", 1920, 8, Pattern::RedPixel, 1919, 7, 0, 50, 1, 1, 1},
    {"one-pixel block at the bottom right", 17, 9, Pattern::RedPixel, 16, 8, 0, 1, 1, 1, 1},
    {"5 wide (a padding byte a row), its last pixel", 5, 3, Pattern::RedPixel, 4, 2, 0, 70, 1, 1, 1},
};

// Needs writable frames, so it has to run before SealFrames. Clearing both buffers whole also sets
// the row padding to equal values.
void Draw(CheckFrames* frames, const EdgeCase& edge, std::mt19937_64* random) {
  std::memset(frames->source.data, 0, frames->source.size);
  std::memset(frames->decoded.data, 0, frames->decoded.size);
  unsigned char* source = frames->format.biWidth > 0 ? PixelAt(&frames->source, *frames, edge.x, edge.y) : nullptr;
  unsigned char* decoded = frames->format.biWidth > 0 ? PixelAt(&frames->decoded, *frames, edge.x, edge.y) : nullptr;
  switch (edge.pattern) {
    case Pattern::Identical:
      FillRandom(&frames->source, random);
      CopySourceToDecoded(frames);
      break;
    case Pattern::BlackAgainstWhite:
      std::memset(frames->decoded.data, 255, frames->decoded.size);
      break;
    case Pattern::ChangedInFirstBlock:
      // Pixels are filled row by row through the 8x8 block, so a count of 63 leaves just (7, 7)
      // black. The frame must be at least 8x8 for a count of 64.
      for (int i = 0; i < edge.count; ++i) std::memset(PixelAt(&frames->decoded, *frames, i % 8, i / 8), 255, 3);
      break;
    case Pattern::RedPixel:
      // Bytes are stored blue, green, red, so index 2 is red.
      source[2] = 255;
      break;
    case Pattern::MmxStep7:
      // Blue 4 sums to 4 * 114 = 456, which the plain engine cuts to 0, while the MMX step of 7
      // rounds up to 1.
      source[0] = 4;
      break;
    case Pattern::MmxStep8:
      // Plain luma is 0 on both sides, from sums of 570 and 114. In MMX the step of 8 has no low
      // bits set and rounds to 0, so neither engine counts the pixel.
      source[0] = 5;
      decoded[0] = 1;
      break;
    case Pattern::MmxStep16:
      // Blue 9 is the first blue value with a plain luma of 1, since 9 * 114 = 1026. The MMX step
      // of 16 also gives 1, so both engines count it.
      source[0] = 9;
      break;
  }
}

TEST(BlockNoiseValues, EdgeCasesOnEveryVariant) {
  // Mixing a constant into the seed gives this test its own random stream while one printed seed
  // still replays it.
  std::mt19937_64 random(CheckSeed() ^ 0xED6E);
  for (const EdgeCase& edge : kEdgeCases) {
    // Fresh frames for each case keep the guard pages tight against that case's exact size.
    CheckFrames frames(edge.width, edge.height);
    Draw(&frames, edge, &random);
    SealFrames(&frames);
    for (const NamedEngines& engines : AllEngines()) {
      SCOPED_TRACE(engines.name + ": " + edge.what);
      EXPECT_EQ(engines.plain(frames.source.data, frames.decoded.data, &frames.format, edge.yDifference,
                              edge.pixelCount),
                edge.plain);
      EXPECT_EQ(engines.mmx(frames.source.data, frames.decoded.data, &frames.format, edge.yDifference,
                            edge.pixelCount),
                edge.mmx);
    }
  }
}

// Without rows or columns nothing is visited and nothing is read: the frames
// are null, and yDifference 0 with pixelCount 0 would make any visited block noisy.
TEST(BlockNoiseValues, EmptyOrNegativeGeometryReadsNothing) {
  const struct { int width, height; } kGeometries[] = {{0, 8}, {8, 0}, {-8, 8}, {8, -8}, {0, 0}, {-1, -1}};
  for (const auto& geometry : kGeometries) {
    // Built directly, because CheckFrames would size two buffers from these widths and heights.
    // The bit count is valid, so only the geometry can stop the engines.
    BITMAPINFOHEADER format = {};
    format.biSize = sizeof(format);
    format.biWidth = geometry.width;
    format.biHeight = geometry.height;
    format.biBitCount = 24;
    for (const NamedEngines& engines : AllEngines()) {
      SCOPED_TRACE(engines.name + " " + std::to_string(geometry.width) + "x" + std::to_string(geometry.height));
      EXPECT_EQ(engines.plain(nullptr, nullptr, &format, 0, 0), 0);
      EXPECT_EQ(engines.mmx(nullptr, nullptr, &format, 0, 0), 0);
    }
  }
}

// The plain engine takes biBitCount / 8 bytes a pixel and rows rounded to
// 32 bits. Wider pixels are measured by their first three bytes; narrower ones
// have no blue, green, red to measure and never count as noisy.
TEST(BlockNoiseValues, PlainEngineFollowsOtherBitCounts) {
  const struct { int bitCount, pixelBytes, expected; } kRows[] = {{32, 4, 1}, {48, 6, 1}, {16, 2, 0}, {8, 1, 0}};
  for (const auto& row : kRows) {
    const int width = 9, height = 9;
    // Rows are padded to four bytes: nine 16-bit pixels take 18 bytes and a row takes 20, while
    // nine 8-bit pixels take 9 and a row 12.
    const size_t rowBytes = ((size_t)width * row.bitCount + 31) / 32 * 4;
    GuardedFrame source(rowBytes * height), decoded(rowBytes * height);
    std::memset(source.data, 0, source.size);
    std::memset(decoded.data, 0, decoded.size);
    // The frame's last pixel, in the partial block at the bottom right.
    source.data[(height - 1) * rowBytes + (width - 1) * row.pixelBytes] = 255;
    MakeFrameReadOnly(&source);
    MakeFrameReadOnly(&decoded);
    BITMAPINFOHEADER format = {};
    format.biSize = sizeof(format);
    format.biWidth = width;
    format.biHeight = height;
    format.biBitCount = (WORD)row.bitCount;
    for (const NamedEngines& engines : AllEngines()) {
      // A first byte of 255 is blue at full strength, 255 * 114 / 1000 = 29, so the threshold is
      // met exactly. An engine that measured other bytes of a wide pixel would find 0.
      EXPECT_EQ(engines.plain(source.data, decoded.data, &format, 29, 1), row.expected)
          << engines.name << " at " << row.bitCount << " bits";
    }
  }
}

// The active variant is shared by the whole process, so the order matters: force the reference,
// try a bad name, then restore the fastest so that later tests do not run on the reference.
TEST(BlockNoiseValues, ReferenceCanBeForcedAndFastestRestored) {
  ASSERT_EQ(SelectBlockNoiseVariant("c"), 1);
  EXPECT_STREQ(ActiveBlockNoiseVariant()->name, "c");
  EXPECT_EQ(SelectBlockNoiseVariant("no such variant"), 0);
  EXPECT_STREQ(ActiveBlockNoiseVariant()->name, "c") << "a refused name keeps the active variant";
  SelectFastestBlockNoiseVariant();
  const BlockNoiseVariant* fastest = ActiveBlockNoiseVariant();
  EXPECT_TRUE(fastest->supported());
  // Walks the table from its end and stops at the first supported entry, so a new variant must be
  // placed by speed for this to hold.
  for (int i = BlockNoiseVariantCount() - 1; i >= 0; --i) {
    if (BlockNoiseVariantAt(i)->supported()) {
      EXPECT_EQ(fastest, BlockNoiseVariantAt(i)) << "the last supported variant in the table is the fastest";
      break;
    }
  }
}

}  // namespace
