// The row converter on AVX-512 with byte permutes: 64 pixels a step, the
// AVX2 steps' arithmetic on registers twice as wide, and the packed BGR
// made by two permutes per 64 output bytes (blue and green from one pair of
// registers, red merged in) instead of shuffles and ORs per lane. The rest
// of a row goes to the AVX2 steps.
//
// GCC 12 warns inside its own unmasked AVX-512 intrinsics, whose unused
// source operand it leaves undefined on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>

#include "host/pixels.h"

namespace {

struct Factors {
  __m512i yOffset, yGain, blueU, greenU, greenV, redV, round;
};

struct ChromaTerms {
  __m512i blue, green, red;
};

// (C - 128) << 8 in 16-bit lanes from the low 8 bytes of each 128-bit lane.
inline __m512i CenteredChroma(__m512i bytes) {
  return _mm512_xor_si512(_mm512_unpacklo_epi8(_mm512_setzero_si512(), bytes), _mm512_set1_epi16((short)0x8000));
}

// The additions wrap in 16 bits in the reference's order.
inline ChromaTerms TermsOf(const Factors& f, __m512i cb, __m512i cr) {
  return {_mm512_add_epi16(_mm512_mulhi_epi16(cb, f.blueU), f.round),
          _mm512_add_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(cb, f.greenU), _mm512_mulhi_epi16(cr, f.greenV)),
                           f.round),
          _mm512_add_epi16(_mm512_mulhi_epi16(cr, f.redV), f.round)};
}

inline ChromaTerms Doubled(const ChromaTerms& t, bool high) {
  return high ? ChromaTerms{_mm512_unpackhi_epi16(t.blue, t.blue), _mm512_unpackhi_epi16(t.green, t.green),
                            _mm512_unpackhi_epi16(t.red, t.red)}
              : ChromaTerms{_mm512_unpacklo_epi16(t.blue, t.blue), _mm512_unpacklo_epi16(t.green, t.green),
                            _mm512_unpacklo_epi16(t.red, t.red)};
}

inline void Convert32(const Factors& f, __m512i y, const ChromaTerms& t, __m512i* b, __m512i* g, __m512i* r) {
  const __m512i luma = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(y, 7), f.yOffset), f.yGain);
  *b = _mm512_srai_epi16(_mm512_add_epi16(luma, t.blue), 5);
  *g = _mm512_srai_epi16(_mm512_add_epi16(luma, t.green), 5);
  *r = _mm512_srai_epi16(_mm512_add_epi16(luma, t.red), 5);
}

// For each 64 bytes of packed output, where each byte comes from: blue
// (0-63) or green (64-127) in the first permute, red in the second, whose
// bytes the mask picks.
struct Places {
  __m512i blueGreen[3], red[3];
  __mmask64 redBytes[3];
};

const Places& PlacesOnce() {
  static const Places made = [] {
    Places p;
    for (int part = 0; part < 3; ++part) {
      alignas(64) int8_t blueGreen[64], red[64];
      uint64_t redMask = 0;
      for (int i = 0; i < 64; ++i) {
        const int at = 64 * part + i, pixel = at / 3, channel = at % 3;
        blueGreen[i] = (int8_t)(channel == 1 ? 64 + pixel : pixel);
        red[i] = (int8_t)pixel;
        if (channel == 2) redMask |= 1ull << i;
      }
      p.blueGreen[part] = _mm512_load_si512(blueGreen);
      p.red[part] = _mm512_load_si512(red);
      p.redBytes[part] = redMask;
    }
    return p;
  }();
  return made;
}

}  // namespace

namespace {

template <bool Streamed>
void Rows(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX, const YuvCoefficients* k,
          uint8_t* bgr) {
  const Factors f = {_mm512_set1_epi16((short)(k->yOffset << 7)), _mm512_set1_epi16(k->yGain),
                     _mm512_set1_epi16(k->blueU), _mm512_set1_epi16(k->greenU),
                     _mm512_set1_epi16(k->greenV), _mm512_set1_epi16(k->redV),
                     _mm512_set1_epi16(16)};
  const __m512i zero = _mm512_setzero_si512();
  const Places& places = PlacesOnce();
  int32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m512i luma = _mm512_loadu_si512(y + x);
    ChromaTerms low, high;
    if (shiftX) {
      // 32 chroma samples for 64 pixels, each 128-bit lane's 8 for the lane's 16.
      const __m512i centre = _mm512_set1_epi16((short)0x8000);
      const __m512i us = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(u + (x >> 1))));
      const __m512i vs = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(v + (x >> 1))));
      const ChromaTerms t = TermsOf(f, _mm512_xor_si512(_mm512_slli_epi16(us, 8), centre),
                                    _mm512_xor_si512(_mm512_slli_epi16(vs, 8), centre));
      low = Doubled(t, false);
      high = Doubled(t, true);
    } else {
      const __m512i us = _mm512_loadu_si512(u + x);
      const __m512i vs = _mm512_loadu_si512(v + x);
      low = TermsOf(f, CenteredChroma(us), CenteredChroma(vs));
      high = TermsOf(f, CenteredChroma(_mm512_bsrli_epi128(us, 8)), CenteredChroma(_mm512_bsrli_epi128(vs, 8)));
    }
    // Unpacking and packing both stay within 128-bit lanes, so the pixels
    // come out in their own order.
    __m512i b0, g0, r0, b1, g1, r1;
    Convert32(f, _mm512_unpacklo_epi8(luma, zero), low, &b0, &g0, &r0);
    Convert32(f, _mm512_unpackhi_epi8(luma, zero), high, &b1, &g1, &r1);
    const __m512i b = _mm512_packus_epi16(b0, b1), g = _mm512_packus_epi16(g0, g1), r = _mm512_packus_epi16(r0, r1);
    uint8_t* out = bgr + 3 * x;
    for (int part = 0; part < 3; ++part) {
      const __m512i blueGreen = _mm512_permutex2var_epi8(b, places.blueGreen[part], g);
      const __m512i pixels = _mm512_mask_permutexvar_epi8(blueGreen, places.redBytes[part], places.red[part], r);
      if (Streamed && ((uintptr_t)(out + 64 * part) & 63) == 0)
        _mm512_stream_si512((__m512i*)(out + 64 * part), pixels);
      else
        _mm512_storeu_si512(out + 64 * part, pixels);
    }
  }
  if (x < width) YuvRowToBgr_avx2(y + x, u + (x >> shiftX), v + (x >> shiftX), width - x, shiftX, k, bgr + 3 * x);
  // The row is another thread's to read once the caller hands it over, and
  // streaming stores are not ordered with the stores of that hand-over.
  if (Streamed) _mm_sfence();
}

}  // namespace

void YuvRowToBgr_avx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                        const YuvCoefficients* k, uint8_t* bgr) {
  Rows<false>(y, u, v, width, shiftX, k, bgr);
}

void YuvRowToBgrStreamed_avx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                                const YuvCoefficients* k, uint8_t* bgr) {
  Rows<true>(y, u, v, width, shiftX, k, bgr);
}
