// The 4:2:0-to-rows converter on SSSE3: 16 pixels of two rows a step, the
// same 16-bit products as the reference (pmulhrsw rounds them as it does).
#include <tmmintrin.h>

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_out_rows_factors.h"

using namespace dib_out_rows;

namespace {

// Chroma terms in 1/64 of a level, one 16-bit lane a chroma sample.
struct Terms {
  __m128i blue, green, red;
};

// 8 chroma samples of each plane.
inline Terms ChromaTerms(const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi8((char)0x80);
  // (C - 128) * 256: the sample, less 128 as a signed byte, in the high byte.
  const __m128i cb = _mm_unpacklo_epi8(zero, _mm_xor_si128(_mm_loadl_epi64((const __m128i*)u), half));
  const __m128i cr = _mm_unpacklo_epi8(zero, _mm_xor_si128(_mm_loadl_epi64((const __m128i*)v), half));
  return Terms{_mm_mulhrs_epi16(cb, _mm_set1_epi16(BlueU)),
               _mm_add_epi16(_mm_mulhrs_epi16(cb, _mm_set1_epi16(GreenU)), _mm_mulhrs_epi16(cr, _mm_set1_epi16(GreenV))),
               _mm_mulhrs_epi16(cr, _mm_set1_epi16(RedV))};
}

// Each lane twice: the first 4 samples' terms for pixels 0-7, the last 4's for 8-15.
inline Terms Low(const Terms& t) {
  return Terms{_mm_unpacklo_epi16(t.blue, t.blue), _mm_unpacklo_epi16(t.green, t.green),
               _mm_unpacklo_epi16(t.red, t.red)};
}
inline Terms High(const Terms& t) {
  return Terms{_mm_unpackhi_epi16(t.blue, t.blue), _mm_unpackhi_epi16(t.green, t.green),
               _mm_unpackhi_epi16(t.red, t.red)};
}

// 8 luma samples (16-bit) in 1/64 of a level, with the rounding.
inline __m128i LumaTerms(__m128i luma) {
  const __m128i scaled = _mm_sub_epi16(_mm_slli_epi16(luma, 7), _mm_set1_epi16(16 * 128));
  return _mm_add_epi16(_mm_mulhrs_epi16(scaled, _mm_set1_epi16(LumaGain)), _mm_set1_epi16(Rounding));
}

// Sums past 32767 saturate; they stand for levels above 255 either way.
inline __m128i Levels(__m128i luma0, __m128i chroma0, __m128i luma1, __m128i chroma1) {
  return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(luma0, chroma0), 6),
                          _mm_srai_epi16(_mm_adds_epi16(luma1, chroma1), 6));
}

inline void Store48(__m128i blue, __m128i green, __m128i red, uint8_t* out) {
#pragma GCC unroll 3
  for (int block = 0; block < 3; ++block) {
    const __m128i b = _mm_shuffle_epi8(blue, _mm_load_si128((const __m128i*)Places.places[block][0]));
    const __m128i g = _mm_shuffle_epi8(green, _mm_load_si128((const __m128i*)Places.places[block][1]));
    const __m128i r = _mm_shuffle_epi8(red, _mm_load_si128((const __m128i*)Places.places[block][2]));
    _mm_storeu_si128((__m128i*)(out + 16 * block), _mm_or_si128(_mm_or_si128(b, g), r));
  }
}

inline void Row16(const uint8_t* luma, const Terms& low, const Terms& high, uint8_t* out) {
  const __m128i bytes = _mm_loadu_si128((const __m128i*)luma), zero = _mm_setzero_si128();
  const __m128i y0 = LumaTerms(_mm_unpacklo_epi8(bytes, zero)), y1 = LumaTerms(_mm_unpackhi_epi8(bytes, zero));
  Store48(Levels(y0, low.blue, y1, high.blue), Levels(y0, low.green, y1, high.green),
          Levels(y0, low.red, y1, high.red), out);
}

}  // namespace

void YuvRowsToRgb_ssse3(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                        int32_t width, uint8_t* top, uint8_t* bottom) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Terms chroma = ChromaTerms(u + x / 2, v + x / 2), low = Low(chroma), high = High(chroma);
    Row16(yBottom + x, low, high, bottom + 3 * x);
    Row16(yTop + x, low, high, top + 3 * x);
  }
  if (x < width) YuvRowsToRgb_c(yTop + x, yBottom + x, u + x / 2, v + x / 2, width - x, top + 3 * x, bottom + 3 * x);
}
