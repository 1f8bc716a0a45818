// The reference codec's 8x8 block tools: a reversible integer colour
// transform, a three-level integer Haar transform, the quantiser steps and
// the order in which coefficients are coded. Everything is integer
// arithmetic with explicitly floored halving, so encoder and decoder agree
// bit for bit on every compiler and word size.
#pragma once

#include <cstdint>

const int kRefBlockSide = 8;
const int kRefBlockArea = 64;
const int kRefPlaneCount = 3;
const int kRefBandCount = 4;
const uint32_t kRefQuantiserCount = 27;

// floor(value / 2), negative values included. The language leaves the shift
// of a negative number to the compiler; every one we build with shifts
// arithmetically, and the assertion stops a build where that is not so.
static_assert((-3 >> 1) == -2 && (-1 >> 1) == -1, "right shift must be arithmetic");
inline int32_t RefFloorHalf(int32_t value) { return value >> 1; }

inline uint8_t RefClampByte(int32_t value) { return (uint8_t)(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// Lossless YCoCg lifting: luma 0..255, both chroma differences -255..255.
inline void RefToYCoCg(int32_t blue, int32_t green, int32_t red, int32_t* luma, int32_t* orange, int32_t* greenDiff) {
  const int32_t co = red - blue;
  const int32_t t = blue + RefFloorHalf(co);
  const int32_t cg = green - t;
  *luma = t + RefFloorHalf(cg);
  *orange = co;
  *greenDiff = cg;
}

inline void RefFromYCoCg(int32_t luma, int32_t orange, int32_t greenDiff, int32_t* blue, int32_t* green, int32_t* red) {
  const int32_t t = luma - RefFloorHalf(greenDiff);
  *green = greenDiff + t;
  *blue = t - RefFloorHalf(orange);
  *red = *blue + orange;
}

// In-place transform of one 8x8 plane, row-major: low band top left, the
// finest details in the right and bottom halves.
void RefForwardHaar(int32_t block[kRefBlockArea]);
void RefInverseHaar(int32_t block[kRefBlockArea]);

// Band (0 = the block's mean, 3 = finest details) of a row-major position.
constexpr int RefBandOf(int position) {
  const int row = position / kRefBlockSide;
  const int column = position % kRefBlockSide;
  const int larger = row > column ? row : column;
  return larger == 0 ? 0 : (larger == 1 ? 1 : (larger < 4 ? 2 : 3));
}

// Coefficient positions in coding order, coarse bands first, and the band
// of each coding slot.
struct RefScanTables {
  uint8_t position[kRefBlockArea];
  uint8_t band[kRefBlockArea];
};

constexpr RefScanTables MakeRefScanTables() {
  RefScanTables tables{};
  int next = 0;
  for (int band = 0; band < kRefBandCount; band++) {
    for (int position = 0; position < kRefBlockArea; position++) {
      if (RefBandOf(position) != band) continue;
      tables.position[next] = (uint8_t)position;
      tables.band[next] = (uint8_t)band;
      next++;
    }
  }
  return tables;
}

inline constexpr RefScanTables kRefScan = MakeRefScanTables();
// In coding order each band takes a run of slots: band b is
// [kRefBandFirstSlot[b], kRefBandFirstSlot[b + 1]).
inline constexpr int kRefBandFirstSlot[kRefBandCount + 1] = {0, 1, 4, 16, 64};

// Quantiser step of a band at quantiser index 0..kRefQuantiserCount-1.
// Index 0 is lossless; coarser bands get finer steps because an error in
// them spreads over more pixels.
uint32_t RefBandStep(uint32_t quantiser, int band);
