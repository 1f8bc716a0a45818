// Pixel conversions into the plug-in's frames: bottom-up DIB rows of 24-bit
// blue, green, red, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>

struct Bgr {
  uint8_t b, g, r;
};

// One limited-range BT.601 sample triple to 8-bit BGR, in integer maths so
// both targets give the same bytes.
Bgr YuvToBgr(int y, int u, int v);

// Planar Y'CbCr with chroma planes subsampled by 1 << shiftX across and
// 1 << shiftY down (4:2:0 is 1, 1; 4:4:4 is 0, 0), top row first, into a
// DIB. Chroma planes are (width + (1 << shiftX) - 1) >> shiftX samples wide.
void PlanarYuvToDib(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane, int32_t width,
                    int32_t height, int shiftX, int shiftY, uint8_t* dib);

// Packed bgr24 rows, top row first and unpadded as ffmpeg writes them, into
// a DIB; the padding bytes become 0.
void TopDownBgrToDib(const uint8_t* rows, int32_t width, int32_t height, uint8_t* dib);

// BT.601 luma of a BGR pixel in the limited range the codecs work in.
int LumaOfBgr(const uint8_t* pixel);
