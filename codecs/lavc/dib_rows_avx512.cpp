// The row-pair converter on AVX-512 with byte permutes: 64 pixels of two
// rows a step, the same integer sums as the reference.
//
// One permute per group of 16 pixels spreads blue and green into the two
// halves of each 32-bit lane and another puts red alone, so that a
// multiply-add per register gives the luma sums. The chroma sums come from
// the same registers: a row pair added, then each lane added to its odd
// neighbour, leaves the 2x2 sums of blue, green and red in the low half of
// each 64-bit lane, and narrowing 64-bit lanes to bytes takes just those.
// The AVX2 steps take 16 to 48 remaining pixels.
//
// GCC 12 warns inside its own unmasked AVX-512 shifts and narrowings, whose
// unused source operand it leaves undefined on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "codecs/lavc/dib_rows.h"

namespace {

// The permute of group g (16 pixels from 3 * 16 * g bytes into the step)
// reads a pair of loaded registers: the first two, or the last two from
// byte 64 on.
struct Indices {
  __m512i blueGreen[4], red[4];
};

const Indices& IndicesOnce() {
  static const Indices made = [] {
    alignas(64) int8_t blueGreen[4][64], red[4][64];
    for (int group = 0; group < 4; ++group) {
      const int base = group < 2 ? 0 : 64;
      for (int pixel = 0; pixel < 16; ++pixel) {
        const int at = 3 * (16 * group + pixel) - base;
        for (int byte = 0; byte < 4; ++byte) {
          // Bytes the masks zero are given index 0.
          blueGreen[group][4 * pixel + byte] = (int8_t)(byte == 0 ? at : byte == 2 ? at + 1 : 0);
          red[group][4 * pixel + byte] = (int8_t)(byte == 0 ? at + 2 : 0);
        }
      }
    }
    Indices indices;
    for (int group = 0; group < 4; ++group) {
      indices.blueGreen[group] = _mm512_load_si512(blueGreen[group]);
      indices.red[group] = _mm512_load_si512(red[group]);
    }
    return indices;
  }();
  return made;
}

// Blue, green as 16-bit halves of each pixel's 32-bit lane, and red, 0.
struct Group {
  __m512i blueGreen, red;
};

inline Group Spread(const Indices& indices, int group, __m512i low, __m512i high) {
  const __mmask64 blueAndGreen = 0x5555555555555555ull, redOnly = 0x1111111111111111ull;
  return Group{_mm512_maskz_permutex2var_epi8(blueAndGreen, low, indices.blueGreen[group], high),
               _mm512_maskz_permutex2var_epi8(redOnly, low, indices.red[group], high)};
}

inline void StoreLuma(const Group& g, uint8_t* out) {
  const __m512i blueGreen = _mm512_set1_epi32((uint16_t)3208 | (uint32_t)16520 << 16);
  const __m512i red = _mm512_set1_epi32(8414);
  const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(g.blueGreen, blueGreen), _mm512_madd_epi16(g.red, red));
  const __m512i luma = _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32((16 << 15) + (1 << 14))), 15);
  _mm_storeu_si128((__m128i*)out, _mm512_cvtepi32_epi8(luma));
}

// The 8 chroma samples of a group of both rows, into u and v.
inline void StoreChroma(const Group& top, const Group& bottom, uint8_t* u, uint8_t* v) {
  __m512i blueGreen = _mm512_add_epi16(top.blueGreen, bottom.blueGreen);
  __m512i red = _mm512_add_epi16(top.red, bottom.red);
  blueGreen = _mm512_add_epi16(blueGreen, _mm512_srli_epi64(blueGreen, 32));
  // The rounding rides in the upper half beside red: 1024 times a factor.
  red = _mm512_or_si512(_mm512_add_epi16(red, _mm512_srli_epi64(red, 32)), _mm512_set1_epi32(1024 << 16));
  const int roundFactor = ((128 << 17) + (1 << 16)) / 1024;
  const __m512i uBlueGreen = _mm512_set1_epi32((uint16_t)14392 | (uint32_t)(uint16_t)-9535 << 16);
  const __m512i uRed = _mm512_set1_epi32((uint16_t)-4857 | (uint32_t)roundFactor << 16);
  const __m512i vBlueGreen = _mm512_set1_epi32((uint16_t)-2340 | (uint32_t)(uint16_t)-12052 << 16);
  const __m512i vRed = _mm512_set1_epi32((uint16_t)14392 | (uint32_t)roundFactor << 16);
  // Each sum is positive and below 2^25, so shifting the whole 64-bit lane
  // brings the same 8 bits to its bottom as shifting its low half would.
  const __m512i us =
      _mm512_srli_epi64(_mm512_add_epi32(_mm512_madd_epi16(blueGreen, uBlueGreen), _mm512_madd_epi16(red, uRed)), 17);
  const __m512i vs =
      _mm512_srli_epi64(_mm512_add_epi32(_mm512_madd_epi16(blueGreen, vBlueGreen), _mm512_madd_epi16(red, vRed)), 17);
  _mm_storel_epi64((__m128i*)u, _mm512_cvtepi64_epi8(us));
  _mm_storel_epi64((__m128i*)v, _mm512_cvtepi64_epi8(vs));
}

}  // namespace

void RgbRowsToYuv_avx512(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                         uint8_t* u, uint8_t* v) {
  const Indices& indices = IndicesOnce();
  int32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    // Exactly the step's 192 bytes of each row.
    const uint8_t* t = top + 3 * x;
    const uint8_t* b = bottom + 3 * x;
    const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 64), t2 = _mm512_loadu_si512(t + 128);
    const __m512i b0 = _mm512_loadu_si512(b), b1 = _mm512_loadu_si512(b + 64), b2 = _mm512_loadu_si512(b + 128);
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const Group upper = group < 2 ? Spread(indices, group, t0, t1) : Spread(indices, group, t1, t2);
      const Group lower = group < 2 ? Spread(indices, group, b0, b1) : Spread(indices, group, b1, b2);
      StoreLuma(upper, yTop + x + 16 * group);
      StoreLuma(lower, yBottom + x + 16 * group);
      StoreChroma(upper, lower, u + x / 2 + 8 * group, v + x / 2 + 8 * group);
    }
  }
  if (x < width) RgbRowsToYuv_avx2(top + 3 * x, bottom + 3 * x, width - x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
}
