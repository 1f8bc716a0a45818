// AVX2 variants of both engines. Blocks whose bytes all stay within the
// engine's quiet limit are passed over after a byte-distance pass; the others
// are counted exactly. For the count, a block row of 8 pixels is 24 bytes; one
// 32-byte load from 4 bytes before it puts pixels 0..3 in the low lane (bytes
// 4..15) and pixels 4..7 in the high lane (bytes 0..11), so each lane holds
// four whole pixels. The load reaches 4 bytes before and after the row, so the
// scan leaves blocks where that would leave the frame to the reference. Two
// rows of a block are measured per step so that the per-pixel work after the
// measure runs on sixteen 16-bit lanes. Where a run of neighbouring blocks is
// to be counted, its blocks' lane counts are summed together and compared
// with pixelCount at once.
#include <immintrin.h>

#include "check/block_noise.h"
#include "check/block_scan.h"

namespace {

inline __m256i LoadBlockRow(const unsigned char* row) { return _mm256_loadu_si256((const __m256i*)(row - 4)); }

// Bytes a block row's load reaches before and after the row's 24 bytes.
const size_t kLoadBefore = 4, kLoadAfter = 4;

// Lane mask for a block cut by the right edge, one 32-bit lane a pixel in
// pixel order; the second row of a pair is dropped when it lies below the frame.
inline __m256i PairMask(int columns, bool secondRow) {
  const __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(columns), column);
  return _mm256_packs_epi32(inside, secondRow ? inside : _mm256_setzero_si256());
}

inline int SumLanes16(__m256i counts) {
  const __m256i wide = _mm256_madd_epi16(counts, _mm256_set1_epi16(1));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

// Vector counting wherever every row's load stays inside the frame, the
// reference's clipped count for the first block and the last few, where it
// would not.
template <typename Engine>
int NoisyBlockAt(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
                 int64_t blockX, int64_t blockY, int pixelCount, const Engine& engine) {
  const int rows = ClipToBlock(scan.height - blockY), columns = ClipToBlock(scan.width - blockX);
  const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)blockX * 3;
  if (offset < kLoadBefore || offset + (size_t)(rows - 1) * scan.rowBytes + 24 + kLoadAfter > scan.frameBytes)
    return engine.NoisyByReference(source + offset, decoded + offset, scan.rowBytes, columns, rows, pixelCount);
  const int count = rows == 8 && columns == 8
                        ? engine.template Count<false>(source + offset, decoded + offset, scan.rowBytes, 8, 8)
                        : engine.template Count<true>(source + offset, decoded + offset, scan.rowBytes, columns, rows);
  return count >= pixelCount;
}

// The lane counts of eight blocks folded into one count a block, block k in
// 16-bit lane k: three rounds of pairwise adds, then the two halves.
inline __m128i SumEachBlock(const __m256i* tallies) {
  const __m256i pairs0 = _mm256_hadd_epi16(tallies[0], tallies[1]), pairs1 = _mm256_hadd_epi16(tallies[2], tallies[3]);
  const __m256i pairs2 = _mm256_hadd_epi16(tallies[4], tallies[5]), pairs3 = _mm256_hadd_epi16(tallies[6], tallies[7]);
  const __m256i all = _mm256_hadd_epi16(_mm256_hadd_epi16(pairs0, pairs1), _mm256_hadd_epi16(pairs2, pairs3));
  return _mm_add_epi16(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
}

const int kRunBlocks = 8;

// The marked blocks of a run of up to eight from block column firstBlock. A
// run of whole blocks whose loads all stay inside the frame is counted in one
// go, the unmarked blocks with a count of 0; any other run block by block.
template <typename Engine>
int NoisyRunAt(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
               int64_t firstBlock, int64_t blockY, int blocks, uint64_t marked, int pixelCount, const Engine& engine) {
  const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)firstBlock * 24;
  const bool inside = blockY + 8 <= scan.height && 8 * (firstBlock + blocks) <= scan.width && offset >= kLoadBefore &&
                      offset + (size_t)7 * scan.rowBytes + (size_t)24 * blocks + kLoadAfter <= scan.frameBytes;
  if (!inside) {
    for (int block = 0; block < blocks; ++block)
      if ((marked >> block & 1u) &&
          NoisyBlockAt(source, decoded, scan, 8 * (firstBlock + block), blockY, pixelCount, engine))
        return 1;
    return 0;
  }
  __m256i tallies[kRunBlocks];
#pragma GCC unroll 8
  for (int block = 0; block < kRunBlocks; ++block)
    tallies[block] = block < blocks && (marked >> block & 1u)
                         ? engine.template Tally<false>(source + offset + 24 * block, decoded + offset + 24 * block,
                                                        scan.rowBytes, 8, 8)
                         : _mm256_setzero_si256();
  const __m128i noisy = _mm_cmpgt_epi16(SumEachBlock(tallies), _mm_set1_epi16((short)(pixelCount - 1)));
  return _mm_movemask_epi8(noisy) != 0;
}

