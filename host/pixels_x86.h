// Pieces the x86 row converters share; each file including this is built
// with its own instruction-set flags.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "host/pixels.h"

namespace pixels_x86 {

// (C - 128) << 8 as signed 16-bit lanes, from 8 bytes in the low half.
inline __m128i CenteredChroma(__m128i bytes) {
  return _mm_xor_si128(_mm_unpacklo_epi8(_mm_setzero_si128(), bytes), _mm_set1_epi16((short)0x8000));
}

// 4 pixels of blue, green, red, 0 in 32-bit lanes into their 12 packed bytes
// at the bottom of the register (the top 4 bytes 0).
inline __m128i PackedPixels(__m128i pixels) {
  const __m128i lowDwords = _mm_set_epi32(0, -1, 0, -1);
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(pixels, lowDwords), _mm_srli_epi64(_mm_andnot_si128(lowDwords, pixels), 8));
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  return _mm_or_si128(_mm_and_si128(pairs, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, pairs), 2));
}

// 16 pixels of blue, green and red bytes as 48 bytes of packed BGR.
inline void StoreBgr(__m128i b, __m128i g, __m128i r, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
  const __m128i rLow = _mm_unpacklo_epi8(r, zero), rHigh = _mm_unpackhi_epi8(r, zero);
  const __m128i q0 = PackedPixels(_mm_unpacklo_epi16(bgLow, rLow));
  const __m128i q1 = PackedPixels(_mm_unpackhi_epi16(bgLow, rLow));
  const __m128i q2 = PackedPixels(_mm_unpacklo_epi16(bgHigh, rHigh));
  const __m128i q3 = PackedPixels(_mm_unpackhi_epi16(bgHigh, rHigh));
  _mm_storeu_si128((__m128i*)out, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
  _mm_storeu_si128((__m128i*)(out + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
  _mm_storeu_si128((__m128i*)(out + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

}  // namespace pixels_x86
