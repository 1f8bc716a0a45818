// The row converter on AVX2: 32 pixels a step, the same arithmetic as
// YuvToBgr, the rest of a row by the reference.
#include <immintrin.h>

#include <cstdint>

#include "host/pixels_x86.h"

namespace {

struct Factors {
  __m256i yOffset, yGain, blueU, greenU, greenV, redV, round;
};

// (C - 128) << 8 in 16-bit lanes from the low 8 bytes of each 128-bit lane.
inline __m256i CenteredChroma(__m256i bytes) {
  return _mm256_xor_si256(_mm256_unpacklo_epi8(_mm256_setzero_si256(), bytes), _mm256_set1_epi16((short)0x8000));
}

// What chroma adds to each channel, the rounding included: the additions
// wrap in 16 bits, so adding them in this order gives the reference's sums.
struct ChromaTerms {
  __m256i blue, green, red;
};

inline ChromaTerms TermsOf(const Factors& f, __m256i cb, __m256i cr) {
  return {_mm256_add_epi16(_mm256_mulhi_epi16(cb, f.blueU), f.round),
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb, f.greenU), _mm256_mulhi_epi16(cr, f.greenV)),
                           f.round),
          _mm256_add_epi16(_mm256_mulhi_epi16(cr, f.redV), f.round)};
}

// Each term twice, for the two pixels that share a chroma sample; low and
// high as the luma unpacks.
inline ChromaTerms Doubled(const ChromaTerms& t, bool high) {
  return high ? ChromaTerms{_mm256_unpackhi_epi16(t.blue, t.blue), _mm256_unpackhi_epi16(t.green, t.green),
                            _mm256_unpackhi_epi16(t.red, t.red)}
              : ChromaTerms{_mm256_unpacklo_epi16(t.blue, t.blue), _mm256_unpacklo_epi16(t.green, t.green),
                            _mm256_unpacklo_epi16(t.red, t.red)};
}

inline void Convert16(const Factors& f, __m256i y, const ChromaTerms& t, __m256i* b, __m256i* g, __m256i* r) {
  const __m256i luma = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y, 7), f.yOffset), f.yGain);
  *b = _mm256_srai_epi16(_mm256_add_epi16(luma, t.blue), 5);
  *g = _mm256_srai_epi16(_mm256_add_epi16(luma, t.green), 5);
  *r = _mm256_srai_epi16(_mm256_add_epi16(luma, t.red), 5);
}

// Where each byte of a lane's 48 bytes of packed BGR comes from: for each
// third of them, the places in the blue, green and red registers (-1: none).
struct Places {
  __m256i third[3][3];
};

Places BgrPlaces() {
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
  Places p;
  for (int third = 0; third < 3; ++third)
    for (int channel = 0; channel < 3; ++channel)
      p.third[third][channel] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)places[third][channel]));
  return p;
}

// 16 pixels in each lane of blue, green and red into packed BGR; the places
// are made once per row, not once per step.
template <bool Streamed>
inline void Store32(uint8_t* out, __m256i bytes) {
  if (Streamed && ((uintptr_t)out & 31) == 0)
    _mm256_stream_si256((__m256i*)out, bytes);
  else
    _mm256_storeu_si256((__m256i*)out, bytes);
}

template <bool Streamed>
inline void StoreBgr32(const Places& p, __m256i b, __m256i g, __m256i r, uint8_t* out) {
  const __m256i packed[3] = {
      _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, p.third[0][0]), _mm256_shuffle_epi8(g, p.third[0][1])),
                      _mm256_shuffle_epi8(r, p.third[0][2])),
      _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, p.third[1][0]), _mm256_shuffle_epi8(g, p.third[1][1])),
                      _mm256_shuffle_epi8(r, p.third[1][2])),
      _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, p.third[2][0]), _mm256_shuffle_epi8(g, p.third[2][1])),
                      _mm256_shuffle_epi8(r, p.third[2][2])),
  };
  // Low lanes make the first 48 bytes, high lanes the next 48: two full
  // 32-byte stores and one of 32 built from the halves between.
  Store32<Streamed>(out, _mm256_permute2x128_si256(packed[0], packed[1], 0x20));
  Store32<Streamed>(out + 32, _mm256_permute2x128_si256(packed[2], packed[0], 0x30));
  Store32<Streamed>(out + 64, _mm256_permute2x128_si256(packed[1], packed[2], 0x31));
}

template <bool Streamed>
void Rows(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX, const YuvCoefficients* k,
          uint8_t* bgr) {
  const Factors f = {_mm256_set1_epi16((short)(k->yOffset << 7)), _mm256_set1_epi16(k->yGain),
                     _mm256_set1_epi16(k->blueU), _mm256_set1_epi16(k->greenU),
                     _mm256_set1_epi16(k->greenV), _mm256_set1_epi16(k->redV),
                     _mm256_set1_epi16(16)};
  const __m256i zero = _mm256_setzero_si256();
  const Places places = BgrPlaces();
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i luma = _mm256_loadu_si256((const __m256i*)(y + x));
    ChromaTerms low, high;
    if (shiftX) {
      // Sixteen chroma samples serve the 32 pixels: the terms are made once
      // per sample and then doubled.
      const __m256i centre = _mm256_set1_epi16((short)0x8000);
      const __m256i us = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(u + (x >> 1))));
      const __m256i vs = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(v + (x >> 1))));
      const ChromaTerms t = TermsOf(f, _mm256_xor_si256(_mm256_slli_epi16(us, 8), centre),
                                    _mm256_xor_si256(_mm256_slli_epi16(vs, 8), centre));
      low = Doubled(t, false);
      high = Doubled(t, true);
    } else {
      const __m256i us = _mm256_loadu_si256((const __m256i*)(u + x));
      const __m256i vs = _mm256_loadu_si256((const __m256i*)(v + x));
      low = TermsOf(f, CenteredChroma(us), CenteredChroma(vs));
      high = TermsOf(f, CenteredChroma(_mm256_srli_si256(us, 8)), CenteredChroma(_mm256_srli_si256(vs, 8)));
    }
    // Unpacking works within each 128-bit lane, and so does packing back, so
    // the pixels come out in their own order.
    __m256i b0, g0, r0, b1, g1, r1;
    Convert16(f, _mm256_unpacklo_epi8(luma, zero), low, &b0, &g0, &r0);
    Convert16(f, _mm256_unpackhi_epi8(luma, zero), high, &b1, &g1, &r1);
    const __m256i b = _mm256_packus_epi16(b0, b1), g = _mm256_packus_epi16(g0, g1), r = _mm256_packus_epi16(r0, r1);
    StoreBgr32<Streamed>(places, b, g, r, bgr + 3 * x);
  }
  if (x < width)
    YuvRowToBgr_c(y + x, u + (x >> shiftX), v + (x >> shiftX), width - x, shiftX, k, bgr + 3 * x);
  // As on AVX-512: streaming stores are not ordered with the hand-over's.
  if (Streamed) _mm_sfence();
}

}  // namespace

void YuvRowToBgr_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                      const YuvCoefficients* k, uint8_t* bgr) {
  Rows<false>(y, u, v, width, shiftX, k, bgr);
}

void YuvRowToBgrStreamed_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                              const YuvCoefficients* k, uint8_t* bgr) {
  Rows<true>(y, u, v, width, shiftX, k, bgr);
}
