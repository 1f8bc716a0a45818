#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encode/frame_copy.h"

namespace {

// Every length around the 16- and 64-byte steps and whole frames, the
// target at each place within 16 bytes and the source off by another: the
// copy holds the source's bytes and nothing beside the target changes.
TEST(FrameCopy, CopiesExactlyTheBytesAtAnyPlace) {
  const size_t lengths[] = {0, 1, 3, 15, 16, 17, 31, 47, 63, 64, 65, 79, 127, 128, 191, 8 * 8 * 3 + 5,
                            640 * 480 * 3, 1280 * 720 * 3 + 7};
  const size_t guard = 32;
  for (size_t length : lengths)
    for (size_t targetOffset : {0, 1, 7, 8, 15})
      for (size_t sourceOffset : {0, 3, 12}) {
        std::vector<uint8_t> source(length + sourceOffset + 1);
        for (size_t i = 0; i < source.size(); ++i) source[i] = (uint8_t)(i * 131 + length);
        std::vector<uint8_t> target(guard + 16 + length + guard, 0xA5);
        // Placed relative to a 16-byte boundary inside the buffer.
        const size_t start = guard + ((16 - ((uintptr_t)&target[guard] & 15)) & 15) + targetOffset;
        const std::vector<uint8_t> before = target;
        CopyFrameAside(&target[start], &source[sourceOffset], length);
        for (size_t i = 0; i < target.size(); ++i) {
          const bool inside = i >= start && i < start + length;
          const uint8_t want = inside ? source[sourceOffset + i - start] : before[i];
          ASSERT_EQ(want, target[i]) << "length " << length << " target offset " << targetOffset << " source offset "
                                     << sourceOffset << " byte " << i;
        }
      }
}

}  // namespace