// Whether any byte of a row, or of a run of 8 of its blocks, lies
// beyond the quiet limit. For a run, the largest distance of each byte over
// the loud rows is held in six registers, then each block's 24-byte span is
// looked at.
struct QuietFilter {
  enum { kMaxBlocks = kRunBlocks, kChunks = kMaxBlocks * 24 / 32 };  // six vectors a row
  static const size_t kRunBytes = kChunks * 32;
  __m256i limit;
  int limitByte;

  explicit QuietFilter(int quietLimit) : limit(_mm256_set1_epi8((char)quietLimit)), limitByte(quietLimit) {}

  static inline __m256i Distance(const unsigned char* source, const unsigned char* decoded) {
    const __m256i s = _mm256_loadu_si256((const __m256i*)source), d = _mm256_loadu_si256((const __m256i*)decoded);
    return _mm256_or_si256(_mm256_subs_epu8(s, d), _mm256_subs_epu8(d, s));
  }

  // Four accumulators so that the loop is bound by the loads, not by one chain
  // of maxima; a stretch that does not end on a whole vector ends with one
  // that overlaps the vector before it.
  bool LoudSpan(const unsigned char* source, const unsigned char* decoded, size_t bytes) const {
    if (bytes < 32) {
      for (size_t i = 0; i < bytes; ++i)
        if ((source[i] > decoded[i] ? source[i] - decoded[i] : decoded[i] - source[i]) > limitByte) return true;
      return false;
    }
    __m256i far0 = _mm256_setzero_si256(), far1 = far0, far2 = far0, far3 = far0;
    size_t at = 0;
    for (; at + 128 <= bytes; at += 128) {
      far0 = _mm256_max_epu8(far0, Distance(source + at, decoded + at));
      far1 = _mm256_max_epu8(far1, Distance(source + at + 32, decoded + at + 32));
      far2 = _mm256_max_epu8(far2, Distance(source + at + 64, decoded + at + 64));
      far3 = _mm256_max_epu8(far3, Distance(source + at + 96, decoded + at + 96));
    }
    for (; at + 32 <= bytes; at += 32) far0 = _mm256_max_epu8(far0, Distance(source + at, decoded + at));
    if (at < bytes) far1 = _mm256_max_epu8(far1, Distance(source + bytes - 32, decoded + bytes - 32));
    const __m256i farthest = _mm256_max_epu8(_mm256_max_epu8(far0, far1), _mm256_max_epu8(far2, far3));
    return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(farthest, limit), limit)) != 0xFFFFFFFFu;
  }

  // Bit i set where byte i of `farthest` lies beyond the limit.
  inline uint64_t LoudBytes(__m256i farthest) const {
    const __m256i within = _mm256_cmpeq_epi8(_mm256_max_epu8(farthest, limit), limit);
    return (uint64_t)(~(uint32_t)_mm256_movemask_epi8(within));
  }

  uint64_t Loud(const unsigned char* runSource, const unsigned char* runDecoded, ptrdiff_t rowBytes,
                unsigned loudRows) const {
    __m256i far0 = _mm256_setzero_si256(), far1 = far0, far2 = far0, far3 = far0, far4 = far0, far5 = far0;
    for (unsigned rows = loudRows; rows; rows &= rows - 1) {
      const ptrdiff_t at = (ptrdiff_t)__builtin_ctz(rows) * rowBytes;
      const unsigned char *source = runSource + at, *decoded = runDecoded + at;
      far0 = _mm256_max_epu8(far0, Distance(source + 0, decoded + 0));
      far1 = _mm256_max_epu8(far1, Distance(source + 32, decoded + 32));
      far2 = _mm256_max_epu8(far2, Distance(source + 64, decoded + 64));
      far3 = _mm256_max_epu8(far3, Distance(source + 96, decoded + 96));
      far4 = _mm256_max_epu8(far4, Distance(source + 128, decoded + 128));
      far5 = _mm256_max_epu8(far5, Distance(source + 160, decoded + 160));
    }
    const uint64_t bytes[3] = {LoudBytes(far0) | LoudBytes(far1) << 32, LoudBytes(far2) | LoudBytes(far3) << 32,
                               LoudBytes(far4) | LoudBytes(far5) << 32};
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
  __m256i gather;   // pixel k -> bytes (b, g, r, zero) of 32-bit lane k
  __m256i weights;  // 29, 150, 77, 0 as unsigned bytes
  __m256i bias;     // 0x80 in every byte
  __m256i above;    // 16 t - 16, t the threshold's low byte
  __m256i except;   // 16 t - 8
  int threshold;

  explicit MmxEngine(int limit)
      : gather(_mm256_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128,  //
                                0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128)),
        weights(_mm256_set1_epi32(29 | 150 << 8 | 77 << 16)),
        bias(_mm256_set1_epi8(-128)),
        above(_mm256_set1_epi16((short)(16 * (limit & 0xFF) - 16))),
        except(_mm256_set1_epi16((short)(16 * (limit & 0xFF) - 8))),
        threshold(limit) {}

  // The two shifted partial sums of each pixel, less a constant: the bytes are
  // biased to signed (b - 128) for the unsigned-by-signed multiply-add, which
  // lowers 29b + 150g by 22912 and 77r by 9856, both multiples of 16, so each
  // shifted sum drops by a constant that cancels between the two frames.
  inline __m256i Measure(const unsigned char* row) const {
    const __m256i pixels = _mm256_shuffle_epi8(LoadBlockRow(row), gather);
    const __m256i biased = _mm256_xor_si256(pixels, bias);
    return _mm256_srai_epi16(_mm256_maddubs_epi16(weights, biased), 4);
  }

  // The shifted partial sums of source less decoded, pixel k in 32-bit lane k;
  // a horizontal add of two rows gives vs - vd in sixteen 16-bit lanes.
  inline __m256i Difference(const unsigned char* source, const unsigned char* decoded) const {
    return _mm256_sub_epi16(Measure(source), Measure(decoded));
  }

  // -1 where q = (|d| >> 4) + ((|d| & 7) != 0) >= t, the threshold byte.
  // |d| <= 4079, so q <= 255 equals its own low byte, and q >= t holds exactly
  // when |d| > 16 t - 16 and |d| != 16 t - 8 (for t = 0 always).
  inline __m256i Counts(__m256i difference) const {
    const __m256i magnitude = _mm256_abs_epi16(difference);
    return _mm256_andnot_si256(_mm256_cmpeq_epi16(magnitude, except), _mm256_cmpgt_epi16(magnitude, above));
  }

  // How many of the block's pixels count, spread over sixteen lanes.
  template <bool Clipped>
  inline __m256i Tally(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                       int rows) const {
    __m256i total = _mm256_setzero_si256();
    for (int row = 0; row < rows; row += 2) {
      const bool second = row + 1 < rows;
      const ptrdiff_t next = second ? rowBytes : 0;
      const __m256i first = Difference(source, decoded);
      const __m256i other = Difference(source + next, decoded + next);
      __m256i noisy = Counts(_mm256_hadd_epi16(first, other));
      if (Clipped) noisy = _mm256_and_si256(noisy, PairMask(columns, second));
      total = _mm256_sub_epi16(total, noisy);
      source += 2 * rowBytes;
      decoded += 2 * rowBytes;
    }
    return total;
  }

  template <bool Clipped>
  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                   int rows) const {
    return SumLanes16(Tally<Clipped>(source, decoded, rowBytes, columns, rows));
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return (int)CountNoisyPixelsMmxClipped(source, decoded, rowBytes, columns, rows, threshold) >= pixelCount;
  }
};

