#include <gtest/gtest.h>

#include <vector>

#include "encode/dib_layout.h"
#include "host/report.h"

namespace {

// Frames of 10x9 pixels: a full 8x8 block, and edge blocks of 2 columns and
// 1 row, each judged over the pixels it has.
TEST(ReportFigures, WorstBlockAndSquaredLumaError) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // (x, y) pixels made brighter in every channel by 8
    double squared, worstBlock;
  } rows[] = {
      {"identical frames", {}, 0, 0},
      {"one pixel in a full block", {{3, 3}}, 49, 7.0 / 64},
      {"one pixel in the corner block of 2x1", {{9, 8}}, 49, 7.0 / 2},
      {"two pixels in the same block add up", {{0, 0}, {1, 0}}, 98, 14.0 / 64},
  };
  const int32_t width = 10, height = 9;
  for (const Row& row : rows) {
    std::vector<uint8_t> source(DibImageBytes(width, height), 100), decoded = source;
    for (auto [x, y] : row.changed)
      for (int c = 0; c < 3; ++c) decoded[(size_t)y * DibRowBytes(width) + 3 * x + c] += 8;
    const FrameError error = CompareLuma(source.data(), decoded.data(), width, height);
    EXPECT_EQ(90u, error.samples) << row.name;
    EXPECT_DOUBLE_EQ(row.squared, error.squaredError) << row.name;
    EXPECT_DOUBLE_EQ(row.worstBlock, error.worstBlock) << row.name;
  }
}

TEST(ReportFigures, Psnr) {
  EXPECT_DOUBLE_EQ(99.0, PsnrOf(0, 100));
  EXPECT_NEAR(48.13, PsnrOf(1, 1), 0.01);         // 10 log10(255^2)
  EXPECT_NEAR(20.0, PsnrOf(65025.0 / 100, 1), 1e-9);
}

}  // namespace
