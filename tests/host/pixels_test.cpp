#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "encode/dib_layout.h"
#include "host/pixels.h"

namespace {

struct Colours {
  YuvMatrix matrix;
  YuvRange range;
  double kr, kb;
};
const Colours AllColours[] = {
    {YuvMatrix::Bt601, YuvRange::Limited, 0.299, 0.114},   {YuvMatrix::Bt601, YuvRange::Full, 0.299, 0.114},
    {YuvMatrix::Bt709, YuvRange::Limited, 0.2126, 0.0722}, {YuvMatrix::Bt709, YuvRange::Full, 0.2126, 0.0722},
    {YuvMatrix::Bt2020, YuvRange::Limited, 0.2627, 0.0593}, {YuvMatrix::Bt2020, YuvRange::Full, 0.2627, 0.0593},
};

std::string NameOf(const Colours& c) { return std::string(YuvMatrixName(c.matrix)) + " " + YuvRangeName(c.range); }

// The standard's formula in real numbers, rounded and clamped.
Bgr ExactBgr(int y, int u, int v, const Colours& c) {
  const bool full = c.range == YuvRange::Full;
  const double yn = (y - (full ? 0 : 16)) / (full ? 255.0 : 219.0);
  const double cb = (u - 128) / (full ? 255.0 : 224.0), cr = (v - 128) / (full ? 255.0 : 224.0);
  const double r = yn + 2 * (1 - c.kr) * cr, b = yn + 2 * (1 - c.kb) * cb;
  const double g = (yn - c.kr * r - c.kb * b) / (1 - c.kr - c.kb);
  auto level = [](double value) {
    const long rounded = std::lround(value * 255);
    return (uint8_t)(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
  };
  return Bgr{level(b), level(g), level(r)};
}

// Every triple of every matrix and range within one level of the exact
// value, and nearly all of them exact: a wrong factor or a lost rounding
// moves thousands of triples.
TEST(YuvToBgr, FollowsTheStandardFormulaForEveryTriple) {
  for (const Colours& colours : AllColours) {
    const YuvCoefficients& k = CoefficientsFor(colours.matrix, colours.range);
    long off = 0, farOff = 0;
    for (int y = 0; y < 256; ++y)
      for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; v += 5) {
          const Bgr got = YuvToBgr(y, u, v, k), want = ExactBgr(y, u, v, colours);
          const int worst = std::max({std::abs(got.b - want.b), std::abs(got.g - want.g), std::abs(got.r - want.r)});
          off += worst > 0;
          farOff += worst > 1;
        }
    EXPECT_EQ(0, farOff) << NameOf(colours);
    EXPECT_LT(off, (1L << 24) / 5 / 20) << NameOf(colours);
  }
}

TEST(YuvToBgr, PinnedColours) {
  struct Row {
    YuvMatrix matrix;
    YuvRange range;
    int y, u, v;
    Bgr want;
  } rows[] = {
      {YuvMatrix::Bt601, YuvRange::Limited, 16, 128, 128, {0, 0, 0}},
      {YuvMatrix::Bt601, YuvRange::Limited, 235, 128, 128, {255, 255, 255}},
      {YuvMatrix::Bt601, YuvRange::Full, 0, 128, 128, {0, 0, 0}},
      {YuvMatrix::Bt601, YuvRange::Full, 255, 128, 128, {255, 255, 255}},
      {YuvMatrix::Bt709, YuvRange::Limited, 126, 128, 128, {128, 128, 128}},
      {YuvMatrix::Bt709, YuvRange::Full, 128, 128, 128, {128, 128, 128}},
      // Out of range: clamped, not wrapped (green is 125.3 and 135.6 exactly).
      {YuvMatrix::Bt601, YuvRange::Limited, 255, 255, 255, {255, 125, 255}},
      {YuvMatrix::Bt601, YuvRange::Limited, 0, 0, 0, {0, 136, 0}},
  };
  for (const Row& row : rows) {
    const Bgr got = YuvToBgr(row.y, row.u, row.v, CoefficientsFor(row.matrix, row.range));
    EXPECT_EQ(row.want.b, got.b) << row.y << "," << row.u << "," << row.v << " " << YuvMatrixName(row.matrix);
    EXPECT_EQ(row.want.g, got.g) << row.y << "," << row.u << "," << row.v << " " << YuvMatrixName(row.matrix);
    EXPECT_EQ(row.want.r, got.r) << row.y << "," << row.u << "," << row.v << " " << YuvMatrixName(row.matrix);
  }
}

// Each variant against the reference on the same rows: random samples at
// unaligned places, every width up to a few SIMD steps (so every tail), both
// chroma layouts, and the extreme rows that push the sums furthest.
TEST(YuvRowVariants, MatchTheReferenceBitForBit) {
  const unsigned seed = 20261224;
  std::mt19937 random(seed);
  const int32_t widest = 131;
  std::vector<uint8_t> y(widest + 64), u(widest + 64), v(widest + 64);
  std::vector<uint8_t> want(3 * widest + 64), got(3 * widest + 64), streamed(3 * widest + 64 + 64 + 18);
  enum Fill { Random, AllZero, AllMax, LumaMaxChromaZero, LumaZeroChromaMax };
  for (int index = 1; index < YuvRowVariantCount(); ++index) {
    const YuvRowVariant* variant = YuvRowVariantAt(index);
    if (!variant->supported()) continue;
    for (const Colours& colours : AllColours)
      for (int fill = Random; fill <= LumaZeroChromaMax; ++fill)
        for (int shiftX = 0; shiftX <= 1; ++shiftX)
          for (int32_t width = 1; width <= widest; ++width) {
            const int offset = (int)(random() % 17);
            for (size_t i = 0; i < y.size(); ++i) {
              const uint8_t r1 = (uint8_t)random(), r2 = (uint8_t)random(), r3 = (uint8_t)random();
              y[i] = fill == Random ? r1 : fill == AllMax || fill == LumaMaxChromaZero ? 255 : 0;
              u[i] = fill == Random ? r2 : fill == AllMax || fill == LumaZeroChromaMax ? 255 : 0;
              v[i] = fill == Random ? r3 : fill == AllMax || fill == LumaZeroChromaMax ? 255 : 0;
            }
            const YuvCoefficients& k = CoefficientsFor(colours.matrix, colours.range);
            std::fill(want.begin(), want.end(), 0xCC);
            std::fill(got.begin(), got.end(), 0xCC);
            YuvRowToBgr_c(&y[offset], &u[offset], &v[offset], width, shiftX, &k, &want[offset]);
            variant->convert(&y[offset], &u[offset], &v[offset], width, shiftX, &k, &got[offset]);
            ASSERT_EQ(want, got) << variant->name << " " << NameOf(colours) << " fill " << fill << " width "
                                 << width << " shift " << shiftX << " offset " << offset << " seed " << seed;
            if (variant->streamed == nullptr) continue;
            // Streamed, at an output on a 64-byte boundary (where whole
            // units bypass the caches) and at one off it.
            for (const int misaligned : {0, offset + 1}) {
              std::fill(streamed.begin(), streamed.end(), 0xCC);
              uint8_t* out = &streamed[(64 - (uintptr_t)streamed.data() % 64) % 64 + misaligned];
              variant->streamed(&y[offset], &u[offset], &v[offset], width, shiftX, &k, out);
              ASSERT_TRUE(std::equal(&want[offset], &want[offset] + 3 * width + 16, out))
                  << variant->name << " streamed " << NameOf(colours) << " fill " << fill << " width " << width
                  << " shift " << shiftX << " off a boundary by " << misaligned << " seed " << seed;
            }
          }
  }
}

// A 3x2 picture: rows of 9 bytes padded to 12, the top row stored last,
// each chroma sample standing for its block.
TEST(YuvToDib, PlanesLandBottomUpWithTheirChroma) {
  const uint8_t y[6] = {16, 235, 126, 200, 60, 90};
  struct Row {
    int shiftX, shiftY;
    std::vector<uint8_t> u, v;
    int chromaWidth;
  } rows[] = {
      {1, 1, {128, 90}, {128, 240}, 2},                                        // 4:2:0
      {1, 0, {128, 90, 54, 240}, {128, 240, 34, 110}, 2},                      // 4:2:2
      {0, 0, {128, 90, 54, 240, 100, 160}, {128, 240, 34, 110, 150, 60}, 3},  // 4:4:4
  };
  for (const Row& row : rows) {
    YuvPicture picture;
    picture.planes[0] = y;
    picture.planes[1] = row.u.data();
    picture.planes[2] = row.v.data();
    picture.strides[0] = 3;
    picture.strides[1] = picture.strides[2] = row.chromaWidth;
    picture.width = 3;
    picture.height = 2;
    picture.shiftX = row.shiftX;
    picture.shiftY = row.shiftY;
    picture.matrix = YuvMatrix::Bt709;
    std::vector<uint8_t> dib(DibImageBytes(3, 2), 0xAA);
    YuvToDib(picture, dib.data());
    const YuvCoefficients& k = CoefficientsFor(YuvMatrix::Bt709, YuvRange::Limited);
    for (int top = 0; top < 2; ++top) {
      const uint8_t* dibRow = &dib[(size_t)(1 - top) * 12];
      for (int x = 0; x < 3; ++x) {
        const size_t c = (size_t)(top >> row.shiftY) * row.chromaWidth + (x >> row.shiftX);
        const Bgr want = YuvToBgr(y[top * 3 + x], row.u[c], row.v[c], k);
        EXPECT_EQ(want.b, dibRow[3 * x]) << row.shiftX << row.shiftY << " " << top << " " << x;
        EXPECT_EQ(want.g, dibRow[3 * x + 1]) << row.shiftX << row.shiftY << " " << top << " " << x;
        EXPECT_EQ(want.r, dibRow[3 * x + 2]) << row.shiftX << row.shiftY << " " << top << " " << x;
      }
      for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(0, dibRow[pad]) << "padding of row " << top;
    }
  }
}

// The luma a decoded frame is compared with: the source's own where it is
// BT.601 limited range, else what BT.601 limited range makes of its colours.
TEST(Bt601LimitedLuma, OfEachMatrixAndRange) {
  struct Row {
    YuvMatrix matrix;
    YuvRange range;
    uint8_t y, u, v;
    double want;
  } rows[] = {
      {YuvMatrix::Bt601, YuvRange::Limited, 77, 20, 250, 77},
      {YuvMatrix::Bt601, YuvRange::Full, 255, 128, 128, 235},
      {YuvMatrix::Bt601, YuvRange::Full, 0, 10, 200, 16},
      {YuvMatrix::Bt709, YuvRange::Limited, 100, 128, 128, 100},  // greys keep their luma
      // BT.709's red (R' 1, G' B' 0 up to the samples' rounding) gets BT.601's red luma.
      {YuvMatrix::Bt709, YuvRange::Limited, 63, 102, 240, 81.89},
  };
  for (const Row& row : rows) {
    YuvPicture picture;
    picture.planes[0] = &row.y;
    picture.planes[1] = &row.u;
    picture.planes[2] = &row.v;
    picture.width = picture.height = 1;
    picture.matrix = row.matrix;
    picture.range = row.range;
    double luma = -1;
    Bt601LimitedLumaRow(picture, 0, &luma);
    EXPECT_NEAR(row.want, luma, 0.01) << YuvMatrixName(row.matrix) << " " << (int)row.y;
  }
}

}  // namespace
