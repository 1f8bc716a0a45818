// SSSE3 variants of both engines: the SSE2 variants' scan with the AVX2
// variants' arithmetic on 128 bits. A block row (24 bytes) is read as bytes
// 0..15 and 8..23, pixels 0..3 at bytes 0..11 of the first and 4..7 at bytes
// 4..15 of the second, and one byte shuffle a half spreads its four pixels to
// a 32-bit lane each, where SSE2 needs shifts and unpacks for that. Nothing
// past the row's 24 bytes is loaded.
#include <tmmintrin.h>

#include "check/block_noise.h"
#include "check/block_scan_sse2.h"

namespace {

inline __m128i LoadFirstHalf(const unsigned char* row) { return _mm_loadu_si128((const __m128i*)row); }
inline __m128i LoadSecondHalf(const unsigned char* row) { return _mm_loadu_si128((const __m128i*)(row + 8)); }

// ---- MMX engine ----

struct MmxEngine {
  __m128i gatherFirst;   // pixel k -> bytes (b, g, r, zero) of 32-bit lane k
  __m128i gatherSecond;  // the same from bytes 4..15
  __m128i weights;       // 29, 150, 77, 0 as unsigned bytes
  __m128i bias;          // 0x80 in every byte
  __m128i above;         // 16 t - 16, t the threshold's low byte
  __m128i except;        // 16 t - 8
  int threshold;

  explicit MmxEngine(int limit)
      : gatherFirst(_mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128)),
        gatherSecond(_mm_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128)),
        weights(_mm_set1_epi32(29 | 150 << 8 | 77 << 16)),
        bias(_mm_set1_epi8(-128)),
        above(_mm_set1_epi16((short)(16 * (limit & 0xFF) - 16))),
        except(_mm_set1_epi16((short)(16 * (limit & 0xFF) - 8))),
        threshold(limit) {}

  // The two shifted partial sums of four pixels, less a constant that cancels
  // between the frames (the bytes biased to signed, as in the AVX2 variant).
  inline __m128i Measure(__m128i half, __m128i gather) const {
    const __m128i pixels = _mm_xor_si128(_mm_shuffle_epi8(half, gather), bias);
    return _mm_srai_epi16(_mm_maddubs_epi16(weights, pixels), 4);
  }

  // vs - vd of the eight pixels of one row, 16-bit lanes in pixel order.
  inline __m128i Difference(const unsigned char* source, const unsigned char* decoded) const {
    const __m128i first =
        _mm_sub_epi16(Measure(LoadFirstHalf(source), gatherFirst), Measure(LoadFirstHalf(decoded), gatherFirst));
    const __m128i second = _mm_sub_epi16(Measure(LoadSecondHalf(source), gatherSecond),
                                         Measure(LoadSecondHalf(decoded), gatherSecond));
    return _mm_hadd_epi16(first, second);
  }

  // -1 where the rounded difference reaches the threshold byte: |d| > 16 t - 16
  // and |d| != 16 t - 8.
  inline __m128i Counts(__m128i difference) const {
    const __m128i magnitude = _mm_abs_epi16(difference);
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
  // The luma sum in two multiply-adds, as in the AVX2 variant: bytes
  // (b, g, g, r) times (19, 9, 41, 23), then the pair sums times (6, 13).
  static_assert(6 * 19 == 114 && 6 * 9 + 13 * 41 == 587 && 13 * 23 == 299, "luma weights");
  __m128i gatherFirst;   // pixel k -> bytes (b, g, g, r) of 32-bit lane k
  __m128i gatherSecond;  // the same from bytes 4..15
  __m128i byteWeights;   // 19, 9, 41, 23
  __m128i pairWeights;   // 6, 13
  __m128i limitLess1;    // yDifference held to 0..256, minus 1
  __m128i multiplier;    // kLumaMultiplier in every 16-bit lane
  int yDifference;

  explicit PlainEngine(int difference)
      : gatherFirst(_mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11)),
        gatherSecond(_mm_setr_epi8(4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15)),
        byteWeights(_mm_set1_epi32(19 | 9 << 8 | 41 << 16 | 23 << 24)),
        pairWeights(_mm_set1_epi32(6 | 13 << 16)),
        limitLess1(_mm_set1_epi16((short)((difference < 0 ? 0 : difference > 256 ? 256 : difference) - 1))),
        multiplier(_mm_set1_epi16((short)kLumaMultiplier)),
        yDifference(difference) {}

  // (299 R + 587 G + 114 B) >> 3 of four pixels, 32-bit lanes.
  inline __m128i SumEighths(__m128i half, __m128i gather) const {
    const __m128i pixels = _mm_shuffle_epi8(half, gather);
    const __m128i sum = _mm_madd_epi16(_mm_maddubs_epi16(pixels, byteWeights), pairWeights);
    return _mm_srli_epi32(sum, kLumaPreShift);
  }

  // Luma of the eight pixels of one row; the sums' eighths (<= 31875) fit 16 bits.
  inline __m128i Luma(const unsigned char* row) const {
    const __m128i eighths = _mm_packs_epi32(SumEighths(LoadFirstHalf(row), gatherFirst),
                                            SumEighths(LoadSecondHalf(row), gatherSecond));
    return _mm_srli_epi16(_mm_mulhi_epu16(eighths, multiplier), kLumaPostShift - 16);
  }

  template <bool Clipped>
  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                   int rows) const {
    return CountRows<Clipped>(source, decoded, rowBytes, columns, rows,
                              [this](const unsigned char* sourceRow, const unsigned char* decodedRow) {
                                const __m128i difference = _mm_sub_epi16(Luma(sourceRow), Luma(decodedRow));
                                return _mm_cmpgt_epi16(_mm_abs_epi16(difference), limitLess1);
                              });
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return IsNoisyClippedBlock(source, decoded, rowBytes, 3, columns, rows, yDifference, pixelCount);
  }
};

}  // namespace

int CheckBlockNoiseMmx_ssse3(const unsigned char* source, const unsigned char* decoded,
                             const BITMAPINFOHEADER* format, int yDifference, int pixelCount) {
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, MmxQuietByteLimit(yDifference), MmxEngine(yDifference));
}

int CheckBlockNoise_ssse3(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                          int yDifference, int pixelCount) {
  if (format->biBitCount != 24) return CheckBlockNoise_c(source, decoded, format, yDifference, pixelCount);
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, PlainQuietByteLimit(yDifference), PlainEngine(yDifference));
}
