// The 4:2:0-to-rows converter on AVX-512: 64 pixels of two rows a step, the
// same 16-bit products as the reference.
//
// The sums are packed to bytes in the lane order the packing leaves
// (pixels 0-7 and 32-39 in the first 128-bit lane, and so on), and the byte
// permutes that interleave blue, green and red read them from there, so no
// step puts them back in pixel order. Two permutes make each 64 bytes of
// output: one takes blue and green, a masked one adds red. The AVX2 steps
// take the last 1 to 63 pixels.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_out_rows_factors.h"

using namespace dib_out_rows;

namespace {

// Where the packed sums hold pixel n of the step's 64.
constexpr int PackedPlace(int n) { return n < 32 ? 16 * (n / 8) + n % 8 : 16 * ((n - 32) / 8) + 8 + (n - 32) % 8; }

struct Tables {
  alignas(64) int8_t blueGreen[3][64];  // a blue byte's place, or 64 + a green byte's
  alignas(64) int8_t red[3][64];
  alignas(64) int16_t doubled[2][32];   // each chroma term for its two pixels: pixels 0-31, 32-63
  unsigned long long redBytes[3];       // the bytes of each 64 that are red
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int block = 0; block < 3; ++block) {
    t.redBytes[block] = 0;
    for (int i = 0; i < 64; ++i) {
      const int byte = 64 * block + i, pixel = byte / 3, channel = byte % 3;
      const int place = PackedPlace(pixel);
      t.blueGreen[block][i] = (int8_t)(channel == 1 ? 64 + place : place);
      t.red[block][i] = (int8_t)place;
      if (channel == 2) t.redBytes[block] |= 1ull << i;
    }
  }
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i < 32; ++i) t.doubled[half][i] = (int16_t)(16 * half + i / 2);
  return t;
}

constexpr Tables Made = MakeTables();

struct Terms {
  __m512i blue, green, red;
};

inline Terms ChromaTerms(const uint8_t* u, const uint8_t* v) {
  const __m256i half = _mm256_set1_epi8((char)0x80);
  const __m512i cb =
      _mm512_slli_epi16(_mm512_cvtepi8_epi16(_mm256_xor_si256(_mm256_loadu_si256((const __m256i*)u), half)), 8);
  const __m512i cr =
      _mm512_slli_epi16(_mm512_cvtepi8_epi16(_mm256_xor_si256(_mm256_loadu_si256((const __m256i*)v), half)), 8);
  const __m512i green = _mm512_add_epi16(_mm512_mulhrs_epi16(cb, _mm512_set1_epi16(GreenU)),
                                         _mm512_mulhrs_epi16(cr, _mm512_set1_epi16(GreenV)));
  return Terms{_mm512_mulhrs_epi16(cb, _mm512_set1_epi16(BlueU)), green,
               _mm512_mulhrs_epi16(cr, _mm512_set1_epi16(RedV))};
}

inline Terms Doubled(const Terms& t, int half) {
  const __m512i places = _mm512_load_si512(Made.doubled[half]);
  return Terms{_mm512_permutexvar_epi16(places, t.blue), _mm512_permutexvar_epi16(places, t.green),
               _mm512_permutexvar_epi16(places, t.red)};
}

inline __m512i LumaTerms(const uint8_t* luma) {
  const __m512i scaled = _mm512_sub_epi16(
      _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)luma)), 7), _mm512_set1_epi16(16 * 128));
  return _mm512_add_epi16(_mm512_mulhrs_epi16(scaled, _mm512_set1_epi16(LumaGain)), _mm512_set1_epi16(Rounding));
}

inline __m512i Levels(__m512i luma0, __m512i chroma0, __m512i luma1, __m512i chroma1) {
  return _mm512_packus_epi16(_mm512_srai_epi16(_mm512_adds_epi16(luma0, chroma0), 6),
                             _mm512_srai_epi16(_mm512_adds_epi16(luma1, chroma1), 6));
}

inline void Row64(const uint8_t* luma, const Terms& low, const Terms& high, uint8_t* out) {
  const __m512i y0 = LumaTerms(luma), y1 = LumaTerms(luma + 32);
  const __m512i blue = Levels(y0, low.blue, y1, high.blue), green = Levels(y0, low.green, y1, high.green),
                red = Levels(y0, low.red, y1, high.red);
#pragma GCC unroll 3
  for (int block = 0; block < 3; ++block) {
    const __m512i blueGreen =
        _mm512_permutex2var_epi8(blue, _mm512_load_si512(Made.blueGreen[block]), green);
    const __m512i pixels =
        _mm512_mask_permutexvar_epi8(blueGreen, Made.redBytes[block], _mm512_load_si512(Made.red[block]), red);
    _mm512_storeu_si512(out + 64 * block, pixels);
  }
}

}  // namespace

void YuvRowsToRgb_avx512(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t* top, uint8_t* bottom) {
  int32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    const Terms chroma = ChromaTerms(u + x / 2, v + x / 2), low = Doubled(chroma, 0), high = Doubled(chroma, 1);
    Row64(yBottom + x, low, high, bottom + 3 * x);
    Row64(yTop + x, low, high, top + 3 * x);
  }
  if (x < width)
    YuvRowsToRgb_avx2(yTop + x, yBottom + x, u + x / 2, v + x / 2, width - x, top + 3 * x, bottom + 3 * x);
}
