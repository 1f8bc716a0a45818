// 24-bit bottom-up DIB rows to and from the codec's 4:2:0 pictures, BT.601
// with video range: to pictures through our own row converter (dib_rows.h),
// back through libswscale. BT.601 limited range is what the
// MS-MPEG4 family means (its streams carry no colour description, and the
// decoders that turn them into RGB use it), so every picture is coded so;
// the host turns a source of another matrix or range into RGB first.
//
// swscale's fast 4:2:0-to-RGB path writes whole groups of 16 pixels and gets
// the last columns wrong (and writes past the row) when the width is not a
// multiple of 16; odd sizes also leave the last chroma sample to chance. So
// sizes other than a multiple of 16 wide and even high are converted through
// a padded copy whose edges repeat the last column and row: odd sizes are
// padded, coded in whole macroblocks by the encoder, and cropped on the way
// back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct AVFrame;
struct SwsContext;

struct DibConverter {
  int ready;            // made for the size and direction below
  SwsContext* context;  // decoding only
  int32_t width;   // the picture's own size
  int32_t height;
  int toPicture;   // direction the context was made for
  std::vector<unsigned char> paddedRgb;  // top row first, padded rows of 24-bit pixels
  AVFrame* paddedPicture;                // 4:2:0 copy at the padded size, decoding only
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

// Both return 0 or a negative libav error code. The picture of
// ConvertDibToPicture must come from AllocatePicture.
int ConvertDibToPicture(DibConverter* converter, const void* dib, int32_t width, int32_t height, AVFrame* picture);
int ConvertPictureToDib(DibConverter* converter, const AVFrame* picture, void* dib, int32_t width, int32_t height);
void ReleaseDibConverter(DibConverter* converter);
