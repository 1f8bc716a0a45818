#include "codecs/lavc/dib_picture.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_rows.h"
#include "encode/dib_layout.h"

int IsDib24(const BITMAPINFOHEADER* format) {
  return format != nullptr && format->biCompression == BI_RGB && format->biBitCount == 24 && format->biWidth > 0 &&
         format->biHeight > 0 && format->biWidth <= LargestDibSide && format->biHeight <= LargestDibSide;
}

int32_t PaddedWidth(int32_t width) { return (width + 15) & ~15; }
int32_t PaddedHeight(int32_t height) { return (height + 1) & ~1; }

static int NeedsPadding(int32_t width, int32_t height) {
  return PaddedWidth(width) != width || PaddedHeight(height) != height;
}

int AllocatePicture(AVFrame* picture, int32_t width, int32_t height) {
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = PaddedWidth(width);
  picture->height = PaddedHeight(height);
  int error = av_frame_get_buffer(picture, 0);
  picture->width = width;
  picture->height = height;
  return error;
}

// Made once per size: only sizes that need padding keep a buffer.
static int PrepareConverter(DibConverter* converter, int32_t width, int32_t height) {
  if (converter->ready && converter->width == width && converter->height == height) return 0;
  ReleaseDibConverter(converter);
  if (NeedsPadding(width, height)) converter->paddedRgb.assign((size_t)PaddedWidth(width) * 3 * PaddedHeight(height), 0);
  converter->width = width;
  converter->height = height;
  converter->ready = 1;
  return 0;
}

// Copies rows of bytesPerRow into a plane of the padded size, repeating the
// last sample of each row and the last row.
static void CopyPadded(const unsigned char* source, int sourceStride, int32_t columns, int32_t rows, int bytesPerSample,
                       unsigned char* target, int targetStride, int32_t paddedColumns, int32_t paddedRows) {
  for (int32_t y = 0; y < paddedRows; ++y) {
    const unsigned char* from = source + (ptrdiff_t)sourceStride * (y < rows ? y : rows - 1);
    unsigned char* to = target + (ptrdiff_t)targetStride * y;
    std::memcpy(to, from, (size_t)columns * bytesPerSample);
    const unsigned char* last = from + (columns - 1) * bytesPerSample;
    for (int32_t x = columns; x < paddedColumns; ++x) std::memcpy(to + x * bytesPerSample, last, bytesPerSample);
  }
}

int ConvertDibToPicture(DibConverter* converter, const void* dib, int32_t width, int32_t height, AVFrame* picture) {
  int error = PrepareConverter(converter, width, height);
  if (error < 0) return error;
  int rowBytes = (int)DibRowBytes(width);
  // Bottom row first: the top row is the last in memory, and rows run back.
  const unsigned char* top = (const unsigned char*)dib + (size_t)rowBytes * (uint32_t)(height - 1);
  const uint8_t* rows[4] = {top, nullptr, nullptr, nullptr};
  int strides[4] = {-rowBytes, 0, 0, 0};
  int32_t h = height;
  if (NeedsPadding(width, height)) {
    int32_t w = PaddedWidth(width);
    h = PaddedHeight(height);
    CopyPadded(top, -rowBytes, width, height, 3, converter->paddedRgb.data(), w * 3, w, h);
    rows[0] = converter->paddedRgb.data();
    strides[0] = w * 3;
  }
  const RgbRowsToYuv convert = ActiveRgbRowsVariant()->convert;
  const int32_t w = PaddedWidth(width);
  // The frame was usually written by another core (the host's reading
  // thread): its lines come from that core's cache or from memory, at a
  // latency the streaming prefetchers, which stop at every page, do not hide.
  // Asking for the rows four pairs ahead while a pair is converted does: a
  // 720p job's conversion took 20-30 % less time, the whole job 1-9 % less.
  const int32_t PrefetchRows = 8, rowBytes3 = w * 3;
  for (int32_t y = 0; y < h; y += 2) {
    const uint8_t* upper = rows[0] + (ptrdiff_t)strides[0] * y;
    if (y + PrefetchRows + 1 < h) {
      const uint8_t* ahead = upper + (ptrdiff_t)strides[0] * PrefetchRows;
      for (int32_t b = 0; b < rowBytes3; b += 64) {
        __builtin_prefetch(ahead + b);
        __builtin_prefetch(ahead + strides[0] + b);
      }
    }
    convert(upper, upper + strides[0], w, picture->data[0] + (ptrdiff_t)picture->linesize[0] * y,
            picture->data[0] + (ptrdiff_t)picture->linesize[0] * (y + 1),
            picture->data[1] + (ptrdiff_t)picture->linesize[1] * (y / 2),
            picture->data[2] + (ptrdiff_t)picture->linesize[2] * (y / 2));
  }
  return 0;
}

void ReleaseDibConverter(DibConverter* converter) {
  converter->paddedRgb.clear();
  converter->paddedRgb.shrink_to_fit();
  converter->width = 0;
  converter->height = 0;
  converter->ready = 0;
}
