// AVX-512 (BW) variants of both engines, laid out as the AVX2 ones but twice
// as wide: the 32-byte load of a block row from 4 bytes before it (four whole
// pixels in each 128-bit lane) goes into one half of a register and the next
// row's into the other, so one shuffle and two multiply-adds measure sixteen
// pixels, and four rows of a block end up in the 32 lanes of one register. A
// compare into a mask register then leaves a block's count to two population
// counts. Blocks cut by the frame's edge, and those whose loads would leave
// the frame, go to the reference; the quiet filter reads 64 bytes a step.
#include <immintrin.h>

// GCC 12 warns inside its own unmasked AVX-512 intrinsics, whose unused
// merge operand it leaves undefined on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "check/block_noise.h"
#include "check/block_scan.h"

namespace {

// Bytes a block row's load reaches before and after the row's 24 bytes.
const size_t kLoadBefore = 4, kLoadAfter = 4;

// Rows `row` and `row + rowBytes`, each loaded 32 bytes from 4 bytes before it.
inline __m512i LoadRowPair(const unsigned char* row, ptrdiff_t rowBytes) {
  const __m256i first = _mm256_loadu_si256((const __m256i*)(row - 4));
  const __m256i second = _mm256_loadu_si256((const __m256i*)(row + rowBytes - 4));
  return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// The same byte pattern for the pixel gather in each half of the register.
inline __m512i BothHalves(__m256i pattern) { return _mm512_broadcast_i64x4(pattern); }

// A whole block whose loads all stay inside the frame is counted by the
// vectors, any other by the reference.
template <typename Engine>
int NoisyBlockAt(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
                 int64_t blockX, int64_t blockY, int pixelCount, const Engine& engine) {
  const int rows = ClipToBlock(scan.height - blockY), columns = ClipToBlock(scan.width - blockX);
  const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)blockX * 3;
  if (rows < 8 || columns < 8 || offset < kLoadBefore ||
      offset + (size_t)7 * scan.rowBytes + 24 + kLoadAfter > scan.frameBytes)
    return engine.NoisyByReference(source + offset, decoded + offset, scan.rowBytes, columns, rows, pixelCount);
  return engine.Count(source + offset, decoded + offset, scan.rowBytes) >= pixelCount;
}

const int kRunBlocks = 8;

// The marked blocks of a run from block column firstBlock, the bounds looked
// at once for the whole run where they can be.
template <typename Engine>
int NoisyRunAt(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
               int64_t firstBlock, int64_t blockY, int blocks, uint64_t marked, int pixelCount, const Engine& engine) {
  const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)firstBlock * 24;
  const bool inside = blockY + 8 <= scan.height && 8 * (firstBlock + blocks) <= scan.width && offset >= kLoadBefore &&
                      offset + (size_t)7 * scan.rowBytes + (size_t)24 * blocks + kLoadAfter <= scan.frameBytes;
  for (int block = 0; block < blocks; ++block) {
    if (!(marked >> block & 1u)) continue;
    const int noisy =
        inside ? engine.Count(source + offset + 24 * block, decoded + offset + 24 * block, scan.rowBytes) >= pixelCount
               : NoisyBlockAt(source, decoded, scan, 8 * (firstBlock + block), blockY, pixelCount, engine);
    if (noisy) return 1;
  }
  return 0;
}

// Whether any byte of a row, or of a run of 8 of its blocks (three vectors a
// row), lies beyond the quiet limit.
struct QuietFilter {
  enum { kMaxBlocks = kRunBlocks, kChunks = kMaxBlocks * 24 / 64 };
  static const size_t kRunBytes = kChunks * 64;
  __m512i limit;
  int limitByte;

  explicit QuietFilter(int quietLimit) : limit(_mm512_set1_epi8((char)quietLimit)), limitByte(quietLimit) {}

  static inline __m512i Distance(const unsigned char* source, const unsigned char* decoded) {
    const __m512i s = _mm512_loadu_si512((const void*)source), d = _mm512_loadu_si512((const void*)decoded);
    return _mm512_or_si512(_mm512_subs_epu8(s, d), _mm512_subs_epu8(d, s));
  }