// ---- plain engine ----

struct PlainEngine {
  // The luma sum 114 B + 587 G + 299 R in two multiply-adds: bytes (b, g, g, r)
  // of each pixel times the byte weights (19, 9, 41, 23) give the 16-bit pair
  // sums 19 B + 9 G and 41 G + 23 R (at most 16320, no saturation), and those
  // times (6, 13) give 114 B + (54 + 533) G + 299 R.
  static_assert(6 * 19 == 114 && 6 * 9 + 13 * 41 == 587 && 13 * 23 == 299, "luma weights");
  __m256i gather;        // pixel k -> bytes (b, g, g, r) of 32-bit lane k
  __m256i byteWeights;   // 19, 9, 41, 23
  __m256i pairWeights;   // 6, 13
  __m256i limitLess1;    // yDifference held to 0..256, minus 1
  __m256i multiplier;    // kLumaMultiplier in every 16-bit lane
  int yDifference;

  explicit PlainEngine(int difference)
      : gather(_mm256_setr_epi8(4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15,  //
                                0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11)),
        byteWeights(_mm256_set1_epi32(19 | 9 << 8 | 41 << 16 | 23 << 24)),
        pairWeights(_mm256_set1_epi32(6 | 13 << 16)),
        limitLess1(_mm256_set1_epi16((short)((difference < 0 ? 0 : difference > 256 ? 256 : difference) - 1))),
        multiplier(_mm256_set1_epi16((short)kLumaMultiplier)),
        yDifference(difference) {}

