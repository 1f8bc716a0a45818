/*
 * Encodes a fixed list of synthetic frames at two picture sizes and folds the bytes written and
 * the pictures reconstructed into one running FNV-1a hash. One encoder carries its state through
 * the steps of a size, except where a step restarts it, so the order of the steps is part of the
 * result. An encoder failure ends the run at once with 0.
 */
#include "tests/refcodec/sequence_digest.h"

#include "codecs/refcodec/ref_frame.h"
#include "tests/refcodec/synthetic_frames.h"

namespace {

struct DigestStep {
  int32_t shift;  // -1: seeded noise
  bool key;
  uint32_t target;
  bool restartBefore;
};

// Key and delta requests, generous and starved sizes, no request, a restart
// and a change of scene, at an even and an odd size.
const DigestStep kSteps[] = {{0, true, 0, false},      {3, false, 300, false},   {6, false, 30, false},
                             {6, false, 0, false},     {11, true, 900, false},   {15, false, 120, true},
                             {15, false, 5000, false}, {-1, false, 6000, false}, {20, false, 3, false}};
const int32_t kSizes[][2] = {{45, 29}, {96, 64}};

}  // namespace

uint64_t ReferenceSequenceDigest() {
  uint64_t hash = 1469598103934665603ull;
  for (const auto& size : kSizes) {
    RefEncoder encoder;
    if (RefStartEncoder(&encoder, size[0], size[1]) != kRefOk) return 0;
    std::vector<uint8_t> output(DibImageBytes(size[0], size[1]));
    for (const DigestStep& step : kSteps) {
      if (step.restartBefore && RefStartEncoder(&encoder, size[0], size[1]) != kRefOk) return 0;
      const TestFrame frame =
          step.shift < 0 ? MakeNoise(size[0], size[1], 99) : MakeScene(size[0], size[1], step.shift);
      RefEncodeResult result;
      if (RefEncodeFrame(&encoder, frame.pixels.data(), RefEncodeRequest{step.key, step.target, 75, 50}, output.data(),
                         (uint32_t)output.size(), &result) != kRefOk) {
        return 0;
      }
      // Only the written length is hashed, because the buffer is reused and its tail may still
      // hold bytes of an earlier frame.
      hash = Fnv1a(output.data(), result.bytes, hash);
      hash = Fnv1a(encoder.reconstruction.pixels.data(), encoder.reconstruction.pixels.size(), hash);
    }
  }
  return hash;
}
