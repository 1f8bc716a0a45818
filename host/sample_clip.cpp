#include "host/sample_clip.h"

#include <cstring>

#include "encode/dib_layout.h"

namespace {

// Fine detail that a starved delta frame cannot keep: a hashed grain over
// checks, diagonal stripes and rings, all functions of the world position.
void PatternPixel(uint32_t x, uint32_t y, uint8_t* out) {
  uint32_t hash = x * 73856093u ^ y * 19349663u;
  hash ^= hash >> 13;
  hash *= 0x5bd1e995u;
  hash ^= hash >> 15;
  const uint32_t check = ((x >> 5) ^ (y >> 5)) & 1u;
  const uint32_t stripe = ((x + 2 * y) >> 4) & 1u;
  const int32_t dx = (int32_t)(x % 256u) - 128, dy = (int32_t)(y % 256u) - 128;
  const uint32_t ring = ((uint32_t)(dx * dx + dy * dy) >> 7) & 1u;
  out[0] = (uint8_t)(60 + check * 60 + (hash & 7u) + ring * 30);
  out[1] = (uint8_t)(70 + stripe * 50 + ((hash >> 5) & 7u) + ((x >> 2) & 63u));
  out[2] = (uint8_t)(80 + ring * 60 + ((hash >> 10) & 7u) + ((y >> 2) & 31u));
}

// The second scene: a smooth gradient with a bright disc moving across.
void SecondScenePixel(int32_t x, int32_t y, int32_t frame, uint8_t* out) {
  const int32_t cx = 80 + frame * 12, cy = 240, radius = 70;
  const int32_t dx = x - cx, dy = y - cy;
  if (dx * dx + dy * dy <= radius * radius) {
    out[0] = 230;
    out[1] = 240;
    out[2] = 250;
    return;
  }
  out[0] = (uint8_t)(200 - y * 160 / SampleHeight);
  out[1] = (uint8_t)(40 + x * 120 / SampleWidth);
  out[2] = (uint8_t)(30 + (x + y) * 60 / (SampleWidth + SampleHeight));
}

}  // namespace

void RenderSampleFrame(int32_t index, uint8_t* dib) {
  const uint32_t rowBytes = DibRowBytes(SampleWidth);
  std::memset(dib, 0, DibImageBytes(SampleWidth, SampleHeight));
  // Fade from full brightness to a quarter over the frames before the cut.
  int32_t level = 256;
  if (index >= SampleFadeStart && index < SampleCutFrame)
    level = 256 - (index - SampleFadeStart + 1) * 192 / (SampleCutFrame - SampleFadeStart);
  for (int32_t y = 0; y < SampleHeight; ++y) {
    uint8_t* row = dib + (size_t)(SampleHeight - 1 - y) * rowBytes;
    for (int32_t x = 0; x < SampleWidth; ++x) {
      uint8_t* pixel = row + 3 * x;
      if (index >= SampleCutFrame) {
        SecondScenePixel(x, y, index - SampleCutFrame, pixel);
        continue;
      }
      // One pixel right a frame and one down every fourth: a slow pan.
      PatternPixel((uint32_t)(x + index), (uint32_t)(y + index / 4), pixel);
      if (level != 256)
        for (int c = 0; c < 3; ++c) pixel[c] = (uint8_t)(pixel[c] * level >> 8);
    }
  }
}
