// The frame geometry every variant of both engines scans by. Kept in an
// unnamed namespace on purpose: the vector variants are compiled with their
// own instruction-set flags, and a shared inline function would let the linker
// keep one TU's copy (possibly with AVX2 instructions) for all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace {

struct BlockScanGeometry {
  int64_t width;       // pixels, > 0
  int64_t height;      // rows, > 0
  ptrdiff_t rowBytes;  // distance between rows
  size_t frameBytes;   // rowBytes * height: the last byte either frame may hold
};

// 24-bit DIB rows for the MMX engine; ((width * bitCount + 31) / 32) * 4 for the
// plain engine. 0 when there is no block to visit.
inline int MeasureBlockScan(const BITMAPINFOHEADER* format, int bitCount, BlockScanGeometry* scan) {
  if (format->biHeight <= 0 || format->biWidth <= 0) return 0;
  scan->width = format->biWidth;
  scan->height = format->biHeight;
  scan->rowBytes = (ptrdiff_t)(((scan->width * bitCount + 31) / 32) * 4);
  scan->frameBytes = (size_t)scan->rowBytes * (size_t)scan->height;
  return 1;
}

inline int ClipToBlock(int64_t remaining) { return remaining < 8 ? (int)remaining : 8; }

}  // namespace
