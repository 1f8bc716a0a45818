// Small deterministic DIB frames for the reference codec's tests: smooth
// scenes with a textured patch that moves, and seeded noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/dib_layout.h"

struct TestFrame {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;
};

// Steps a linear congruential generator modulo 2^32 and returns its top byte, 0 to 255, since the
// low bits of such a generator repeat after short periods.
inline uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 24;
}

// A gradient background; a noise-textured square of a third of the width
// sits `shift` pixels from the left edge. Padding bytes are zero.
inline TestFrame MakeScene(int32_t width, int32_t height, int32_t shift) {
  TestFrame frame{width, height, std::vector<uint8_t>(DibImageBytes(width, height), 0)};
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t side = width / 3 > 0 ? width / 3 : 1;
  for (int32_t y = 0; y < height; y++) {
    // Seeded from the row alone and drawn once per pixel, inside the patch or not, so the texture
    // at a given x and y is the same for every shift. A larger shift slides the patch like a
    // window over a fixed texture.
    uint32_t noise = 7u + (uint32_t)y * 131u;
    for (int32_t x = 0; x < width; x++) {
      uint8_t* pixel = frame.pixels.data() + (size_t)y * rowBytes + (size_t)x * 3;
      const uint32_t texture = NextRandom(&noise);
      const bool inPatch = x >= shift && x < shift + side && y >= height / 4 && y < height / 4 + side;
      // The gradients stay within a byte: blue runs from 40 to at most 199, and at width 64 the
      // last column gives 40 + 63 * 160 / 64 = 197.
      pixel[0] = (uint8_t)(inPatch ? texture : 40 + (x * 160) / width);
      pixel[1] = (uint8_t)(inPatch ? 255 - texture : 60 + (y * 120) / height);
      pixel[2] = (uint8_t)(inPatch ? texture / 2 : 200 - (x + y) * 100 / (width + height));
    }
  }
  return frame;
}

inline TestFrame MakeNoise(int32_t width, int32_t height, uint32_t seed) {
  TestFrame frame{width, height, std::vector<uint8_t>(DibImageBytes(width, height), 0)};
  const uint32_t rowBytes = DibRowBytes(width);
  for (int32_t y = 0; y < height; y++) {
    for (uint32_t i = 0; i < (uint32_t)width * 3; i++)
      frame.pixels[(size_t)y * rowBytes + i] = (uint8_t)NextRandom(&seed);
  }
  return frame;
}

// Copies columns [left, right) of `from` into `into`.
inline void PasteColumns(const TestFrame& from, int32_t left, int32_t right, TestFrame* into) {
  // One offset serves both frames, so they must have the same size, and the columns must lie
  // within it.
  const uint32_t rowBytes = DibRowBytes(from.width);
  for (int32_t y = 0; y < from.height; y++) {
    for (int32_t x = left; x < right; x++) {
      for (int c = 0; c < 3; c++) {
        const size_t at = (size_t)y * rowBytes + (size_t)x * 3 + c;
        into->pixels[at] = from.pixels[at];
      }
    }
  }
}

struct FrameError {
  // Largest mean absolute error per sample over the 8x8 blocks.
  double worstBlockMean;
  double mean;
};

inline FrameError CompareFrames(const TestFrame& source, const uint8_t* decoded) {
  const uint32_t rowBytes = DibRowBytes(source.width);
  FrameError result{0, 0};
  uint64_t total = 0;
  for (int32_t by = 0; by < source.height; by += 8) {
    for (int32_t bx = 0; bx < source.width; bx += 8) {
      uint64_t sum = 0, samples = 0;
      // Edge blocks are clipped to the picture and averaged over the samples they really have: at
      // 33x17 the last block is one pixel, three samples.
      for (int32_t y = by; y < by + 8 && y < source.height; y++) {
        for (int32_t x = bx; x < bx + 8 && x < source.width; x++) {
          for (int c = 0; c < 3; c++) {
            const size_t at = (size_t)y * rowBytes + (size_t)x * 3 + c;
            // Subtracts the smaller from the larger, so no negative difference reaches the
            // unsigned sum.
            sum += (uint64_t)(source.pixels[at] > decoded[at] ? source.pixels[at] - decoded[at]
                                                              : decoded[at] - source.pixels[at]);
            samples++;
          }
        }
      }
      total += sum;
      const double mean = (double)sum / (double)samples;
      if (mean > result.worstBlockMean) result.worstBlockMean = mean;
    }
  }
  result.mean = (double)total / ((double)source.width * source.height * 3);
  return result;
}

// Passing an earlier result as the starting hash continues it, as if both buffers had been hashed
// as one; the product wraps modulo 2^64.
inline uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 1469598103934665603ull) {
  for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}
