#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_rows.h"
#include "encode/dib_layout.h"

namespace {

// BT.601 limited range back to R'G'B' in real numbers, rounded and clamped:
// channel 0 blue, 1 green, 2 red.
int ExactChannel(int channel, int y, int u, int v) {
  const double luma = 255.0 / 219 * (y - 16), cb = 255.0 / 224 * (u - 128), cr = 255.0 / 224 * (v - 128);
  const double value = channel == 0   ? luma + 1.772 * cb
                       : channel == 1 ? luma - 0.202008 / 0.587 * cb - 0.419198 / 0.587 * cr
                                      : luma + 1.402 * cr;
  return (int)std::lround(std::fmin(255, std::fmax(0, value)));
}

struct Rows {
  std::vector<uint8_t> top, bottom;
  explicit Rows(int32_t width) : top(3 * width, 0xCC), bottom(3 * width, 0xCC) {}
};

// The reference against the formula: greys exact, every colour within a
// level and nearly all exact (the factors are rounded to 16 bits).
TEST(YuvRows, ReferenceFollowsTheFormula) {
  for (int y = 0; y < 256; ++y) {
    const uint8_t luma[2] = {(uint8_t)y, (uint8_t)y}, grey = 128;
    Rows out(2);
    YuvRowsToRgb_c(luma, luma, &grey, &grey, 2, out.top.data(), out.bottom.data());
    const int want = y < 16 ? 0 : y > 235 ? 255 : (int)std::lround((y - 16) * 255.0 / 219);
    for (int channel = 0; channel < 3; ++channel) ASSERT_EQ(want, out.top[channel]) << "Y " << y;
  }
  std::mt19937 random(11);
  const int32_t width = 64;
  int off = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> yTop(width), yBottom(width), u(width / 2), v(width / 2);
    for (auto* plane : {&yTop, &yBottom, &u, &v})
      for (auto& sample : *plane) sample = (uint8_t)random();
    Rows out(width);
    YuvRowsToRgb_c(yTop.data(), yBottom.data(), u.data(), v.data(), width, out.top.data(), out.bottom.data());
    for (int32_t x = 0; x < width; ++x)
      for (int channel = 0; channel < 3; ++channel) {
        const int dTop = out.top[3 * x + channel] - ExactChannel(channel, yTop[x], u[x / 2], v[x / 2]);
        const int dBottom = out.bottom[3 * x + channel] - ExactChannel(channel, yBottom[x], u[x / 2], v[x / 2]);
        ASSERT_LE(std::abs(dTop), 1) << "x " << x << " channel " << channel;
        ASSERT_LE(std::abs(dBottom), 1) << "x " << x << " channel " << channel;
        off += (dTop != 0) + (dBottom != 0);
      }
  }
  EXPECT_LT(off, 300 * width * 6 / 100);
}

// The way back inverts the way in: an in-gamut picture turned into rows and
// coded again keeps its luma and its chroma within a level.
TEST(YuvRows, CodingTheRowsAgainGivesThePictureBack) {
  std::mt19937 random(5);
  const int32_t width = 2;
  int lumaOff = 0, blocks = 0;
  while (blocks < 20000) {
    uint8_t yTop[2], yBottom[2], u = (uint8_t)(16 + random() % 225), v = (uint8_t)(16 + random() % 225);
    for (uint8_t* y : {&yTop[0], &yTop[1], &yBottom[0], &yBottom[1]}) *y = (uint8_t)(16 + random() % 220);
    // Only colours that 24-bit rows can hold, with a little room for rounding.
    bool inGamut = true;
    for (uint8_t y : {yTop[0], yTop[1], yBottom[0], yBottom[1]})
      for (int channel = 0; channel < 3; ++channel) {
        const int level = ExactChannel(channel, y, u, v);
        inGamut = inGamut && level >= 2 && level <= 253;
      }
    if (!inGamut) continue;
    ++blocks;
    Rows rows(width);
    YuvRowsToRgb_c(yTop, yBottom, &u, &v, width, rows.top.data(), rows.bottom.data());
    uint8_t again[4], uAgain, vAgain;
    RgbRowsToYuv_c(rows.top.data(), rows.bottom.data(), width, again, again + 2, &uAgain, &vAgain);
    const uint8_t original[4] = {yTop[0], yTop[1], yBottom[0], yBottom[1]};
    for (int i = 0; i < 4; ++i) {
      ASSERT_LE(std::abs(again[i] - original[i]), 1) << "block " << blocks;
      lumaOff += again[i] != original[i];
    }
    ASSERT_LE(std::abs(uAgain - u), 1) << "block " << blocks;
    ASSERT_LE(std::abs(vAgain - v), 1) << "block " << blocks;
  }
  EXPECT_LT(lumaOff, blocks * 4 / 100);
}

enum Fill { Random, Black, White, BrightBlue, DarkRed, Alternate };

uint8_t Sample(Fill fill, int plane, int32_t index, std::mt19937* random) {
  switch (fill) {
    case Random: return (uint8_t)(*random)();
    case Black: return plane == 0 ? 0 : 128;
    case White: return plane == 0 ? 255 : 128;
    // The largest sums each way: past 32767 before the clamp, and the most negative.
    case BrightBlue: return plane == 2 ? 0 : 255;
    case DarkRed: return plane == 2 ? 255 : 0;
    case Alternate: return index % 2 ? 255 : 0;
  }
  return 0;
}

