// What the 4:2:0-to-rows converters share: the factors of dib_out_rows.h and,
// for the SIMD twins, the byte places that interleave 16 blue, 16 green and
// 16 red bytes into the 48 bytes of 16 pixels.
#pragma once

#include <cstdint>

namespace dib_out_rows {

const int16_t LumaGain = 19078, BlueU = 16526, GreenU = -3209, GreenV = -6660, RedV = 13075;
// Added to the luma term: with 31 rather than half a level (32) and the
// gain one above the nearest, every grey of 16..235 gets its exact level.
const int16_t Rounding = 31;

// For each 16-byte block of the 48 and each channel, the byte of that
// channel's 16 that lands at each place, or -1 where another channel's does.
struct Interleave {
  alignas(16) int8_t places[3][3][16];
};

constexpr Interleave MakeInterleave() {
  Interleave table{};
  for (int block = 0; block < 3; ++block)
    for (int channel = 0; channel < 3; ++channel)
      for (int i = 0; i < 16; ++i) {
        const int byte = 16 * block + i;
        table.places[block][channel][i] = byte % 3 == channel ? (int8_t)(byte / 3) : (int8_t)-1;
      }
  return table;
}

constexpr Interleave Places = MakeInterleave();

}  // namespace dib_out_rows
