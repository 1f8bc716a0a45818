#include "host/pixels.h"

#include <cstring>

#include "encode/dib_layout.h"

namespace {

// (value + 128) >> 8, clamped; negative sums clamp to 0 before the shift so
// nothing depends on how a negative number shifts.
uint8_t Scaled(int value) {
  value += 128;
  if (value < 0) return 0;
  value >>= 8;
  return (uint8_t)(value > 255 ? 255 : value);
}

}  // namespace

Bgr YuvToBgr(int y, int u, int v) {
  const int c = 298 * (y - 16), d = u - 128, e = v - 128;
  return Bgr{Scaled(c + 516 * d), Scaled(c - 100 * d - 208 * e), Scaled(c + 409 * e)};
}

namespace {

// The same arithmetic as YuvToBgr, arranged for whole rows: luma and chroma
// terms from tables, and the rounding shift and clamp as one table look-up.
// Sums are kept positive by a bias so no negative number is ever shifted.
const int Bias = 512 << 8;
const int ClampSize = (71222 + 65532 + 128 + Bias) / 256 + 2;

struct ConversionTables {
  int luma[256];
  int blueFromU[256], greenFromU[256], greenFromV[256], redFromV[256];
  uint8_t clamp[ClampSize];
};

ConversionTables MakeTables() {
  ConversionTables t;
  for (int i = 0; i < 256; ++i) {
    t.luma[i] = 298 * (i - 16) + 128 + Bias;
    t.blueFromU[i] = 516 * (i - 128);
    t.greenFromU[i] = -100 * (i - 128);
    t.greenFromV[i] = -208 * (i - 128);
    t.redFromV[i] = 409 * (i - 128);
  }
  for (int i = 0; i < ClampSize; ++i) {
    const int value = i - (Bias >> 8);
    t.clamp[i] = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
  }
  return t;
}

const ConversionTables tables = MakeTables();

}  // namespace

void PlanarYuvToDib(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane, int32_t width,
                    int32_t height, int shiftX, int shiftY, uint8_t* dib) {
  const ConversionTables& t = tables;
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* out = dib + (size_t)(height - 1 - row) * rowBytes;
    const uint8_t* ys = yPlane + (size_t)row * width;
    const uint8_t* us = uPlane + (size_t)(row >> shiftY) * chromaWidth;
    const uint8_t* vs = vPlane + (size_t)(row >> shiftY) * chromaWidth;
    for (int32_t x = 0; x < width; ++x) {
      const int c = x >> shiftX;
      const int luma = t.luma[ys[x]];
      out[3 * x] = t.clamp[(luma + t.blueFromU[us[c]]) >> 8];
      out[3 * x + 1] = t.clamp[(luma + t.greenFromU[us[c]] + t.greenFromV[vs[c]]) >> 8];
      out[3 * x + 2] = t.clamp[(luma + t.redFromV[vs[c]]) >> 8];
    }
    std::memset(out + 3 * (size_t)width, 0, rowBytes - 3 * (size_t)width);
  }
}

void TopDownBgrToDib(const uint8_t* rows, int32_t width, int32_t height, uint8_t* dib) {
  const uint32_t rowBytes = DibRowBytes(width);
  const size_t packed = 3 * (size_t)width;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* out = dib + (size_t)(height - 1 - row) * rowBytes;
    std::memcpy(out, rows + (size_t)row * packed, packed);
    std::memset(out + packed, 0, rowBytes - packed);
  }
}

int LumaOfBgr(const uint8_t* pixel) {
  return (66 * pixel[2] + 129 * pixel[1] + 25 * pixel[0] + 128 + (16 << 8)) >> 8;
}
