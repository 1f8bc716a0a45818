/*
 * Checks the conversion of two rows of B, G, R bytes into two luma rows and one shared row each of
 * U and V. It works in two stages: RgbRowsToYuv_c is first held to a floating-point formula,
 * within one level, and then serves as the reference that the variants must equal bit for bit.
 * Planes carries the output of either side, prefilled so that bytes nobody wrote still compare
 * equal. Both tests draw from generators with fixed seeds, so a failure comes back on the next
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/lavc/dib_rows.h"

namespace {

// BT.601 limited range in real numbers, rounded.
int ExactLuma(int b, int g, int r) { return (int)std::lround(16 + (24.966 * b + 128.553 * g + 65.481 * r) / 255); }
// The chroma helpers take doubles because their inputs are means of four pixels and can end in
// .25, .5 or .75. The three factors sum to zero, so any grey gives exactly 128.
int ExactCb(double b, double g, double r) { return (int)std::lround(128 + (112 * b - 74.203 * g - 37.797 * r) / 255); }
int ExactCr(double b, double g, double r) { return (int)std::lround(128 + (-18.214 * b - 93.786 * g + 112 * r) / 255); }

struct Planes {
  // Luma has 32 spare bytes and chroma twice the samples a pair of rows yields. The comparison
  // covers these tails too, so a variant that stores past its row differs from the reference
  // there.
  std::vector<uint8_t> yTop, yBottom, u, v;
  explicit Planes(int32_t width) : yTop(width + 32, 0xCC), yBottom(width + 32, 0xCC), u(width, 0xCC), v(width, 0xCC) {}
  bool operator==(const Planes& o) const { return yTop == o.yTop && yBottom == o.yBottom && u == o.u && v == o.v; }
};

// The reference against the standard's formula: every grey exact, and random
// colours within a level (the factors are rounded to 15 bits).
TEST(RgbRows, ReferenceFollowsTheFormula) {
  for (int grey = 0; grey < 256; ++grey) {
    std::vector<uint8_t> row(6, (uint8_t)grey);
    // Two equal grey pixels, used as both top and bottom row, yield one U and one V sample whose
    // four source pixels are all the same.
    Planes out(2);
    RgbRowsToYuv_c(row.data(), row.data(), 2, out.yTop.data(), out.yBottom.data(), out.u.data(), out.v.data());
    ASSERT_EQ(ExactLuma(grey, grey, grey), out.yTop[0]) << grey;
    ASSERT_EQ(128, out.u[0]) << grey;
    ASSERT_EQ(128, out.v[0]) << grey;
  }
  std::mt19937 random(7);
  int lumaOff = 0, chromaOff = 0;
  const int32_t width = 64;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> top(3 * width), bottom(3 * width);
    for (auto& byte : top) byte = (uint8_t)random();
    for (auto& byte : bottom) byte = (uint8_t)random();
    Planes out(width);
    RgbRowsToYuv_c(top.data(), bottom.data(), width, out.yTop.data(), out.yBottom.data(), out.u.data(), out.v.data());
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &top[3 * x];
      const int difference = out.yTop[x] - ExactLuma(p[0], p[1], p[2]);
      ASSERT_LE(std::abs(difference), 1) << x;
      lumaOff += difference != 0;
    }
    for (int32_t c = 0; c < width / 2; ++c) {
      // Sample c averages a 2x2 block: for c = 1 these are bytes 6..8 and 9..11 of both rows.
      // Dividing by 4.0 keeps the fraction, so rounding happens once, in the formula.
      double sums[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        sums[k] = (top[6 * c + k] + top[6 * c + 3 + k] + bottom[6 * c + k] + bottom[6 * c + 3 + k]) / 4.0;
      const int du = out.u[c] - ExactCb(sums[0], sums[1], sums[2]), dv = out.v[c] - ExactCr(sums[0], sums[1], sums[2]);
      ASSERT_LE(std::abs(du), 1) << c;
      ASSERT_LE(std::abs(dv), 1) << c;
      chromaOff += (du != 0) + (dv != 0);
    }
  }
  // One level off is tolerated, but only rarely: 200 rounds of 64 top-row pixels are 12800 luma
  // samples, of which fewer than 128 may differ. Chroma has the same total, 32 U and 32 V per
  // round.
  EXPECT_LT(lumaOff, 200 * width / 100);
  EXPECT_LT(chromaOff, 200 * width / 100);
}

// Each variant against the reference: random rows at unaligned places, every
// width its steps take, and rows that push the sums to their ends (all black,
// all white, saturated colours, columns alternating black and white).
TEST(RgbRows, VariantsMatchTheReferenceBitForBit) {
  const unsigned seed = 20261224;
  std::mt19937 random(seed);
  enum Fill { Random, Black, White, Red, Blue, Alternate };
  for (int index = 1; index < RgbRowsVariantCount(); ++index) {
    const RgbRowsVariant* variant = RgbRowsVariantAt(index);
    if (!variant->supported()) continue;
    for (int fill = Random; fill <= Alternate; ++fill)
      for (int32_t width = 16; width <= 176; width += 16) {
        const int offset = (int)(random() % 13);
        // Exactly as long as the rows, so a read past their end shows under the sanitizers.
        std::vector<uint8_t> top(3 * width + offset), bottom(3 * width + offset);
        // The pattern is laid from the start of the vector, while the row starts at offset. With
        // offset 1, the Red fill's 255 at i = 2 is byte 1 of the row, its green, so the offset
        // also changes which channel is saturated.
        for (size_t i = 0; i < top.size(); ++i) {
          const int pixel = (int)(i / 3), channel = (int)(i % 3);
          uint8_t value = (uint8_t)random();
          if (fill == Black) value = 0;
          if (fill == White) value = 255;
          if (fill == Red) value = channel == 2 ? 255 : 0;
          if (fill == Blue) value = channel == 0 ? 255 : 0;
          if (fill == Alternate) value = pixel % 2 ? 255 : 0;
          top[i] = value;
          // Outside the random fill both rows are equal, so four like pixels meet in one chroma
          // sum and drive it to its end, 4 * 255 = 1020 for white.
          bottom[i] = fill == Random ? (uint8_t)random() : value;
        }
        Planes want(width), got(width);
        RgbRowsToYuv_c(&top[offset], &bottom[offset], width, want.yTop.data(), want.yBottom.data(), want.u.data(),
                       want.v.data());
        variant->convert(&top[offset], &bottom[offset], width, got.yTop.data(), got.yBottom.data(), got.u.data(),
                         got.v.data());
        ASSERT_TRUE(want == got) << variant->name << " fill " << fill << " width " << width << " offset " << offset
                                 << " seed " << seed;
      }
  }
}

}  // namespace