// Each variant against the reference: every width up to 100 and a few large
// ones, planes and rows at unaligned places, fills that push the sums to
// their ends, and the odd last row (both rows the same).
TEST(YuvRows, VariantsMatchTheReferenceBitForBit) {
  const unsigned seed = 20261224;
  std::mt19937 random(seed);
  std::vector<int32_t> widths;
  for (int32_t width = 1; width <= 100; ++width) widths.push_back(width);
  for (int32_t width : {640, 719, 1280, 1283}) widths.push_back(width);
  for (int index = 1; index < YuvRowsVariantCount(); ++index) {
    const YuvRowsVariant* variant = YuvRowsVariantAt(index);
    if (!variant->supported()) continue;
    for (int fill = Random; fill <= Alternate; ++fill)
      for (int32_t width : widths)
        for (int sameRow = 0; sameRow < 2; ++sameRow) {
          const int offset = (int)(random() % 16);
          const int32_t chroma = (width + 1) / 2;
          // Exactly as long as they must be, so a read or write past their
          // end shows under the sanitizers.
          std::vector<uint8_t> yTop(width + offset), yBottom(width + offset), u(chroma + offset), v(chroma + offset);
          std::vector<uint8_t>* planes[4] = {&yTop, &yBottom, &u, &v};
          for (int p = 0; p < 4; ++p)
            for (size_t i = 0; i < planes[p]->size(); ++i)
              (*planes[p])[i] = Sample((Fill)fill, p < 2 ? 0 : p - 1, (int32_t)i, &random);
          const uint8_t* lower = sameRow ? &yTop[offset] : &yBottom[offset];
          std::vector<uint8_t> want(3 * width * 2 + offset), got(want.size());
          uint8_t* wantBottom = sameRow ? &want[offset] : &want[offset + 3 * width];
          uint8_t* gotBottom = sameRow ? &got[offset] : &got[offset + 3 * width];
          YuvRowsToRgb_c(&yTop[offset], lower, &u[offset], &v[offset], width, &want[offset], wantBottom);
          variant->convert(&yTop[offset], lower, &u[offset], &v[offset], width, &got[offset], gotBottom);
          ASSERT_TRUE(want == got) << variant->name << " fill " << fill << " width " << width << " offset " << offset
                                   << " same row " << sameRow << " seed " << seed;
        }
  }
}

// Whole pictures of odd and even sizes, with strides wider than the rows:
// every pixel from its own luma and the chroma of its 2x2 block, the top row
// last in memory, the padding of each row untouched, and every variant the
// reference's bytes.
TEST(YuvRows, PicturesOfAnySizeBecomeBottomUpDibs) {
  std::mt19937 random(3);
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1}, {2, 1}, {3, 5}, {17, 9}, {33, 2}, {47, 31}, {64, 48}, {175, 143}};
  for (const auto& size : sizes) {
    const int32_t w = size.width, h = size.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int strides[3] = {w + 13, cw + 7, cw + 3};
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>((size_t)strides[0] * h),
                                      std::vector<uint8_t>((size_t)strides[1] * ch),
                                      std::vector<uint8_t>((size_t)strides[2] * ch)};
    for (auto& plane : planes)
      for (auto& sample : plane) sample = (uint8_t)random();
    const uint8_t* pointers[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    // Guard rows on either side of the DIB show a row written out of place.
    const uint32_t rowBytes = DibRowBytes(w), guard = 2 * rowBytes;
    std::vector<uint8_t> reference(DibImageBytes(w, h) + 2 * guard, 0xA5);
    PictureToDib(pointers, strides, w, h, &reference[guard], YuvRowsToRgb_c);
    for (uint32_t i = 0; i < guard; ++i) {
      ASSERT_EQ(0xA5, reference[i]) << w << "x" << h << " before the DIB";
      ASSERT_EQ(0xA5, reference[reference.size() - 1 - i]) << w << "x" << h << " after the DIB";
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = &reference[guard + (size_t)(h - 1 - y) * rowBytes];
      for (int32_t x = 0; x < w; ++x)
        for (int channel = 0; channel < 3; ++channel) {
          const int want = ExactChannel(channel, planes[0][(size_t)y * strides[0] + x],
                                        planes[1][(size_t)(y / 2) * strides[1] + x / 2],
                                        planes[2][(size_t)(y / 2) * strides[2] + x / 2]);
          ASSERT_LE(std::abs(row[3 * x + channel] - want), 1) << w << "x" << h << " at " << x << "," << y;
        }
      for (uint32_t i = 3 * w; i < rowBytes; ++i) ASSERT_EQ(0xA5, row[i]) << w << "x" << h << " row " << y;
    }
    for (int index = 1; index < YuvRowsVariantCount(); ++index) {
      const YuvRowsVariant* variant = YuvRowsVariantAt(index);
      if (!variant->supported()) continue;
      std::vector<uint8_t> dib(reference.size(), 0xA5);
      PictureToDib(pointers, strides, w, h, &dib[guard], variant->convert);
      ASSERT_TRUE(dib == reference) << variant->name << " " << w << "x" << h;
    }
  }
}

}  // namespace
