// The row converter on SSE2: 16 pixels a step in 16-bit lanes, the same
// arithmetic as YuvToBgr, the rest of a row by the reference.
#include "host/pixels_x86.h"

namespace {

using pixels_x86::CenteredChroma;

struct Factors {
  __m128i yOffset, yGain, blueU, greenU, greenV, redV, round;
};

// 8 pixels: luma and centred chroma in, blue, green, red (16-bit) out.
inline void Convert8(const Factors& f, __m128i y, __m128i cb, __m128i cr, __m128i* b, __m128i* g, __m128i* r) {
  const __m128i luma = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(y, 7), f.yOffset), f.yGain);
  *b = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(luma, _mm_mulhi_epi16(cb, f.blueU)), f.round), 5);
  *g = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(luma, _mm_add_epi16(_mm_mulhi_epi16(cb, f.greenU), _mm_mulhi_epi16(cr, f.greenV))),
                    f.round),
      5);
  *r = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(luma, _mm_mulhi_epi16(cr, f.redV)), f.round), 5);
}

}  // namespace

void YuvRowToBgr_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                      const YuvCoefficients* k, uint8_t* bgr) {
  const Factors f = {_mm_set1_epi16((short)(k->yOffset << 7)), _mm_set1_epi16(k->yGain),
                     _mm_set1_epi16(k->blueU), _mm_set1_epi16(k->greenU),
                     _mm_set1_epi16(k->greenV), _mm_set1_epi16(k->redV),
                     _mm_set1_epi16(16)};
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128((const __m128i*)(y + x));
    __m128i us, vs;
    if (shiftX) {
      const __m128i u8 = _mm_loadl_epi64((const __m128i*)(u + (x >> 1)));
      const __m128i v8 = _mm_loadl_epi64((const __m128i*)(v + (x >> 1)));
      us = _mm_unpacklo_epi8(u8, u8);
      vs = _mm_unpacklo_epi8(v8, v8);
    } else {
      us = _mm_loadu_si128((const __m128i*)(u + x));
      vs = _mm_loadu_si128((const __m128i*)(v + x));
    }
    __m128i b0, g0, r0, b1, g1, r1;
    Convert8(f, _mm_unpacklo_epi8(luma, zero), CenteredChroma(us), CenteredChroma(vs), &b0, &g0, &r0);
    Convert8(f, _mm_unpackhi_epi8(luma, zero), CenteredChroma(_mm_srli_si128(us, 8)),
             CenteredChroma(_mm_srli_si128(vs, 8)), &b1, &g1, &r1);
    pixels_x86::StoreBgr(_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1), bgr + 3 * x);
  }
  if (x < width)
    YuvRowToBgr_c(y + x, u + (x >> shiftX), v + (x >> shiftX), width - x, shiftX, k, bgr + 3 * x);
}
