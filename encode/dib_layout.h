// Frames travel as device-independent bitmaps: 24-bit rows padded to a
// multiple of 4 bytes, bottom row first. Every buffer and every scan in the
// plug-in uses this row length, so host, codec and checks agree on a pixel's
// place even for widths whose rows need padding.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline uint32_t DibRowBytes(int32_t width) { return ((uint32_t)width * 3u + 3u) & ~3u; }
inline uint32_t DibImageBytes(int32_t width, int32_t height) { return DibRowBytes(width) * (uint32_t)height; }

// The header of an uncompressed 24-bit DIB frame of this size.
inline BITMAPINFOHEADER DibFormat(int32_t width, int32_t height) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = width;
  format.biHeight = height;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = BI_RGB;
  format.biSizeImage = DibImageBytes(width, height);
  return format;
}
