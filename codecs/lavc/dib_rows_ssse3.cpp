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

// Both chroma samples of 4 pixels of two rows, in lanes 0 and 1 of each result.
inline void Chroma2(const Channels& top, const Channels& bottom, __m128i* u, __m128i* v) {
  __m128i blueGreen = _mm_add_epi16(top.blueGreen, bottom.blueGreen);
  __m128i red = _mm_add_epi16(top.red, bottom.red);
  // Neighbours added: lanes 0, 1 and 4, 5 hold the blue and green sums of the two pairs, lanes 0 and 4 the red.
  blueGreen = _mm_add_epi16(blueGreen, _mm_srli_si128(blueGreen, 4));
  red = _mm_add_epi16(red, _mm_srli_si128(red, 4));
  const __m128i round = _mm_set1_epi32((128 << 17) + (1 << 16));
  const __m128i uBlueGreen = _mm_setr_epi16(14392, -9535, 0, 0, 14392, -9535, 0, 0);
  const __m128i uRed = _mm_setr_epi16(-4857, 0, 0, 0, -4857, 0, 0, 0);
  const __m128i vBlueGreen = _mm_setr_epi16(-2340, -12052, 0, 0, -2340, -12052, 0, 0);
  const __m128i vRed = _mm_setr_epi16(14392, 0, 0, 0, 14392, 0, 0, 0);
  const __m128i uSum = _mm_add_epi32(_mm_madd_epi16(blueGreen, uBlueGreen), _mm_madd_epi16(red, uRed));
  const __m128i vSum = _mm_add_epi32(_mm_madd_epi16(blueGreen, vBlueGreen), _mm_madd_epi16(red, vRed));
  *u = _mm_shuffle_epi32(_mm_srai_epi32(_mm_add_epi32(uSum, round), 17), _MM_SHUFFLE(3, 1, 2, 0));
  *v = _mm_shuffle_epi32(_mm_srai_epi32(_mm_add_epi32(vSum, round), 17), _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m128i Bytes16(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

}  // namespace

void RgbRowsToYuv_ssse3(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                        uint8_t* u, uint8_t* v) {
  for (int32_t x = 0; x < width; x += 16) {
    Channels t[4], b[4];
    // The last 4 pixels come from the 16 bytes that end with them, so no
    // byte past the 48 of this step is read.
    // Unrolled, each group's offset and byte places are constants.
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const int offset = group < 3 ? 12 * group : 32;
      t[group] = Split(_mm_loadu_si128((const __m128i*)(top + 3 * x + offset)), group < 3 ? 0 : 4);
      b[group] = Split(_mm_loadu_si128((const __m128i*)(bottom + 3 * x + offset)), group < 3 ? 0 : 4);
    }
    _mm_storeu_si128((__m128i*)(yTop + x), Bytes16(Luma4(t[0]), Luma4(t[1]), Luma4(t[2]), Luma4(t[3])));
    _mm_storeu_si128((__m128i*)(yBottom + x), Bytes16(Luma4(b[0]), Luma4(b[1]), Luma4(b[2]), Luma4(b[3])));
    __m128i us[4], vs[4];
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) Chroma2(t[group], b[group], &us[group], &vs[group]);
    const __m128i uBytes = Bytes16(_mm_unpacklo_epi64(us[0], us[1]), _mm_unpacklo_epi64(us[2], us[3]),
                                   _mm_setzero_si128(), _mm_setzero_si128());
    const __m128i vBytes = Bytes16(_mm_unpacklo_epi64(vs[0], vs[1]), _mm_unpacklo_epi64(vs[2], vs[3]),
                                   _mm_setzero_si128(), _mm_setzero_si128());
    _mm_storel_epi64((__m128i*)(u + x / 2), uBytes);
    _mm_storel_epi64((__m128i*)(v + x / 2), vBytes);
  }
}
