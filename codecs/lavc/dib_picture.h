// 24-bit bottom-up DIB rows to the codec's 4:2:0 pictures, BT.601 with video
// range, through our own row converter (dib_rows.h); the way back is
// dib_out_rows.h. BT.601 limited range is what the MS-MPEG4 family means (its
// streams carry no colour description, and the decoders that turn them into
// RGB use it), so every picture is coded so; the host turns a source of
// another matrix or range into RGB first.
//
// The row converter takes pairs of rows in whole groups of 16 pixels, so
// sizes other than a multiple of 16 wide and even high are converted through
// a padded copy whose edges repeat the last column and row: odd sizes are
// padded and coded in whole macroblocks by the encoder.
//
// Large pictures are converted by a few threads at once (row_bands.h),
// started when the converter is made for a size and ended by
// ReleaseDibConverter.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct AVFrame;
struct RowBands;

struct DibConverter {
  int ready;       // made for the size below
  int32_t width;   // the picture's own size
  int32_t height;
  std::vector<unsigned char> paddedRgb;  // top row first, padded rows of 24-bit pixels
  RowBands* bands;  // null: the caller's thread converts alone
  int bandsWanted;  // 0: as many as BandsFor the size; set before the first conversion
};

// A 24-bit uncompressed bottom-up DIB of a size this driver takes.
int IsDib24(const BITMAPINFOHEADER* format);
const int32_t LargestDibSide = 8192;

// The size pictures are converted at: width a multiple of 16, height even.
int32_t PaddedWidth(int32_t width);
int32_t PaddedHeight(int32_t height);

// Allocates a 4:2:0 picture for a frame of this size with room for the
// padded size; its width and height are the frame's own.
int AllocatePicture(AVFrame* picture, int32_t width, int32_t height);

// Returns 0 or a negative libav error code. The picture must come from
// AllocatePicture.
int ConvertDibToPicture(DibConverter* converter, const void* dib, int32_t width, int32_t height, AVFrame* picture);
void ReleaseDibConverter(DibConverter* converter);
