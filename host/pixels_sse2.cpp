// The row converter on SSE2: 16 pixels a step in 16-bit lanes, the same
// arithmetic as YuvToBgr, the rest of a row by the reference.
#include "host/pixels_x86.h"

namespace {

using pixels_x86::CenteredChroma;

struct Factors {
  __m128i yOffset, yGain, blueU, greenU, greenV, redV, round;
};

// What chroma adds to each channel, the rounding included: the additions
// wrap in 16 bits, so adding them in this order gives the reference's sums.
struct ChromaTerms {
  __m128i blue, green, red;
};

inline ChromaTerms TermsOf(const Factors& f, __m128i cb, __m128i cr) {
  return {_mm_add_epi16(_mm_mulhi_epi16(cb, f.blueU), f.round),
          _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb, f.greenU), _mm_mulhi_epi16(cr, f.greenV)), f.round),
          _mm_add_epi16(_mm_mulhi_epi16(cr, f.redV), f.round)};
}

// Each term twice, for the two pixels that share a chroma sample.
inline ChromaTerms Doubled(const ChromaTerms& t, bool high) {
  return high ? ChromaTerms{_mm_unpackhi_epi16(t.blue, t.blue), _mm_unpackhi_epi16(t.green, t.green),
                            _mm_unpackhi_epi16(t.red, t.red)}
              : ChromaTerms{_mm_unpacklo_epi16(t.blue, t.blue), _mm_unpacklo_epi16(t.green, t.green),
                            _mm_unpacklo_epi16(t.red, t.red)};
}

// 8 pixels: luma and the chroma terms in, blue, green, red (16-bit) out.
inline void Convert8(const Factors& f, __m128i y, const ChromaTerms& t, __m128i* b, __m128i* g, __m128i* r) {
  const __m128i luma = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(y, 7), f.yOffset), f.yGain);
  *b = _mm_srai_epi16(_mm_add_epi16(luma, t.blue), 5);
  *g = _mm_srai_epi16(_mm_add_epi16(luma, t.green), 5);
  *r = _mm_srai_epi16(_mm_add_epi16(luma, t.red), 5);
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
    ChromaTerms low, high;
    if (shiftX) {
      // Eight chroma samples serve the 16 pixels: the terms are made once
      // per sample and then doubled.
      const ChromaTerms t = TermsOf(f, CenteredChroma(_mm_loadl_epi64((const __m128i*)(u + (x >> 1)))),
                                    CenteredChroma(_mm_loadl_epi64((const __m128i*)(v + (x >> 1)))));
      low = Doubled(t, false);
      high = Doubled(t, true);
    } else {
      const __m128i us = _mm_loadu_si128((const __m128i*)(u + x));
      const __m128i vs = _mm_loadu_si128((const __m128i*)(v + x));
      low = TermsOf(f, CenteredChroma(us), CenteredChroma(vs));
      high = TermsOf(f, CenteredChroma(_mm_srli_si128(us, 8)), CenteredChroma(_mm_srli_si128(vs, 8)));
    }
    __m128i b0, g0, r0, b1, g1, r1;
    Convert8(f, _mm_unpacklo_epi8(luma, zero), low, &b0, &g0, &r0);
    Convert8(f, _mm_unpackhi_epi8(luma, zero), high, &b1, &g1, &r1);
    pixels_x86::StoreBgr(_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1), bgr + 3 * x);
  }
  if (x < width)
    YuvRowToBgr_c(y + x, u + (x >> shiftX), v + (x >> shiftX), width - x, shiftX, k, bgr + 3 * x);
}
