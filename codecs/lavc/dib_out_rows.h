// The codec's 4:2:0 pictures back to 24-bit rows, BT.601 limited range: two
// luma rows and one row of each chroma plane give two rows of blue, green,
// red, each chroma sample standing for its 2x2 pixels (the pixels whose mean
// the encode direction took, dib_rows.h).
//
// The factors are those of the inverse of the encode direction's matrix, in
// 16 bits: luma (Y - 16) * 128 and chroma (C - 128) * 256 are multiplied by
// 19078 and by 16526 (blue from Cb), -3209 and -6660 (green from Cb, Cr),
// 13075 (red from Cr), each product divided by 2^15 and rounded half up (the
// SIMD multiply's rounding), which leaves every term in 1/64 of a level. Each
// sum is rounded to a level and clamped to 0..255 (dib_out_rows_factors.h).
// Greys keep their exact level, other colours are within a level of the
// exact inverse, and a picture of colours 24-bit rows can hold, turned into
// rows and coded again by the encode direction, keeps its samples within a
// level (nearly all luma samples exactly).
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*YuvRowsToRgb)(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                             int32_t width, uint8_t* top, uint8_t* bottom);

// Any width, odd ones too (the last column uses the last chroma sample);
// writes 3 * width bytes of each row and reads no sample past width (luma)
// or (width + 1) / 2 (chroma). yBottom may be yTop and bottom top, for a
// picture's odd last row.
void YuvRowsToRgb_c(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v, int32_t width,
                    uint8_t* top, uint8_t* bottom);
#if TR8K_LAVC_SSSE3
void YuvRowsToRgb_ssse3(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                        int32_t width, uint8_t* top, uint8_t* bottom);
#endif
#if TR8K_LAVC_AVX2
void YuvRowsToRgb_avx2(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                       int32_t width, uint8_t* top, uint8_t* bottom);
#endif
#if TR8K_LAVC_AVX512
void YuvRowsToRgb_avx512(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t* top, uint8_t* bottom);
#endif

// The converters this build has, the reference first; the fastest one the
// processor supports is picked once at start-up (TR8K_DIB_OUT_ROWS_VARIANT=c,
// ssse3, avx2 or avx512 names one instead). All take any width, as the reference.
struct YuvRowsVariant {
  const char* name;
  YuvRowsToRgb convert;
  int (*supported)();
};
int YuvRowsVariantCount();
const YuvRowsVariant* YuvRowsVariantAt(int index);
const YuvRowsVariant* ActiveYuvRowsVariant();

// A 4:2:0 picture of any size (planes top row first, chroma planes
// (width + 1) / 2 by (height + 1) / 2) into a bottom-up DIB of 24-bit rows
// padded to 4 bytes; the padding bytes are left as they are. With no
// converter given, the active one; with bands (row_bands.h), by their
// threads at once.
struct RowBands;
void PictureToDib(const uint8_t* const planes[3], const int strides[3], int32_t width, int32_t height, void* dib,
                  YuvRowsToRgb convert = nullptr, RowBands* bands = nullptr);
