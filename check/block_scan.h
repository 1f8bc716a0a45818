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

// What a vector variant answers before it looks at a block of a 24-bit
// frame: 0 or 1 where the frame or the count settles it (no block to visit,
// a count no block reaches or one every block reaches), -1 where the blocks
// must be scanned by *scan.
inline int AnswerBeforeScan(const BITMAPINFOHEADER* format, int pixelCount, BlockScanGeometry* scan) {
  if (!MeasureBlockScan(format, 24, scan)) return 0;
  // No block holds more than 64 pixels or fewer than one.
  if (pixelCount > 64) return 0;
  if (pixelCount <= 0) return 1;
  return -1;
}

inline int ClipToBlock(int64_t remaining) { return remaining < 8 ? (int)remaining : 8; }

// Every block in scan order; noisyAt(blockX, blockY) decides one block.
template <typename NoisyAt>
int ScanEveryBlock(const BlockScanGeometry& scan, const NoisyAt& noisyAt) {
  for (int64_t blockY = 0; blockY < scan.height; blockY += 8)
    for (int64_t blockX = 0; blockX < scan.width; blockX += 8)
      if (noisyAt(blockX, blockY)) return 1;
  return 0;
}

// The scan with quiet blocks passed over. A pixel none of whose bytes moved by
// more than the engine's quiet limit cannot count, so a block whose bytes all
// stay within it holds 0 counted pixels and, with pixelCount >= 1, is not
// noisy. The filter first reads each row front to back:
// Filter::LoudSpan(source, decoded, bytes) is true when any byte of the
// stretch lies beyond the limit (row padding included, which only costs an
// exact look). A block row without a loud row is passed over whole; in the
// others the filter looks at runs of Filter::kMaxBlocks neighbouring blocks,
// in the loud rows only: Filter::Loud(source, decoded, rowBytes, loudRows)
// reads Filter::kRunBytes bytes from the start of each row whose bit is set
// in loudRows and returns bit b set when block b of the run has a byte beyond
// the limit (bytes past a block's last pixel may set its bit too; that only
// costs an exact count). A run whose reads would leave the frame, or a
// shorter one at the right edge, has all its blocks marked.
//
// noisyRun(firstBlock, blockY, blocks, marked) counts the marked blocks of
// the run of `blocks` blocks from block column firstBlock and is true when
// one of them is noisy. Which blocks are examined first, and whether a
// quiet one is counted too, changes only how soon the answer is known,
// since each block's verdict is its own.
//
// On a picture whose blocks are nearly all loud the filter only adds work,
// so once a filtered block row has at least half its blocks loud, the next
// kDenseBlockRows block rows are counted whole without it; the block row
// after them is filtered again, which tells whether the picture there is
// still loud. Where a block row had every row loud and a loud block, the
// next one is taken to have every row loud as well and goes straight to the
// runs, which read each row anyway: that only costs an exact look at a run
// in a row that is quiet, and a block row without a loud block brings the
// row pass back.
enum { kDenseBlockRows = 3 };

template <typename Filter, typename NoisyRun>
int ScanLoudBlocks(const unsigned char* source, const unsigned char* decoded, const BlockScanGeometry& scan,
                   const Filter& filter, const NoisyRun& noisyRun) {
  const int64_t blocksWide = (scan.width + 7) / 8, runBlocks = Filter::kMaxBlocks;
  const uint64_t wholeRun = runBlocks >= 64 ? ~0ull : (1ull << runBlocks) - 1;
  int denseRows = 0;
  bool rowsLoud = false;  // the last filtered block row had every row loud and a loud block
  for (int64_t blockY = 0; blockY < scan.height; blockY += 8) {
    const int rows = ClipToBlock(scan.height - blockY);
    if (denseRows > 0) {
      --denseRows;
      for (int64_t firstBlock = 0; firstBlock < blocksWide; firstBlock += runBlocks) {
        const int blocks = (int)(blocksWide - firstBlock < runBlocks ? blocksWide - firstBlock : runBlocks);
        if (noisyRun(firstBlock, blockY, blocks, wholeRun >> (runBlocks - blocks))) return 1;
      }
      continue;
    }
    const size_t lastRow = (size_t)(rows - 1) * scan.rowBytes;
    const size_t stripOffset = (size_t)blockY * scan.rowBytes;
    const unsigned everyRow = (1u << rows) - 1;
    unsigned loudRows = rowsLoud ? everyRow : 0;
    for (int row = 0; row < rows && !rowsLoud; ++row) {
      const size_t rowOffset = stripOffset + (size_t)row * scan.rowBytes;
      if (filter.LoudSpan(source + rowOffset, decoded + rowOffset, scan.rowBytes)) loudRows |= 1u << row;
    }
    if (!loudRows) continue;
    int64_t loudBlocks = 0;
    for (int64_t firstBlock = 0; firstBlock < blocksWide; firstBlock += runBlocks) {
      const int blocks = (int)(blocksWide - firstBlock < runBlocks ? blocksWide - firstBlock : runBlocks);
      const size_t offset = stripOffset + (size_t)firstBlock * 24;
      const bool whole = blocks == runBlocks && offset + lastRow + Filter::kRunBytes <= scan.frameBytes;
      const uint64_t loud =
          (whole ? filter.Loud(source + offset, decoded + offset, scan.rowBytes, loudRows) : ~0ull) &
          (wholeRun >> (runBlocks - blocks));
      loudBlocks += __builtin_popcountll(loud);
      if (loud && noisyRun(firstBlock, blockY, blocks, loud)) return 1;
    }
    if (2 * loudBlocks >= blocksWide) denseRows = kDenseBlockRows;
    rowsLoud = loudRows == everyRow && loudBlocks > 0;
  }
  return 0;
}

// noisyAt(blockX, blockY) over the marked blocks of a run, one by one.
template <typename NoisyAt>
struct BlockByBlock {
  const NoisyAt& noisyAt;
  int operator()(int64_t firstBlock, int64_t blockY, int blocks, uint64_t marked) const {
    for (int block = 0; block < blocks; ++block)
      if ((marked >> block & 1u) && noisyAt(8 * (firstBlock + block), blockY)) return 1;
    return 0;
  }
};

template <typename NoisyAt>
BlockByBlock<NoisyAt> EachMarkedBlock(const NoisyAt& noisyAt) {
  return BlockByBlock<NoisyAt>{noisyAt};
}

// Bit b of the result set when any of bits 24 b .. 24 b + 23 of `bytes` is:
// per-byte marks of a run of blocks folded to one mark a block.
inline uint64_t MarkedBlocks(const uint64_t* bytes, int blocks) {
  uint64_t marked = 0;
  for (int block = 0; block < blocks; ++block) {
    const int first = 24 * block, word = first / 64, shift = first % 64;
    uint64_t span = bytes[word] >> shift;
    if (shift > 40) span |= bytes[word + 1] << (64 - shift);
    if (span & 0xFFFFFFu) marked |= 1ull << block;
  }
  return marked;
}

}  // namespace
