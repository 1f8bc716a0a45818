/*
 * Splits an 8x8 block into averages and differences at three scales, puts it back without loss,
 * and gives each band's quantiser step. Each forward level leaves its averages in the top left
 * quarter, the only part the next level touches. The inverse undoes levels and passes in exactly
 * reversed order, since floored halving makes another order inexact.
 */
#include "codecs/refcodec/ref_block.h"

namespace {

// One lifting pass over `count` values `stride` apart: averages first, then
// differences, each half in place. Fixed sizes let the compiler unroll it.
template <int count, int stride>
void ForwardPairs(int32_t* values) {
  // Results wait here because, for counts above 2, the first difference's slot still holds an
  // unread input.
  int32_t scratch[count];
  const int half = count / 2;
  for (int i = 0; i < half; i++) {
    const int32_t a = values[(2 * i) * stride];
    const int32_t b = values[(2 * i + 1) * stride];
    const int32_t difference = a - b;
    // The floored mean of a and b: 5 and 2 give difference 3 and average 2 + 1 = 3.
    scratch[i] = b + RefFloorHalf(difference);
    scratch[half + i] = difference;
  }
  for (int i = 0; i < count; i++) values[i * stride] = scratch[i];
}

template <int count, int stride>
void InversePairs(int32_t* values) {
  int32_t scratch[count];
  const int half = count / 2;
  for (int i = 0; i < half; i++) {
    const int32_t average = values[i * stride];
    const int32_t difference = values[(half + i) * stride];
    // Takes off the same floored half: average 3 and difference 3 give b = 2, then a = 5.
    const int32_t b = average - RefFloorHalf(difference);
    scratch[2 * i] = difference + b;
    scratch[2 * i + 1] = b;
  }
  for (int i = 0; i < count; i++) values[i * stride] = scratch[i];
}

template <int size>
void ForwardLevel(int32_t* block) {
  for (int row = 0; row < size; row++) ForwardPairs<size, 1>(block + row * kRefBlockSide);
  for (int column = 0; column < size; column++) ForwardPairs<size, kRefBlockSide>(block + column);
}

template <int size>
void InverseLevel(int32_t* block) {
  for (int column = 0; column < size; column++) InversePairs<size, kRefBlockSide>(block + column);
  for (int row = 0; row < size; row++) InversePairs<size, 1>(block + row * kRefBlockSide);
}

const uint16_t kBaseSteps[kRefQuantiserCount] = {1,  2,  3,  4,  5,  6,  8,  10,  12,  14,  16,  20,  24, 28,
                                                 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256};

}  // namespace

void RefForwardHaar(int32_t block[kRefBlockArea]) {
  ForwardLevel<8>(block);
  ForwardLevel<4>(block);
  ForwardLevel<2>(block);
}

void RefInverseHaar(int32_t block[kRefBlockArea]) {
  InverseLevel<2>(block);
  InverseLevel<4>(block);
  InverseLevel<8>(block);
}

uint32_t RefBandStep(uint32_t quantiser, int band) {
  const uint32_t base = kBaseSteps[quantiser < kRefQuantiserCount ? quantiser : kRefQuantiserCount - 1];
  // The step halves with each coarser band: base 8 gives 1, 2, 4, 8 for bands 0 to 3. Base 6
  // divides to 0 in band 0, which is raised to 1.
  const uint32_t divisor = 1u << (3 - band);
  const uint32_t step = base / divisor;
  return step == 0 ? 1 : step;
}
