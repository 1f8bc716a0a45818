// The row converter on AVX2: 32 pixels a step, the same arithmetic as
// YuvToBgr, the rest of a row by the reference.
#include <immintrin.h>

#include "host/pixels_x86.h"

namespace {

struct Factors {
  __m256i yOffset, yGain, blueU, greenU, greenV, redV, round;
};

// (C - 128) << 8 in 16-bit lanes from the low 8 bytes of each 128-bit lane.
inline __m256i CenteredChroma(__m256i bytes) {
  return _mm256_xor_si256(_mm256_unpacklo_epi8(_mm256_setzero_si256(), bytes), _mm256_set1_epi16((short)0x8000));
}

inline void Convert16(const Factors& f, __m256i y, __m256i cb, __m256i cr, __m256i* b, __m256i* g, __m256i* r) {
  const __m256i luma = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y, 7), f.yOffset), f.yGain);
  *b = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(luma, _mm256_mulhi_epi16(cb, f.blueU)), f.round), 5);
  *g = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(luma, _mm256_add_epi16(_mm256_mulhi_epi16(cb, f.greenU), _mm256_mulhi_epi16(cr, f.greenV))),
          f.round),
      5);
  *r = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(luma, _mm256_mulhi_epi16(cr, f.redV)), f.round), 5);
}

inline __m256i Joined(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The same byte places in both 128-bit lanes.
inline __m256i Places(__m128i lane) { return Joined(lane, lane); }

// 16 pixels in each lane of blue, green and red into packed BGR: each third
// of a lane's 48 bytes gathers its bytes from the three planes.
inline void StoreBgr32(__m256i b, __m256i g, __m256i r, uint8_t* out) {
  static const int8_t places[3][3][16] = {
      {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
       {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
       {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
      {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
       {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
       {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
      {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
       {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
       {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
  };
  for (int third = 0; third < 3; ++third) {
    const __m256i packed = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(b, Places(_mm_loadu_si128((const __m128i*)places[third][0]))),
                        _mm256_shuffle_epi8(g, Places(_mm_loadu_si128((const __m128i*)places[third][1])))),
        _mm256_shuffle_epi8(r, Places(_mm_loadu_si128((const __m128i*)places[third][2]))));
    _mm_storeu_si128((__m128i*)(out + 16 * third), _mm256_castsi256_si128(packed));
    _mm_storeu_si128((__m128i*)(out + 48 + 16 * third), _mm256_extracti128_si256(packed, 1));
  }
}

}  // namespace

void YuvRowToBgr_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                      const YuvCoefficients* k, uint8_t* bgr) {
  const Factors f = {_mm256_set1_epi16((short)(k->yOffset << 7)), _mm256_set1_epi16(k->yGain),
                     _mm256_set1_epi16(k->blueU), _mm256_set1_epi16(k->greenU),
                     _mm256_set1_epi16(k->greenV), _mm256_set1_epi16(k->redV),
                     _mm256_set1_epi16(16)};
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i luma = _mm256_loadu_si256((const __m256i*)(y + x));
    __m256i us, vs;
    if (shiftX) {
      const __m128i u16 = _mm_loadu_si128((const __m128i*)(u + (x >> 1)));
      const __m128i v16 = _mm_loadu_si128((const __m128i*)(v + (x >> 1)));
      us = Joined(_mm_unpacklo_epi8(u16, u16), _mm_unpackhi_epi8(u16, u16));
      vs = Joined(_mm_unpacklo_epi8(v16, v16), _mm_unpackhi_epi8(v16, v16));
    } else {
      us = _mm256_loadu_si256((const __m256i*)(u + x));
      vs = _mm256_loadu_si256((const __m256i*)(v + x));
    }
    // Unpacking works within each 128-bit lane, and so does packing back, so
    // the pixels come out in their own order.
    __m256i b0, g0, r0, b1, g1, r1;
    Convert16(f, _mm256_unpacklo_epi8(luma, zero), CenteredChroma(us), CenteredChroma(vs), &b0, &g0, &r0);
    Convert16(f, _mm256_unpackhi_epi8(luma, zero), CenteredChroma(_mm256_srli_si256(us, 8)),
              CenteredChroma(_mm256_srli_si256(vs, 8)), &b1, &g1, &r1);
    const __m256i b = _mm256_packus_epi16(b0, b1), g = _mm256_packus_epi16(g0, g1), r = _mm256_packus_epi16(r0, r1);
    StoreBgr32(b, g, r, bgr + 3 * x);
  }
  if (x < width)
    YuvRowToBgr_c(y + x, u + (x >> shiftX), v + (x >> shiftX), width - x, shiftX, k, bgr + 3 * x);
}