  bool LoudSpan(const unsigned char* source, const unsigned char* decoded, size_t bytes) const {
    if (bytes < 64) {
      for (size_t i = 0; i < bytes; ++i)
        if ((source[i] > decoded[i] ? source[i] - decoded[i] : decoded[i] - source[i]) > limitByte) return true;
      return false;
    }
    __m512i far0 = _mm512_setzero_si512(), far1 = far0, far2 = far0, far3 = far0;
    size_t at = 0;
    for (; at + 256 <= bytes; at += 256) {
      far0 = _mm512_max_epu8(far0, Distance(source + at, decoded + at));
      far1 = _mm512_max_epu8(far1, Distance(source + at + 64, decoded + at + 64));
      far2 = _mm512_max_epu8(far2, Distance(source + at + 128, decoded + at + 128));
      far3 = _mm512_max_epu8(far3, Distance(source + at + 192, decoded + at + 192));
    }
    for (; at + 64 <= bytes; at += 64) far0 = _mm512_max_epu8(far0, Distance(source + at, decoded + at));
    if (at < bytes) far1 = _mm512_max_epu8(far1, Distance(source + bytes - 64, decoded + bytes - 64));
    const __m512i farthest = _mm512_max_epu8(_mm512_max_epu8(far0, far1), _mm512_max_epu8(far2, far3));
    return _mm512_cmpgt_epu8_mask(farthest, limit) != 0;
  }

  uint64_t Loud(const unsigned char* runSource, const unsigned char* runDecoded, ptrdiff_t rowBytes,
                unsigned loudRows) const {
    __m512i far0 = _mm512_setzero_si512(), far1 = far0, far2 = far0;
    for (unsigned rows = loudRows; rows; rows &= rows - 1) {
      const ptrdiff_t at = (ptrdiff_t)__builtin_ctz(rows) * rowBytes;
      const unsigned char *source = runSource + at, *decoded = runDecoded + at;
      far0 = _mm512_max_epu8(far0, Distance(source + 0, decoded + 0));
      far1 = _mm512_max_epu8(far1, Distance(source + 64, decoded + 64));
      far2 = _mm512_max_epu8(far2, Distance(source + 128, decoded + 128));
    }
    const uint64_t bytes[3] = {_mm512_cmpgt_epu8_mask(far0, limit), _mm512_cmpgt_epu8_mask(far1, limit),
                               _mm512_cmpgt_epu8_mask(far2, limit)};
    return MarkedBlocks(bytes, kMaxBlocks);
  }
};

template <typename Engine>
int ScanBlocks(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
               int pixelCount, int quietLimit, const Engine& engine) {
  const auto noisyAt = [&](int64_t blockX, int64_t blockY) {
    return NoisyBlockAt(source, decoded, scan, blockX, blockY, pixelCount, engine);
  };
  if (quietLimit < 0) return ScanEveryBlock(scan, noisyAt);
  const auto noisyRun = [&](int64_t firstBlock, int64_t blockY, int blocks, uint64_t marked) {
    return NoisyRunAt(source, decoded, scan, firstBlock, blockY, blocks, marked, pixelCount, engine);
  };
  return ScanLoudBlocks(source, decoded, scan, QuietFilter(quietLimit), noisyRun);
}

// ---- MMX engine ----

struct MmxEngine {
  __m512i gather;   // pixel k of each row -> bytes (b, g, r, zero) of a 32-bit lane
  __m512i weights;  // 29, 150, 77, 0 as unsigned bytes
  __m512i bias;     // 0x80 in every byte
  __m512i ones;     // 1 in every 16-bit lane
  __m512i above;    // 16 t - 16, t the threshold's low byte
  __m512i except;   // 16 t - 8
  int threshold;

