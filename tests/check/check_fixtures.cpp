/*
 * Builds guarded source and decoded frames, fills them from a seeded generator and puts the same
 * question to an engine and its reference. A new pair is writable: it is filled, sealed before the
 * engines run, and unsealed before the next fill, which would fault otherwise. When two answers
 * differ, the pair is asked again over smaller areas to find the block responsible, and the
 * failure carries the seed that recreates the frames.
 */
#include "tests/check/check_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "encode/dib_layout.h"

// Both buffers get the same size from the same geometry, which the whole-frame copies between them
// rely on. The pixels start out writable.
CheckFrames::CheckFrames(int width, int height)
    : format(),
      source(DibImageBytes(width, height), GuardSide::AfterEnd),
      decoded(DibImageBytes(width, height), GuardSide::BeforeStart) {
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = width;
  format.biHeight = height;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = BI_RGB;
  format.biSizeImage = DibImageBytes(width, height);
}

size_t RowBytesOf(const CheckFrames& frames) { return DibRowBytes(frames.format.biWidth); }

// Row 0 is the first row in memory, whatever its place in the picture. In a frame 5 wide a row
// takes 16 bytes, so (4, 2) is at 2 * 16 + 4 * 3 = 44. Nothing is checked: an x past the width
// lands in padding or the next row.
unsigned char* PixelAt(GuardedFrame* frame, const CheckFrames& frames, int x, int y) {
  return frame->data + (size_t)y * RowBytesOf(frames) + (size_t)x * 3;
}

void SealFrames(CheckFrames* frames) {
  MakeFrameReadOnly(&frames->source);
  MakeFrameReadOnly(&frames->decoded);
}

void UnsealFrames(CheckFrames* frames) {
  MakeFrameWritable(&frames->source);
  MakeFrameWritable(&frames->decoded);
}

uint64_t CheckSeed() {
  // Initialised on the first call and kept, so all tests of a run share one seed and it is printed
  // once.
  static const uint64_t seed = [] {
    const char* text = std::getenv("TR8K_CHECK_SEED");
    // An empty variable counts as unset. Base 0 accepts decimal and 0x forms, and text that is no
    // number gives 0. The random device yields 32 bits, which the multiplication spreads over 64.
    const uint64_t chosen = text && *text ? std::strtoull(text, nullptr, 0) : std::random_device()() * 0x9E3779B97F4A7C15ull;
    std::printf("block-noise check seed: TR8K_CHECK_SEED=%llu\n", (unsigned long long)chosen);
    return chosen;
  }();
  return seed;
}

void FillRandom(GuardedFrame* frame, std::mt19937_64* random) {
  // Spends one draw per byte, so the frame size decides where the generator stands afterwards.
  // Changing that changes what a known seed produces.
  for (size_t i = 0; i < frame->size; ++i) frame->data[i] = (unsigned char)(*random)();
}

void CopySourceToDecoded(CheckFrames* frames) {
  if (frames->source.size) std::memcpy(frames->decoded.data, frames->source.data, frames->source.size);
}

// Starts from an exact copy, so the source must be filled first and the decoded frame must be
// writable.
void AddBlockNoise(CheckFrames* frames, std::mt19937_64* random) {
  static const int kAmplitudes[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 128, 255};
  CopySourceToDecoded(frames);
  const int width = frames->format.biWidth, height = frames->format.biHeight;
  for (int blockY = 0; blockY < height; blockY += 8) {
    for (int blockX = 0; blockX < width; blockX += 8) {
      const int amplitude = kAmplitudes[(*random)() % (sizeof(kAmplitudes) / sizeof(kAmplitudes[0]))];
      // A share of 0 moves no pixel and 64 moves all of them, because the draw below it runs from
      // 0 to 63.
      const unsigned share = (unsigned)((*random)() % 65);  // pixels out of 64 that move
      for (int y = blockY; y < height && y < blockY + 8; ++y) {
        for (int x = blockX; x < width && x < blockX + 8; ++x) {
          if ((*random)() % 64 >= share) continue;
          unsigned char* pixel = PixelAt(&frames->decoded, *frames, x, y);
          for (int channel = 0; channel < 3; ++channel) {
            // An amplitude of 3 draws 0 to 6 and shifts it to -3 to 3; an amplitude of 0 leaves
            // the byte alone. The sum is clamped, so 250 + 12 becomes 255 and does not wrap to a
            // dark value.
            const int moved = pixel[channel] + (int)((*random)() % (2 * amplitude + 1)) - amplitude;
            pixel[channel] = (unsigned char)(moved < 0 ? 0 : moved > 255 ? 255 : moved);
          }
        }
      }
    }
  }
  const size_t rowBytes = RowBytesOf(*frames), pixelBytes = (size_t)width * 3;
  for (int y = 0; y < height; ++y)
    for (size_t i = pixelBytes; i < rowBytes; ++i) frames->decoded.data[(size_t)y * rowBytes + i] = (unsigned char)(*random)();
}

const std::vector<int>& ThresholdList() {
  // Used for both thresholds, which makes 121 pairs. 64 is a full block, 65 is more than a block
  // can hold, and 255 is the largest luma difference.
  static const std::vector<int> values = {0, 1, 7, 8, 9, 16, 28, 63, 64, 65, 255};
  return values;
}

