// The reference codec's quantiser and its rate control: how many bits a
// frame takes at a quantiser, and the choice of quantiser and blocks that
// makes a frame fit its size. Shared by the frame coder's two halves only.
#pragma once

#include <cstdint>

#include "codecs/refcodec/ref_block.h"
#include "codecs/refcodec/ref_frame.h"

const int kRefCoefficientsPerBlock = kRefPlaneCount * kRefBlockArea;
const int kRefPeaksPerBlock = kRefPlaneCount * kRefBandCount;

struct RefQuantiserSteps {
  uint32_t step[kRefBandCount];
  uint32_t reciprocal[kRefBandCount];
  uint32_t rounding[kRefBandCount];
};

inline RefQuantiserSteps RefStepsOf(uint32_t quantiser) {
  RefQuantiserSteps steps;
  for (int band = 0; band < kRefBandCount; band++) {
    const uint32_t step = RefBandStep(quantiser, band);
    steps.step[band] = step;
    steps.reciprocal[band] = (65536u + step - 1u) / step;
    // A dead zone of two thirds of a step: small details go to zero first.
    steps.rounding[band] = step / 3u;
  }
  return steps;
}

// Encoder-side choice only; the decoder just multiplies by the step.
inline uint32_t RefQuantise(uint32_t magnitude, int band, const RefQuantiserSteps& steps) {
  return ((magnitude + steps.rounding[band]) * steps.reciprocal[band]) >> 16;
}

inline uint32_t RefMagnitude(int32_t value) { return (uint32_t)(value < 0 ? -value : value); }

// Exact size in bits of the frame that codes every candidate worth coding at
// these steps, stopping early once past `limit`. Marks the blocks it codes
// in encoder->coded.
uint64_t RefCountFrameBits(RefEncoder* encoder, const RefQuantiserSteps& steps, uint64_t limit);

// The finest quantiser from `lowest` up whose frame fits, with that frame's
// blocks marked in encoder->bestCoded; kRefQuantiserCount when even the
// coarsest overflows.
uint32_t RefSearchQuantiser(RefEncoder* encoder, uint32_t lowest, uint32_t hint, uint64_t budgetBits);

// For a frame that overflows at the coarsest quantiser: marks in
// encoder->bestCoded the blocks to code, by error, so that the frame fits.
void RefChooseBlocksByError(RefEncoder* encoder, const RefQuantiserSteps& steps, uint64_t budgetBits,
                            uint32_t blockCount);
