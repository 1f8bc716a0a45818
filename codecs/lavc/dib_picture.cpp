#include "codecs/lavc/dib_picture.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_rows.h"
#include "codecs/lavc/row_bands.h"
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

// Made once per size: only sizes that need padding keep a buffer, only
// large ones threads.
static int PrepareConverter(DibConverter* converter, int32_t width, int32_t height) {
  if (converter->ready && converter->width == width && converter->height == height) return 0;
  ReleaseDibConverter(converter);
  if (NeedsPadding(width, height)) converter->paddedRgb.assign((size_t)PaddedWidth(width) * 3 * PaddedHeight(height), 0);
  converter->bands = StartRowBands(converter->bandsWanted > 0 ? converter->bandsWanted : BandsFor(width, height));
  converter->width = width;
  converter->height = height;
  converter->ready = 1;
  return 0;
}

// Copies rows [begin, end) of a plane of the padded size from rows of
// bytesPerRow, repeating the last sample of each row and the last row.
static void CopyPadded(const unsigned char* source, int sourceStride, int32_t columns, int32_t rows, int bytesPerSample,
                       unsigned char* target, int targetStride, int32_t paddedColumns, int32_t begin, int32_t end) {
  for (int32_t y = begin; y < end; ++y) {
    const unsigned char* from = source + (ptrdiff_t)sourceStride * (y < rows ? y : rows - 1);
    unsigned char* to = target + (ptrdiff_t)targetStride * y;
    std::memcpy(to, from, (size_t)columns * bytesPerSample);
    const unsigned char* last = from + (columns - 1) * bytesPerSample;
    for (int32_t x = columns; x < paddedColumns; ++x) std::memcpy(to + x * bytesPerSample, last, bytesPerSample);
  }
}

namespace {

struct Conversion {
  const unsigned char* top;  // the DIB's top row; rows run back by rowBytes
  int rowBytes;
  int32_t width, height;     // the frame's own size
  int32_t paddedWidth, paddedHeight;
  unsigned char* padded;     // null when the size needs no padding
  AVFrame* picture;
  RgbRowsToYuv convert;
};

void ConvertRows(void* context, int32_t begin, int32_t end) {
  const Conversion& c = *static_cast<const Conversion*>(context);
  const uint8_t* rows = c.top;
  ptrdiff_t stride = -c.rowBytes;
  if (c.padded != nullptr) {
    CopyPadded(c.top, -c.rowBytes, c.width, c.height, 3, c.padded, c.paddedWidth * 3, c.paddedWidth, begin, end);
    rows = c.padded;
    stride = c.paddedWidth * 3;
  }
  AVFrame* picture = c.picture;
  // The frame was usually written by another core (the host's reading
  // thread): its lines come from that core's cache or from memory, at a
  // latency the streaming prefetchers, which stop at every page, do not hide.
  // Asking for the rows four pairs ahead while a pair is converted does: a
  // 720p job's conversion took 20-30 % less time, the whole job 1-9 % less.
  // The rows ahead may be another thread's next chunk, and are asked for all
  // the same: whichever thread takes them finds them nearer.
  const int32_t PrefetchRows = 8, rowBytes3 = c.paddedWidth * 3;
  for (int32_t y = begin; y < end; y += 2) {
    const uint8_t* upper = rows + stride * y;
    if (y + PrefetchRows + 1 < c.paddedHeight) {
      const uint8_t* ahead = upper + stride * PrefetchRows;
      for (int32_t b = 0; b < rowBytes3; b += 64) {
        __builtin_prefetch(ahead + b);
        __builtin_prefetch(ahead + stride + b);
      }
    }
    c.convert(upper, upper + stride, c.paddedWidth, picture->data[0] + (ptrdiff_t)picture->linesize[0] * y,
              picture->data[0] + (ptrdiff_t)picture->linesize[0] * (y + 1),
              picture->data[1] + (ptrdiff_t)picture->linesize[1] * (y / 2),
              picture->data[2] + (ptrdiff_t)picture->linesize[2] * (y / 2));
  }
}

}  // namespace

int ConvertDibToPicture(DibConverter* converter, const void* dib, int32_t width, int32_t height, AVFrame* picture) {
  int error = PrepareConverter(converter, width, height);
  if (error < 0) return error;
  const int rowBytes = (int)DibRowBytes(width);
  Conversion conversion;
  // Bottom row first: the top row is the last in memory, and rows run back.
  conversion.top = (const unsigned char*)dib + (size_t)rowBytes * (uint32_t)(height - 1);
  conversion.rowBytes = rowBytes;
  conversion.width = width;
  conversion.height = height;
  conversion.paddedWidth = PaddedWidth(width);
  conversion.paddedHeight = PaddedHeight(height);
  conversion.padded = NeedsPadding(width, height) ? converter->paddedRgb.data() : nullptr;
  conversion.picture = picture;
  conversion.convert = ActiveRgbRowsVariant()->convert;
  RunRowBands(converter->bands, conversion.paddedHeight, ConvertRows, &conversion);
  return 0;
}

void ReleaseDibConverter(DibConverter* converter) {
  StopRowBands(converter->bands);
  converter->bands = nullptr;
  converter->paddedRgb.clear();
  converter->paddedRgb.shrink_to_fit();
  converter->width = 0;
  converter->height = 0;
  converter->ready = 0;
}
