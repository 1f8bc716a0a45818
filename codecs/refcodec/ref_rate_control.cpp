#include "codecs/refcodec/ref_rate_control.h"

#include <algorithm>

#include "codecs/refcodec/ref_bitstream.h"

namespace {

// ---- Bit counts -----------------------------------------------------------

uint32_t PlaneBits(const int16_t* coefficients, const uint16_t* peaks, const RefQuantiserSteps& steps) {
  uint32_t bits = 0;
  uint32_t nonZero = 0;
  uint32_t run = 0;
  for (int band = 0; band < kRefBandCount; band++) {
    const int first = kRefBandFirstSlot[band];
    const int end = kRefBandFirstSlot[band + 1];
    // A band whose largest magnitude quantises to zero is all zeros.
    if (RefQuantise(peaks[band], band, steps) == 0) {
      run += (uint32_t)(end - first);
      continue;
    }
    for (int slot = first; slot < end; slot++) {
      const uint32_t level = RefQuantise(RefMagnitude(coefficients[slot]), band, steps);
      if (level == 0) {
        run++;
        continue;
      }
      bits += RefUeBits(run) + RefUeBits(level - 1) + 1;
      nonZero++;
      run = 0;
    }
  }
  return bits + RefUeBits(nonZero);
}

// Bits of a block's three planes; 0 when every plane quantises to nothing,
// so the block is better left out.
uint32_t BlockBits(const RefEncoder& encoder, uint32_t slot, const RefQuantiserSteps& steps) {
  const int16_t* coefficients = encoder.coefficients.data() + (size_t)slot * kRefCoefficientsPerBlock;
  const uint16_t* peaks = encoder.bandPeaks.data() + (size_t)slot * kRefPeaksPerBlock;
  uint32_t bits = 0;
  for (int plane = 0; plane < kRefPlaneCount; plane++) {
    bits += PlaneBits(coefficients + plane * kRefBlockArea, peaks + plane * kRefBandCount, steps);
  }
  return bits == (uint32_t)kRefPlaneCount * RefUeBits(0) ? 0 : bits;
}

}  // namespace

// Exact size in bits of the frame that codes every candidate worth coding at
// these steps, stopping early once past `limit`. Marks the blocks it codes.
uint64_t RefCountFrameBits(RefEncoder* encoder, const RefQuantiserSteps& steps, uint64_t limit) {
  uint64_t bits = kRefFrameHeaderBytes * 8u;
  uint32_t codedCount = 0;
  int64_t previous = -1;
  for (uint32_t slot = 0; slot < encoder->candidates.size(); slot++) {
    const uint32_t blockBits = BlockBits(*encoder, slot, steps);
    encoder->coded[slot] = blockBits != 0;
    if (blockBits == 0) continue;
    const uint32_t index = encoder->candidates[slot];
    bits += RefUeBits((uint32_t)(index - previous - 1)) + blockBits;
    previous = index;
    codedCount++;
    if (bits > limit) return bits;
  }
  return bits + RefUeBits(codedCount);
}

// When even the coarsest quantiser overflows the budget: code the blocks in
// order of their error, each costed at the longest distance code it could
// need, so the frame written afterwards is sure to fit.
void RefChooseBlocksByError(RefEncoder* encoder, const RefQuantiserSteps& steps, uint64_t budgetBits,
                            uint32_t blockCount) {
  const uint32_t candidateCount = (uint32_t)encoder->candidates.size();
  encoder->priority.clear();
  for (uint32_t slot = 0; slot < candidateCount; slot++) {
    encoder->blockBits[slot] = BlockBits(*encoder, slot, steps);
    encoder->bestCoded[slot] = 0;
    if (encoder->blockBits[slot] != 0) encoder->priority.push_back(slot);
  }
  const std::vector<uint32_t>& error = encoder->blockError;
  const std::vector<uint32_t>& index = encoder->candidates;
  std::sort(encoder->priority.begin(), encoder->priority.end(), [&](uint32_t a, uint32_t b) {
    const uint32_t errorA = error[index[a]];
    const uint32_t errorB = error[index[b]];
    return errorA != errorB ? errorA > errorB : index[a] < index[b];
  });
  const uint32_t longestDistance = RefUeBits(blockCount);
  uint64_t bits = kRefFrameHeaderBytes * 8u + longestDistance;
  for (uint32_t slot : encoder->priority) {
    const uint64_t cost = (uint64_t)encoder->blockBits[slot] + longestDistance;
    if (bits + cost > budgetBits) continue;
    bits += cost;
    encoder->bestCoded[slot] = 1;
  }
}

// The finest quantiser from `lowest` up whose frame fits, searched outwards
// from where the previous frame of the same kind ended, so that a steady
// scene costs two or three counts. Leaves that frame's blocks marked in
// bestCoded; answers kRefQuantiserCount when even the coarsest overflows.
uint32_t RefSearchQuantiser(RefEncoder* encoder, uint32_t lowest, uint32_t hint, uint64_t budgetBits) {
  const uint32_t coarsest = kRefQuantiserCount - 1;
  auto fits = [&](uint32_t quantiser) {
    if (RefCountFrameBits(encoder, RefStepsOf(quantiser), budgetBits) > budgetBits) return false;
    encoder->bestCoded.swap(encoder->coded);
    return true;
  };
  // Bracket: tooFine does not fit (or lies below lowest), fine fits.
  int64_t tooFine, fine;
  const uint32_t start = std::min(std::max(hint, lowest), coarsest);
  if (fits(start)) {
    fine = start;
    tooFine = (int64_t)lowest - 1;
    for (uint32_t step = 1; fine > (int64_t)lowest; step *= 2) {
      const int64_t probe = std::max<int64_t>(fine - step, lowest);
      if (!fits((uint32_t)probe)) {
        tooFine = probe;
        break;
      }
      fine = probe;
    }
  } else {
    tooFine = start;
    fine = -1;
    for (uint32_t step = 1; tooFine < (int64_t)coarsest; step *= 2) {
      const int64_t probe = std::min<int64_t>(tooFine + step, coarsest);
      if (fits((uint32_t)probe)) {
        fine = probe;
        break;
      }
      tooFine = probe;
    }
    if (fine < 0) return kRefQuantiserCount;
  }
  while (fine - tooFine > 1) {
    const int64_t middle = (tooFine + fine) / 2;
    if (fits((uint32_t)middle)) {
      fine = middle;
    } else {
      tooFine = middle;
    }
  }
  // Every fit lowers `fine`, so bestCoded holds the frame of `fine`.
  return (uint32_t)fine;
}
