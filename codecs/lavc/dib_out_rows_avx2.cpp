// The 4:2:0-to-rows converter on AVX2: 32 pixels of two rows a step, the
// SSSE3 steps on 16 lanes, the same 16-bit products as the reference.
#include <immintrin.h>

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_out_rows_factors.h"

using namespace dib_out_rows;

namespace {

struct Terms {
  __m256i blue, green, red;
};

// 16 chroma samples of each plane, their 64-bit quarters ordered 0, 2, 1, 3
// so that unpacking within each 128-bit lane doubles them in pixel order.
inline Terms ChromaTerms(const uint8_t* u, const uint8_t* v) {
  const __m128i half = _mm_set1_epi8((char)0x80);
  const __m256i cb =
      _mm256_slli_epi16(_mm256_cvtepi8_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i*)u), half)), 8);
  const __m256i cr =
      _mm256_slli_epi16(_mm256_cvtepi8_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i*)v), half)), 8);
  const __m256i blue = _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(BlueU));
  const __m256i green = _mm256_add_epi16(_mm256_mulhrs_epi16(cb, _mm256_set1_epi16(GreenU)),
                                         _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(GreenV)));
  const __m256i red = _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(RedV));
  return Terms{_mm256_permute4x64_epi64(blue, 0xD8), _mm256_permute4x64_epi64(green, 0xD8),
               _mm256_permute4x64_epi64(red, 0xD8)};
}

// Pixels 0-15 and 16-31 of the step.
inline Terms Low(const Terms& t) {
  return Terms{_mm256_unpacklo_epi16(t.blue, t.blue), _mm256_unpacklo_epi16(t.green, t.green),
               _mm256_unpacklo_epi16(t.red, t.red)};
}
inline Terms High(const Terms& t) {
  return Terms{_mm256_unpackhi_epi16(t.blue, t.blue), _mm256_unpackhi_epi16(t.green, t.green),
               _mm256_unpackhi_epi16(t.red, t.red)};
}

inline __m256i LumaTerms(__m128i bytes) {
  const __m256i scaled = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), 7), _mm256_set1_epi16(16 * 128));
  return _mm256_add_epi16(_mm256_mulhrs_epi16(scaled, _mm256_set1_epi16(LumaGain)), _mm256_set1_epi16(Rounding));
}

// 32 bytes in pixel order: the packing works within lanes, the permute puts
// the quarters back.
inline __m256i Levels(__m256i luma0, __m256i chroma0, __m256i luma1, __m256i chroma1) {
  const __m256i packed = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(luma0, chroma0), 6),
                                             _mm256_srai_epi16(_mm256_adds_epi16(luma1, chroma1), 6));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

inline __m256i Both(const int8_t* places) {
  const __m128i lane = _mm_load_si128((const __m128i*)places);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lane), lane, 1);
}

// Each lane's 16 pixels interleave on their own: the low lane's 48 bytes
// first, then the high lane's.
inline void Store96(__m256i blue, __m256i green, __m256i red, uint8_t* out) {
#pragma GCC unroll 3
  for (int block = 0; block < 3; ++block) {
    const __m256i b = _mm256_shuffle_epi8(blue, Both(Places.places[block][0]));
    const __m256i g = _mm256_shuffle_epi8(green, Both(Places.places[block][1]));
    const __m256i r = _mm256_shuffle_epi8(red, Both(Places.places[block][2]));
    const __m256i pixels = _mm256_or_si256(_mm256_or_si256(b, g), r);
    _mm_storeu_si128((__m128i*)(out + 16 * block), _mm256_castsi256_si128(pixels));
    _mm_storeu_si128((__m128i*)(out + 48 + 16 * block), _mm256_extracti128_si256(pixels, 1));
  }
}

inline void Row32(const uint8_t* luma, const Terms& low, const Terms& high, uint8_t* out) {
  const __m256i y0 = LumaTerms(_mm_loadu_si128((const __m128i*)luma));
  const __m256i y1 = LumaTerms(_mm_loadu_si128((const __m128i*)(luma + 16)));
  Store96(Levels(y0, low.blue, y1, high.blue), Levels(y0, low.green, y1, high.green),
          Levels(y0, low.red, y1, high.red), out);
}

}  // namespace

void YuvRowsToRgb_avx2(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                       int32_t width, uint8_t* top, uint8_t* bottom) {
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const Terms chroma = ChromaTerms(u + x / 2, v + x / 2), low = Low(chroma), high = High(chroma);
    Row32(yBottom + x, low, high, bottom + 3 * x);
    Row32(yTop + x, low, high, top + 3 * x);
  }
  if (x < width)
    YuvRowsToRgb_ssse3(yTop + x, yBottom + x, u + x / 2, v + x / 2, width - x, top + 3 * x, bottom + 3 * x);
}
