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

// The chroma bytes of 4 pixels a lane, ordered so that adding each byte
// pair gives the sums of two neighbouring pixels: blue 0+1, green 0+1, blue
// 2+3, green 2+3, red 0+1, 0, red 2+3, 0, as 16-bit lanes.
inline __m256i PairSums(__m256i bytes, int skip) {
  const __m256i order = Both(skip ? _mm_setr_epi8(4, 7, 5, 8, 10, 13, 11, 14, 6, 9, -1, -1, 12, 15, -1, -1)
                                  : _mm_setr_epi8(0, 3, 1, 4, 6, 9, 7, 10, 2, 5, -1, -1, 8, 11, -1, -1));
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order), _mm256_set1_epi8(1));
}

// Chroma of two groups of 4 pixels a lane from their sums over both rows:
// the 4 samples of each plane in order, as 32-bit lanes.
inline void Chroma4(__m256i first, __m256i second, __m256i* u, __m256i* v) {
  const __m256i blueGreen = _mm256_unpacklo_epi64(first, second);
  const __m256i red = _mm256_or_si256(_mm256_unpackhi_epi64(first, second), _mm256_set1_epi32(1024 << 16));
  const int roundFactor = ((128 << 17) + (1 << 16)) / 1024;
  const __m256i uBlueGreen = _mm256_set1_epi32((uint16_t)14392 | (uint32_t)(uint16_t)-9535 << 16);
  const __m256i uRed = _mm256_set1_epi32((uint16_t)-4857 | (uint32_t)roundFactor << 16);
  const __m256i vBlueGreen = _mm256_set1_epi32((uint16_t)-2340 | (uint32_t)(uint16_t)-12052 << 16);
  const __m256i vRed = _mm256_set1_epi32((uint16_t)14392 | (uint32_t)roundFactor << 16);
  *u = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(blueGreen, uBlueGreen), _mm256_madd_epi16(red, uRed)), 17);
  *v = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(blueGreen, vBlueGreen), _mm256_madd_epi16(red, vRed)), 17);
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
    __m256i sums[4];
    // The last 4 pixels of each block come from the 16 bytes that end with
    // them, so no byte past the block is read.
    // Unrolled, each group's offset and byte places are constants and the
    // blocks stay in registers instead of arrays on the stack.
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const int offset = group < 3 ? 12 * group : 32, skip = group < 3 ? 0 : 4;
      const __m256i upper = Lanes(top + 3 * x + offset, top + 3 * x + 48 + offset);
      const __m256i lower = Lanes(bottom + 3 * x + offset, bottom + 3 * x + 48 + offset);
      t[group] = Split(upper, skip);
      b[group] = Split(lower, skip);
      sums[group] = _mm256_add_epi16(PairSums(upper, skip), PairSums(lower, skip));
    }
    StoreLanes(Bytes16(Luma4(t[0]), Luma4(t[1]), Luma4(t[2]), Luma4(t[3])), yTop + x, yTop + x + 16);
    StoreLanes(Bytes16(Luma4(b[0]), Luma4(b[1]), Luma4(b[2]), Luma4(b[3])), yBottom + x, yBottom + x + 16);
    __m256i u01, v01, u23, v23;
    Chroma4(sums[0], sums[1], &u01, &v01);
    Chroma4(sums[2], sums[3], &u23, &v23);
    const __m256i zero = _mm256_setzero_si256();
    StoreLanes8(_mm256_packus_epi16(_mm256_packs_epi32(u01, u23), zero), u + x / 2, u + x / 2 + 8);
    StoreLanes8(_mm256_packus_epi16(_mm256_packs_epi32(v01, v23), zero), v + x / 2, v + x / 2 + 8);
  }
  if (x < width) RgbRowsToYuv_ssse3(top + 3 * x, bottom + 3 * x, width - x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
}
