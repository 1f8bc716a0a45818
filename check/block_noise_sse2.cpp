// SSE2 variants of both engines, the baseline of the 32-bit build. Blocks whose
// bytes all stay within the engine's quiet limit are passed over after a
// byte-distance pass that runs near the speed of a plain compare; the others
// are counted exactly. The exact count is the costly part here: without a
// byte shuffle, the four pixels of a 12-byte group are spread to one 32-bit
// lane each by byte shifts and unpacks, several instructions for what one
// shuffle does with AVX2. A block row (24 bytes) is read as bytes 0..15 and
// 8..23, so nothing past the row's 24 bytes is loaded.
#include <emmintrin.h>

#include "check/block_noise.h"
#include "check/block_scan_sse2.h"

namespace {

// The two four-pixel groups of a block row, each with its pixels at byte 0, 3,
// 6 and 9.
struct BlockRowGroups {
  __m128i first;
  __m128i second;
};

inline BlockRowGroups LoadBlockRow(const unsigned char* row) {
  BlockRowGroups groups;
  groups.first = _mm_loadu_si128((const __m128i*)row);
  groups.second = _mm_srli_si128(_mm_loadu_si128((const __m128i*)(row + 8)), 4);
  return groups;
}

// 16-bit lanes (b, g, r, next) of pixels 0 and 1 in `low`, 2 and 3 in `high`.
struct WidePixels {
  __m128i low;
  __m128i high;
};

inline WidePixels Widen(__m128i group) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pixels01 = _mm_unpacklo_epi32(group, _mm_srli_si128(group, 3));
  const __m128i pixels23 = _mm_unpacklo_epi32(_mm_srli_si128(group, 6), _mm_srli_si128(group, 9));
  WidePixels wide;
  wide.low = _mm_unpacklo_epi8(pixels01, zero);
  wide.high = _mm_unpacklo_epi8(pixels23, zero);
  return wide;
}

// ---- MMX engine ----

struct MmxEngine {
  __m128i above;   // 16 t - 16, t the threshold's low byte
  __m128i except;  // 16 t - 8
  int threshold;

  explicit MmxEngine(int limit)
      : above(_mm_set1_epi16((short)(16 * (limit & 0xFF) - 16))),
        except(_mm_set1_epi16((short)(16 * (limit & 0xFF) - 8))),
        threshold(limit) {}

  // (29b + 150g) >> 4 and (77r) >> 4 of each of four pixels, 16-bit lanes.
  static inline __m128i Measure(__m128i group) {
    const __m128i weights = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
    const WidePixels wide = Widen(group);
    const __m128i low = _mm_srli_epi32(_mm_madd_epi16(wide.low, weights), 4);
    const __m128i high = _mm_srli_epi32(_mm_madd_epi16(wide.high, weights), 4);
    return _mm_packs_epi32(low, high);
  }

  // vs - vd of the eight pixels of one row, 16-bit lanes in pixel order.
  static inline __m128i Difference(const unsigned char* source, const unsigned char* decoded) {
    const __m128i ones = _mm_set1_epi16(1);
    const BlockRowGroups s = LoadBlockRow(source), d = LoadBlockRow(decoded);
    const __m128i first = _mm_madd_epi16(_mm_sub_epi16(Measure(s.first), Measure(d.first)), ones);
    const __m128i second = _mm_madd_epi16(_mm_sub_epi16(Measure(s.second), Measure(d.second)), ones);
    return _mm_packs_epi32(first, second);
  }

  // -1 where q = (|d| >> 4) + ((|d| & 7) != 0) >= t, the threshold byte:
  // exactly when |d| > 16 t - 16 and |d| != 16 t - 8 (for t = 0 always).
  inline __m128i Counts(__m128i difference) const {
    const __m128i magnitude = _mm_max_epi16(difference, _mm_sub_epi16(_mm_setzero_si128(), difference));
    return _mm_andnot_si128(_mm_cmpeq_epi16(magnitude, except), _mm_cmpgt_epi16(magnitude, above));
  }

  template <bool Clipped>
  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                   int rows) const {
    return CountRows<Clipped>(source, decoded, rowBytes, columns, rows,
                              [this](const unsigned char* sourceRow, const unsigned char* decodedRow) {
                                return Counts(Difference(sourceRow, decodedRow));
                              });
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return (int)CountNoisyPixelsMmxClipped(source, decoded, rowBytes, columns, rows, threshold) >= pixelCount;
  }
};

// ---- plain engine ----

struct PlainEngine {
  __m128i limitLess1;  // yDifference held to 0..256, minus 1
  int yDifference;

  explicit PlainEngine(int difference)
      : limitLess1(_mm_set1_epi16((short)((difference < 0 ? 0 : difference > 256 ? 256 : difference) - 1))),
        yDifference(difference) {}

  // (299 R + 587 G + 114 B) >> 3 of each of four pixels, 32-bit lanes.
  static inline __m128i SumEighths(__m128i group) {
    const __m128i weights = _mm_setr_epi16(114, 587, 299, 0, 114, 587, 299, 0);
    const WidePixels wide = Widen(group);
    const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(wide.low, weights));    // bg0 r0 bg1 r1
    const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(wide.high, weights));  // bg2 r2 bg3 r3
    const __m128i blueGreen = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i red = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srli_epi32(_mm_add_epi32(blueGreen, red), kLumaPreShift);
  }

  // Luma of the eight pixels of one row; the sums' eighths (<= 31875) fit 16 bits.
  static inline __m128i Luma(const unsigned char* row) {
    const BlockRowGroups groups = LoadBlockRow(row);
    const __m128i eighths = _mm_packs_epi32(SumEighths(groups.first), SumEighths(groups.second));
    return _mm_srli_epi16(_mm_mulhi_epu16(eighths, _mm_set1_epi16((short)kLumaMultiplier)), kLumaPostShift - 16);
  }

  template <bool Clipped>
  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                   int rows) const {
    return CountRows<Clipped>(source, decoded, rowBytes, columns, rows,
                              [this](const unsigned char* sourceRow, const unsigned char* decodedRow) {
                                const __m128i difference = _mm_sub_epi16(Luma(sourceRow), Luma(decodedRow));
                                const __m128i magnitude =
                                    _mm_max_epi16(difference, _mm_sub_epi16(_mm_setzero_si128(), difference));
                                return _mm_cmpgt_epi16(magnitude, limitLess1);
                              });
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return IsNoisyClippedBlock(source, decoded, rowBytes, 3, columns, rows, yDifference, pixelCount);
  }
};

}  // namespace

int CheckBlockNoiseMmx_sse2(const unsigned char* source, const unsigned char* decoded,
                            const BITMAPINFOHEADER* format, int yDifference, int pixelCount) {
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, MmxQuietByteLimit(yDifference), MmxEngine(yDifference));
}

int CheckBlockNoise_sse2(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                         int yDifference, int pixelCount) {
  if (format->biBitCount != 24) return CheckBlockNoise_c(source, decoded, format, yDifference, pixelCount);
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, PlainQuietByteLimit(yDifference), PlainEngine(yDifference));
}
