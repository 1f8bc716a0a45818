// The row-pair converter on AVX2: the SSSE3 steps on two blocks of 16 pixels
// at once, one in each 128-bit lane, the same integer sums as the reference.
#include <immintrin.h>

#include "codecs/lavc/dib_rows.h"

namespace {

struct Channels {
  __m256i blueGreen;  // 16-bit blue, green of 4 pixels a lane
  __m256i red;        // 16-bit red, 0 of 4 pixels a lane
};

inline __m256i Lanes(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)low)),
                                 _mm_loadu_si128((const __m128i*)high), 1);
}

inline __m256i Both(__m128i lane) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lane), lane, 1); }

// 4 pixels a lane from 16 loaded bytes whose pixels start at byte skip (0 or 4).
inline Channels Split(__m256i bytes, int skip) {
  const __m256i blueGreen = Both(skip ? _mm_setr_epi8(4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1)
                                      : _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  const __m256i red = Both(skip ? _mm_setr_epi8(6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1)
                                : _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  return Channels{_mm256_shuffle_epi8(bytes, blueGreen), _mm256_shuffle_epi8(bytes, red)};
}

inline __m256i Luma4(const Channels& c) {
  const __m256i blueGreen = _mm256_setr_epi16(3208, 16520, 3208, 16520, 3208, 16520, 3208, 16520, 3208, 16520, 3208,
                                              16520, 3208, 16520, 3208, 16520);
  const __m256i red = _mm256_setr_epi16(8414, 0, 8414, 0, 8414, 0, 8414, 0, 8414, 0, 8414, 0, 8414, 0, 8414, 0);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(c.blueGreen, blueGreen), _mm256_madd_epi16(c.red, red));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((16 << 15) + (1 << 14))), 15);
}

inline void Chroma2(const Channels& top, const Channels& bottom, __m256i* u, __m256i* v) {
  __m256i blueGreen = _mm256_add_epi16(top.blueGreen, bottom.blueGreen);
  __m256i red = _mm256_add_epi16(top.red, bottom.red);
  blueGreen = _mm256_add_epi16(blueGreen, _mm256_srli_si256(blueGreen, 4));
  red = _mm256_add_epi16(red, _mm256_srli_si256(red, 4));
  const __m256i round = _mm256_set1_epi32((128 << 17) + (1 << 16));
  const __m256i uBlueGreen = Both(_mm_setr_epi16(14392, -9535, 0, 0, 14392, -9535, 0, 0));
  const __m256i uRed = Both(_mm_setr_epi16(-4857, 0, 0, 0, -4857, 0, 0, 0));
  const __m256i vBlueGreen = Both(_mm_setr_epi16(-2340, -12052, 0, 0, -2340, -12052, 0, 0));
  const __m256i vRed = Both(_mm_setr_epi16(14392, 0, 0, 0, 14392, 0, 0, 0));
  const __m256i uSum = _mm256_add_epi32(_mm256_madd_epi16(blueGreen, uBlueGreen), _mm256_madd_epi16(red, uRed));
  const __m256i vSum = _mm256_add_epi32(_mm256_madd_epi16(blueGreen, vBlueGreen), _mm256_madd_epi16(red, vRed));
  *u = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_add_epi32(uSum, round), 17), _MM_SHUFFLE(3, 1, 2, 0));
  *v = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_add_epi32(vSum, round), 17), _MM_SHUFFLE(3, 1, 2, 0));
}

// Packing works within each lane, so each lane keeps its own block's bytes.
inline __m256i Bytes16(__m256i a, __m256i b, __m256i c, __m256i d) {
  return _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
}

inline void StoreLanes(__m256i bytes, uint8_t* low, uint8_t* high) {
  _mm_storeu_si128((__m128i*)low, _mm256_castsi256_si128(bytes));
  _mm_storeu_si128((__m128i*)high, _mm256_extracti128_si256(bytes, 1));
}

inline void StoreLanes8(__m256i bytes, uint8_t* low, uint8_t* high) {
  _mm_storel_epi64((__m128i*)low, _mm256_castsi256_si128(bytes));
  _mm_storel_epi64((__m128i*)high, _mm256_extracti128_si256(bytes, 1));
}

}  // namespace

void RgbRowsToYuv_avx2(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                       uint8_t* u, uint8_t* v) {
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    Channels t[4], b[4];
    // The last 4 pixels of each block come from the 16 bytes that end with
    // them, so no byte past the block is read.
    // Unrolled, each group's offset and byte places are constants and the
    // blocks stay in registers instead of arrays on the stack.
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const int offset = group < 3 ? 12 * group : 32, skip = group < 3 ? 0 : 4;
      t[group] = Split(Lanes(top + 3 * x + offset, top + 3 * x + 48 + offset), skip);
      b[group] = Split(Lanes(bottom + 3 * x + offset, bottom + 3 * x + 48 + offset), skip);
    }
    StoreLanes(Bytes16(Luma4(t[0]), Luma4(t[1]), Luma4(t[2]), Luma4(t[3])), yTop + x, yTop + x + 16);
    StoreLanes(Bytes16(Luma4(b[0]), Luma4(b[1]), Luma4(b[2]), Luma4(b[3])), yBottom + x, yBottom + x + 16);
    __m256i us[4], vs[4];
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) Chroma2(t[group], b[group], &us[group], &vs[group]);
    const __m256i zero = _mm256_setzero_si256();
    StoreLanes8(Bytes16(_mm256_unpacklo_epi64(us[0], us[1]), _mm256_unpacklo_epi64(us[2], us[3]), zero, zero),
                u + x / 2, u + x / 2 + 8);
    StoreLanes8(Bytes16(_mm256_unpacklo_epi64(vs[0], vs[1]), _mm256_unpacklo_epi64(vs[2], vs[3]), zero, zero),
                v + x / 2, v + x / 2 + 8);
  }
  if (x < width) RgbRowsToYuv_ssse3(top + 3 * x, bottom + 3 * x, width - x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
}