std::vector<EngineUnderTest> EnginesUnderTest() {
  std::vector<EngineUnderTest> engines;
  // Starts at 1 because entry 0 is no vector variant and needs no comparison here.
  for (int i = 1; i < BlockNoiseVariantCount(); ++i) {
    const BlockNoiseVariant* variant = BlockNoiseVariantAt(i);
    if (!variant->supported()) {
      std::printf("block-noise variant %s: not supported by this processor, not tested\n", variant->name);
      continue;
    }
    engines.push_back({std::string(variant->name) + " plain", variant->plain, CheckBlockNoise_c});
    engines.push_back({std::string(variant->name) + " MMX", variant->mmx, CheckBlockNoiseMmx_c});
  }
  engines.push_back({"dispatch plain", CheckBlockNoise, CheckBlockNoise_c});
  engines.push_back({"dispatch MMX", CheckBlockNoiseMmx, CheckBlockNoiseMmx_c});
  return engines;
}

namespace {

struct Answers {
  int candidate;
  int reference;
};

// Passes identical arguments to both engines, so a difference can come only from the engines
// themselves.
Answers Ask(const EngineUnderTest& engine, const unsigned char* source, const unsigned char* decoded,
            const BITMAPINFOHEADER& format, int yDifference, int pixelCount) {
  return {engine.candidate(source, decoded, &format, yDifference, pixelCount),
          engine.reference(source, decoded, &format, yDifference, pixelCount)};
}

// Narrows a disagreement down to one block: first the block row (the answer
// over the first k block rows), then, on a copy of that block row, the block
// that alone makes the answers differ.
std::string LocateDifference(const EngineUnderTest& engine, const CheckFrames& frames, int yDifference,
                             int pixelCount) {
  const int width = frames.format.biWidth, height = frames.format.biHeight;
  if (width <= 0 || height <= 0) return "no block";
  int blockY = -1;
  for (int top = 0; top < height && blockY < 0; top += 8) {
    BITMAPINFOHEADER shorter = frames.format;
    // For a height of 19 the areas tried are 8, 16 and 19 rows. Rows lie in memory from the start
    // of the buffer, so lowering the height is enough and no copy is needed. The first area that
    // disagrees ends with the block row to blame.
    shorter.biHeight = top + 8 < height ? top + 8 : height;
    const Answers answers = Ask(engine, frames.source.data, frames.decoded.data, shorter, yDifference, pixelCount);
    if (answers.candidate != answers.reference) blockY = top;
  }
  std::ostringstream out;
  if (blockY < 0) return "no block row alone shows it";
  const int rows = height - blockY < 8 ? height - blockY : 8;
  const size_t rowBytes = RowBytesOf(frames);
  // The frames under test are sealed, so blocks are isolated in a separate pair that can be
  // written.
  CheckFrames strip(width, rows);
  std::memcpy(strip.source.data, frames.source.data + (size_t)blockY * rowBytes, strip.source.size);
  for (int blockX = 0; blockX < width; blockX += 8) {
    // Undoes the previous block, so that only the current one differs from the source.
    std::memcpy(strip.decoded.data, strip.source.data, strip.source.size);
    for (int y = 0; y < rows; ++y)
      for (int x = blockX; x < width && x < blockX + 8; ++x)
        std::memcpy(PixelAt(&strip.decoded, strip, x, y), frames.decoded.data + (size_t)(blockY + y) * rowBytes + (size_t)x * 3, 3);
    // Sealed just for the call, then reopened because the next round writes to it again.
    SealFrames(&strip);
    const Answers answers = Ask(engine, strip.source.data, strip.decoded.data, strip.format, yDifference, pixelCount);
    UnsealFrames(&strip);
    if (answers.candidate != answers.reference) {
      out << "block at pixel (" << blockX << ", " << blockY << "): alone it gives " << answers.candidate
          << ", reference " << answers.reference;
      return out.str();
    }
  }
  out << "block row at y " << blockY << ", no single block of it alone shows it";
  return out.str();
}

}  // namespace

bool ExpectSameAnswer(const EngineUnderTest& engine, const CheckFrames& frames, int yDifference, int pixelCount,
                      const std::string& context) {
  const Answers answers = Ask(engine, frames.source.data, frames.decoded.data, frames.format, yDifference, pixelCount);
  // Agreement returns at once, so the costly search runs only after a mismatch.
  if (answers.candidate == answers.reference) return true;
  // Records the failure without ending the test, which lets callers continue their sweep and count
  // the returned results.
  ADD_FAILURE() << engine.name << " disagrees with its reference: seed TR8K_CHECK_SEED=" << CheckSeed() << ", "
                << context << ", " << frames.format.biWidth << "x" << frames.format.biHeight << ", yDifference "
                << yDifference << ", pixelCount " << pixelCount << ": " << engine.name << " says "
                << answers.candidate << ", reference says " << answers.reference << "; "
                << LocateDifference(engine, frames, yDifference, pixelCount);
  return false;
}
