// The row-pair converter on SSSE3: 16 pixels of two rows a step, the same
// integer sums as the reference.
#include <tmmintrin.h>

#include "codecs/lavc/dib_rows.h"

namespace {

struct Channels {
  __m128i blueGreen;  // 16-bit blue, green of 4 pixels
  __m128i red;        // 16-bit red, 0 of 4 pixels
};

// 4 pixels from 16 loaded bytes whose pixels start at byte skip (0 or 4).
inline Channels Split(__m128i bytes, int skip) {
  const __m128i blueGreen0 = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i red0 = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i blueGreen4 = _mm_setr_epi8(4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1);
  const __m128i red4 = _mm_setr_epi8(6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
  return Channels{_mm_shuffle_epi8(bytes, skip ? blueGreen4 : blueGreen0), _mm_shuffle_epi8(bytes, skip ? red4 : red0)};
}

// Luma of 4 pixels as 32-bit lanes.
inline __m128i Luma4(const Channels& c) {
  const __m128i blueGreen = _mm_setr_epi16(3208, 16520, 3208, 16520, 3208, 16520, 3208, 16520);
  const __m128i red = _mm_setr_epi16(8414, 0, 8414, 0, 8414, 0, 8414, 0);
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(c.blueGreen, blueGreen), _mm_madd_epi16(c.red, red));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32((16 << 15) + (1 << 14))), 15);
}

// The chroma bytes of 4 pixels, ordered so that adding each byte pair gives
// the sums of two neighbouring pixels: blue 0+1, green 0+1, blue 2+3, green
// 2+3, red 0+1, 0, red 2+3, 0, as 16-bit lanes.
inline __m128i PairSums(__m128i bytes, int skip) {
  const __m128i order = skip ? _mm_setr_epi8(4, 7, 5, 8, 10, 13, 11, 14, 6, 9, -1, -1, 12, 15, -1, -1)
                             : _mm_setr_epi8(0, 3, 1, 4, 6, 9, 7, 10, 2, 5, -1, -1, 8, 11, -1, -1);
  return _mm_maddubs_epi16(_mm_shuffle_epi8(bytes, order), _mm_set1_epi8(1));
}

// Chroma of two groups of 4 pixels from their sums over both rows: the 4
// samples of each plane in order, as 32-bit lanes. The red sums are paired
// with 1024, whose factor adds the rounding offset, so that each
// multiply-add yields whole chroma samples.
inline void Chroma4(__m128i first, __m128i second, __m128i* u, __m128i* v) {
  const __m128i blueGreen = _mm_unpacklo_epi64(first, second);
  const __m128i red = _mm_or_si128(_mm_unpackhi_epi64(first, second), _mm_set1_epi32(1024 << 16));
  const int roundFactor = ((128 << 17) + (1 << 16)) / 1024;
  const __m128i uBlueGreen = _mm_set1_epi32((uint16_t)14392 | (uint32_t)(uint16_t)-9535 << 16);
  const __m128i uRed = _mm_set1_epi32((uint16_t)-4857 | (uint32_t)roundFactor << 16);
  const __m128i vBlueGreen = _mm_set1_epi32((uint16_t)-2340 | (uint32_t)(uint16_t)-12052 << 16);
  const __m128i vRed = _mm_set1_epi32((uint16_t)14392 | (uint32_t)roundFactor << 16);
  *u = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(blueGreen, uBlueGreen), _mm_madd_epi16(red, uRed)), 17);
  *v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(blueGreen, vBlueGreen), _mm_madd_epi16(red, vRed)), 17);
}

inline __m128i Bytes16(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

}  // namespace

void RgbRowsToYuv_ssse3(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                        uint8_t* u, uint8_t* v) {
  for (int32_t x = 0; x < width; x += 16) {
    Channels t[4], b[4];
    __m128i sums[4];
    // The last 4 pixels come from the 16 bytes that end with them, so no
    // byte past the 48 of this step is read.
    // Unrolled, each group's offset and byte places are constants.
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const int offset = group < 3 ? 12 * group : 32, skip = group < 3 ? 0 : 4;
      const __m128i upper = _mm_loadu_si128((const __m128i*)(top + 3 * x + offset));
      const __m128i lower = _mm_loadu_si128((const __m128i*)(bottom + 3 * x + offset));
      t[group] = Split(upper, skip);
      b[group] = Split(lower, skip);
      sums[group] = _mm_add_epi16(PairSums(upper, skip), PairSums(lower, skip));
    }
    _mm_storeu_si128((__m128i*)(yTop + x), Bytes16(Luma4(t[0]), Luma4(t[1]), Luma4(t[2]), Luma4(t[3])));
    _mm_storeu_si128((__m128i*)(yBottom + x), Bytes16(Luma4(b[0]), Luma4(b[1]), Luma4(b[2]), Luma4(b[3])));
    __m128i u01, v01, u23, v23;
    Chroma4(sums[0], sums[1], &u01, &v01);
    Chroma4(sums[2], sums[3], &u23, &v23);
    const __m128i zero = _mm_setzero_si128();
    _mm_storel_epi64((__m128i*)(u + x / 2), _mm_packus_epi16(_mm_packs_epi32(u01, u23), zero));
    _mm_storel_epi64((__m128i*)(v + x / 2), _mm_packus_epi16(_mm_packs_epi32(v01, v23), zero));
  }
}