  // (299 R + 587 G + 114 B) >> 3 of each pixel of one row, 32-bit lanes.
  inline __m256i SumEighths(const unsigned char* row) const {
    const __m256i pixels = _mm256_shuffle_epi8(LoadBlockRow(row), gather);
    const __m256i sum = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, byteWeights), pairWeights);
    return _mm256_srli_epi32(sum, kLumaPreShift);
  }

  // Luma of two rows at once; the sums' eighths (<= 31875) fit 16 bits.
  inline __m256i Luma(const unsigned char* row, ptrdiff_t next) const {
    const __m256i eighths = _mm256_packs_epi32(SumEighths(row), SumEighths(row + next));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(eighths, multiplier), kLumaPostShift - 16);
  }

  // How many of the block's pixels count, spread over sixteen lanes.
  template <bool Clipped>
  inline __m256i Tally(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                       int rows) const {
    __m256i total = _mm256_setzero_si256();
    for (int row = 0; row < rows; row += 2) {
      const bool second = row + 1 < rows;
      const ptrdiff_t next = second ? rowBytes : 0;
      const __m256i difference = _mm256_sub_epi16(Luma(source, next), Luma(decoded, next));
      __m256i noisy = _mm256_cmpgt_epi16(_mm256_abs_epi16(difference), limitLess1);
      if (Clipped) noisy = _mm256_and_si256(noisy, PairMask(columns, second));
      total = _mm256_sub_epi16(total, noisy);
      source += 2 * rowBytes;
      decoded += 2 * rowBytes;
    }
    return total;
  }

  template <bool Clipped>
  inline int Count(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                   int rows) const {
    return SumLanes16(Tally<Clipped>(source, decoded, rowBytes, columns, rows));
  }

  int NoisyByReference(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                      int rows, int pixelCount) const {
    return IsNoisyClippedBlock(source, decoded, rowBytes, 3, columns, rows, yDifference, pixelCount);
  }
};

}  // namespace

int CheckBlockNoiseMmx_avx2(const unsigned char* source, const unsigned char* decoded,
                            const BITMAPINFOHEADER* format, int yDifference, int pixelCount) {
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, MmxQuietByteLimit(yDifference), MmxEngine(yDifference));
}

int CheckBlockNoise_avx2(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                         int yDifference, int pixelCount) {
  if (format->biBitCount != 24) return CheckBlockNoise_c(source, decoded, format, yDifference, pixelCount);
  BlockScanGeometry scan;
  const int settled = AnswerBeforeScan(format, pixelCount, &scan);
  if (settled >= 0) return settled;
  return ScanBlocks(source, decoded, scan, pixelCount, PlainQuietByteLimit(yDifference), PlainEngine(yDifference));
}
