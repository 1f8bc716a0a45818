// The scan of the 128-bit variants (SSE2, SSSE3): the quiet filter over 16
// bytes a step and the per-block count, for an Engine with
// Count<Clipped>(source, decoded, rowBytes, columns, rows), which reads no
// byte past a block row's 24, and NoisyByReference(...). Each variant's file
// compiles its own copy with its own instruction-set flags, which is why it
// all sits in an unnamed namespace, as in block_scan.h.
#pragma once

#include <emmintrin.h>

#include "check/block_noise.h"
#include "check/block_scan.h"

namespace {

inline int SumLanes16(__m128i counts) {
  __m128i sum = _mm_madd_epi16(counts, _mm_set1_epi16(1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

inline __m128i ColumnMask(int columns) {
  return _mm_cmpgt_epi16(_mm_set1_epi16((short)columns), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
}

// A block's count, row by row: noisyRow(source, decoded) gives -1 in the
// 16-bit lane of each of the row's eight pixels that counts, in pixel order;
// lanes past the last column are dropped where the block is clipped.
template <bool Clipped, typename NoisyRow>
inline int CountRows(const unsigned char* source, const unsigned char* decoded, ptrdiff_t rowBytes, int columns,
                     int rows, const NoisyRow& noisyRow) {
  const __m128i mask = Clipped ? ColumnMask(columns) : _mm_set1_epi16(-1);
  __m128i total = _mm_setzero_si128();
  for (int row = 0; row < rows; ++row) {
    __m128i noisy = noisyRow(source, decoded);
    if (Clipped) noisy = _mm_and_si128(noisy, mask);
    total = _mm_sub_epi16(total, noisy);
    source += rowBytes;
    decoded += rowBytes;
  }
  return SumLanes16(total);
}

// Vector counting wherever all rows of the block can be loaded 24 bytes wide
// inside the frame; the reference's clipped block test for the block or two at
// the very end of the frame that cannot.
template <typename Engine>
int NoisyBlockAt(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
                 int64_t blockX, int64_t blockY, int pixelCount, const Engine& engine) {
  const int rows = ClipToBlock(scan.height - blockY), columns = ClipToBlock(scan.width - blockX);
  const size_t offset = (size_t)blockY * scan.rowBytes + (size_t)blockX * 3;
  if (offset + (size_t)(rows - 1) * scan.rowBytes + 24 > scan.frameBytes)
    return engine.NoisyByReference(source + offset, decoded + offset, scan.rowBytes, columns, rows, pixelCount);
  const int count = rows == 8 && columns == 8
                        ? engine.template Count<false>(source + offset, decoded + offset, scan.rowBytes, 8, 8)
                        : engine.template Count<true>(source + offset, decoded + offset, scan.rowBytes, columns, rows);
  return count >= pixelCount;
}

// Whether any byte of a row, or of a run of 4 of its blocks, lies
// beyond the quiet limit. For a run, the largest distance of each byte over
// the loud rows is held in six registers, then each block's 24-byte span is
// looked at.
struct QuietFilter {
  enum { kMaxBlocks = 4, kChunks = kMaxBlocks * 24 / 16 };  // six vectors a row
  static const size_t kRunBytes = kChunks * 16;
  __m128i limit;
  int limitByte;

  explicit QuietFilter(int quietLimit) : limit(_mm_set1_epi8((char)quietLimit)), limitByte(quietLimit) {}

  static inline __m128i Distance(const unsigned char* source, const unsigned char* decoded) {
    const __m128i s = _mm_loadu_si128((const __m128i*)source), d = _mm_loadu_si128((const __m128i*)decoded);
    return _mm_or_si128(_mm_subs_epu8(s, d), _mm_subs_epu8(d, s));
  }

  // Four accumulators so that the loop is bound by the loads, not by one chain
  // of maxima; a stretch that does not end on a whole vector ends with one
  // that overlaps the vector before it.
  bool LoudSpan(const unsigned char* source, const unsigned char* decoded, size_t bytes) const {
    if (bytes < 16) {
      for (size_t i = 0; i < bytes; ++i)
        if ((source[i] > decoded[i] ? source[i] - decoded[i] : decoded[i] - source[i]) > limitByte) return true;
      return false;
    }
    __m128i far0 = _mm_setzero_si128(), far1 = far0, far2 = far0, far3 = far0;
    size_t at = 0;
    for (; at + 64 <= bytes; at += 64) {
      far0 = _mm_max_epu8(far0, Distance(source + at, decoded + at));
      far1 = _mm_max_epu8(far1, Distance(source + at + 16, decoded + at + 16));
      far2 = _mm_max_epu8(far2, Distance(source + at + 32, decoded + at + 32));
      far3 = _mm_max_epu8(far3, Distance(source + at + 48, decoded + at + 48));
    }
    for (; at + 16 <= bytes; at += 16) far0 = _mm_max_epu8(far0, Distance(source + at, decoded + at));
    if (at < bytes) far1 = _mm_max_epu8(far1, Distance(source + bytes - 16, decoded + bytes - 16));
    const __m128i farthest = _mm_max_epu8(_mm_max_epu8(far0, far1), _mm_max_epu8(far2, far3));
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(farthest, limit), limit)) != 0xFFFFu;
  }

  // Bit i set where byte i of `farthest` lies beyond the limit.
  inline uint64_t LoudBytes(__m128i farthest) const {
    const __m128i within = _mm_cmpeq_epi8(_mm_max_epu8(farthest, limit), limit);
    return (uint64_t)((unsigned)_mm_movemask_epi8(within) ^ 0xFFFFu);
  }

  uint64_t Loud(const unsigned char* runSource, const unsigned char* runDecoded, ptrdiff_t rowBytes,
                unsigned loudRows) const {
    __m128i far0 = _mm_setzero_si128(), far1 = far0, far2 = far0, far3 = far0, far4 = far0, far5 = far0;
    for (unsigned rows = loudRows; rows; rows &= rows - 1) {
      const ptrdiff_t at = (ptrdiff_t)__builtin_ctz(rows) * rowBytes;
      const unsigned char *source = runSource + at, *decoded = runDecoded + at;
      far0 = _mm_max_epu8(far0, Distance(source + 0, decoded + 0));
      far1 = _mm_max_epu8(far1, Distance(source + 16, decoded + 16));
      far2 = _mm_max_epu8(far2, Distance(source + 32, decoded + 32));
      far3 = _mm_max_epu8(far3, Distance(source + 48, decoded + 48));
      far4 = _mm_max_epu8(far4, Distance(source + 64, decoded + 64));
      far5 = _mm_max_epu8(far5, Distance(source + 80, decoded + 80));
    }
    const uint64_t bytes[2] = {LoudBytes(far0) | LoudBytes(far1) << 16 | LoudBytes(far2) << 32 | LoudBytes(far3) << 48,
                               LoudBytes(far4) | LoudBytes(far5) << 16};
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
  return ScanLoudBlocks(source, decoded, scan, QuietFilter(quietLimit), EachMarkedBlock(noisyAt));
}

}  // namespace