  explicit MmxEngine(int limit)
      : gather(BothHalves(_mm256_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128,  //
                                           0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128))),
        weights(_mm512_set1_epi32(29 | 150 << 8 | 77 << 16)),
        bias(_mm512_set1_epi8(-128)),
        ones(_mm512_set1_epi16(1)),
        above(_mm512_set1_epi16((short)(16 * (limit & 0xFF) - 16))),
        except(_mm512_set1_epi16((short)(16 * (limit & 0xFF) - 8))),
        threshold(limit) {}

  // The two shifted partial sums of each pixel of two rows, less a constant
  // that cancels between the frames (the bytes are biased to signed for the
  // unsigned-by-signed multiply-add, as in the AVX2 variant).
  inline __m512i Measure(const unsigned char* row, ptrdiff_t rowBytes) const {
    const __m512i pixels = _mm512_shuffle_epi8(LoadRowPair(row, rowBytes), gather);
    return _mm512_srai_epi16(_mm512_maddubs_epi16(weights, _mm512_xor_si512(pixels, bias)), 4);
  }

  // vs - vd of each pixel of two rows, one 32-bit lane a pixel.
  inline __m512i Difference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes) const {
    return _mm512_madd_epi16(_mm512_sub_epi16(Measure(source, rowBytes), Measure(decoded, rowBytes)), ones);
  }

  // Bit set for each pixel of four rows whose rounded difference reaches the
  // threshold byte: |d| > 16 t - 16 and |d| != 16 t - 8 (see the AVX2 variant).
  inline __mmask32 Counted(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes) const {
    const __m512i difference = _mm512_packs_epi32(Difference(source, decoded, rowBytes),
                                                  Difference(source + 2 * rowBytes, decoded + 2 * rowBytes, rowBytes));
    const __m512i magnitude = _mm512_abs_epi16(difference);
    return _mm512_mask_cmpneq_epi16_mask(_mm512_cmpgt_epi16_mask(magnitude, above), magnitude, except);
  }

  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes) const {
    return __builtin_popcount(Counted(source, decoded, rowBytes)) +
           __builtin_popcount(Counted(source + 4 * rowBytes, decoded + 4 * rowBytes, rowBytes));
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
  __m512i gather;       // pixel k of each row -> bytes (b, g, g, r) of a 32-bit lane
  __m512i byteWeights;  // 19, 9, 41, 23
  __m512i pairWeights;  // 6, 13
  __m512i limitLess1;   // yDifference held to 0..256, minus 1
  __m512i multiplier;   // kLumaMultiplier in every 16-bit lane
  int yDifference;

  explicit PlainEngine(int difference)
      : gather(BothHalves(_mm256_setr_epi8(4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15,  //
                                           0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11))),
        byteWeights(_mm512_set1_epi32(19 | 9 << 8 | 41 << 16 | 23 << 24)),
        pairWeights(_mm512_set1_epi32(6 | 13 << 16)),
        limitLess1(_mm512_set1_epi16((short)((difference < 0 ? 0 : difference > 256 ? 256 : difference) - 1))),
        multiplier(_mm512_set1_epi16((short)kLumaMultiplier)),
        yDifference(difference) {}

  // (299 R + 587 G + 114 B) >> 3 of each pixel of two rows, 32-bit lanes.
  inline __m512i SumEighths(const unsigned char* row, ptrdiff_t rowBytes) const {
    const __m512i pixels = _mm512_shuffle_epi8(LoadRowPair(row, rowBytes), gather);
    const __m512i sum = _mm512_madd_epi16(_mm512_maddubs_epi16(pixels, byteWeights), pairWeights);
    return _mm512_srli_epi32(sum, kLumaPreShift);
  }

  // Luma of four rows; the sums' eighths (<= 31875) fit 16 bits.
  inline __m512i Luma(const unsigned char* row, ptrdiff_t rowBytes) const {
    const __m512i eighths =
        _mm512_packs_epi32(SumEighths(row, rowBytes), SumEighths(row + 2 * rowBytes, rowBytes));
    return _mm512_srli_epi16(_mm512_mulhi_epu16(eighths, multiplier), kLumaPostShift - 16);
  }

  inline __mmask32 Counted(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes) const {
    const __m512i difference = _mm512_sub_epi16(Luma(source, rowBytes), Luma(decoded, rowBytes));
    return _mm512_cmpgt_epi16_mask(_mm512_abs_epi16(difference), limitLess1);
  }

  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes) const {
    return __builtin_popcount(Counted(source, decoded, rowBytes)) +
           __builtin_popcount(Counted(source + 4 * rowBytes, decoded + 4 * rowBytes, rowBytes));
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return IsNoisyClippedBlock(source, decoded, rowBytes, 3, columns, rows, yDifference, pixelCount);
  }
};

}  // namespace

int CheckBlockNoiseMmx_avx512(const unsigned char* source, const unsigned char* decoded,
                              const BITMAPINFOHEADER* format, int yDifference, int pixelCount) {
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, MmxQuietByteLimit(yDifference), MmxEngine(yDifference));
}

int CheckBlockNoise_avx512(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                           int yDifference, int pixelCount) {
  if (format->biBitCount != 24) return CheckBlockNoise_c(source, decoded, format, yDifference, pixelCount);
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, PlainQuietByteLimit(yDifference), PlainEngine(yDifference));
}
