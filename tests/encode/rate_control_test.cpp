/*
 * Feeds a table of bitrates, key intervals, time bases and image sizes to the rate calculation and
 * compares the data rate, key interval in frames and byte budgets, including inputs that must be
 * refused at the 31-bit limits.
 */
#include <gtest/gtest.h>

#include "encode/compressor.h"

namespace {

struct RateRow {
  const char* name;
  int32_t bitrate, keyInterval;
  uint32_t rate, scale, imageBytes;
  int accepted;
  uint32_t dataRate, keyIntervalFrames, frameBudget, keyFrameBudget;
};

// For the first row, 3000 * 128 = 384000 bytes a second and 9 * 30 / 1 + 1 = 271 frames. The
// interval's 3456000 bytes are divided by 271 + 4, giving 12567 for a delta frame, and a key frame
// gets five times that, 62835. Each budget is capped at imageBytes separately, so 50000 limits
// only the key frame. A bitrate of 16777215 gives 2147483520, which still fits in 31 bits, while
// one more gives 2^31 and is refused.
const RateRow rateRows[] = {
    {"worked 640x480 30fps", 3000, 9, 30, 1, 921600, 1, 384000, 271, 12567, 62835},
    {"ntsc time base", 3000, 9, 30000, 1001, 921600, 1, 384000, 270, 12613, 63065},
    {"small frames cap both", 3000, 9, 30, 1, 9216, 1, 384000, 271, 9216, 9216},
    {"only key budget capped", 3000, 9, 30, 1, 50000, 1, 384000, 271, 12567, 50000},
    {"interval below one frame", 3000, 0, 30, 1, 921600, 1, 384000, 1, 0, 0},
    {"r*k < s gives interval 1", 1000, 1, 1, 2, 921600, 1, 128000, 1, 25600, 128000},
    {"bitrate 0", 0, 9, 30, 1, 921600, 1, 0, 271, 0, 0},
    {"64-bit products", 60000, 9999, 30, 1, 921600, 1, 7680000, 299971, 255995, 921600},
    {"scale 0 refused", 3000, 9, 30, 0, 921600, 0, 0, 0, 0, 0},
    {"negative bitrate refused", -1, 9, 30, 1, 921600, 0, 0, 0, 0, 0},
    {"negative interval refused", 3000, -1, 30, 1, 921600, 0, 0, 0, 0, 0},
    {"data rate beyond 31 bits refused", 16777216, 1, 30, 1, 921600, 0, 0, 0, 0, 0},
    {"data rate at 31 bits accepted", 16777215, 1, 30, 1, 921600, 1, 2147483520, 31, 921600, 921600},
    {"interval beyond 31 bits refused", 3000, 2147483647, 30, 1, 921600, 0, 0, 0, 0, 0},
};

class RateControl : public ::testing::TestWithParam<RateRow> {};

TEST_P(RateControl, Figures) {
  const RateRow& row = GetParam();
  RateControlFigures figures{};
  ASSERT_EQ(row.accepted, ComputeRateControl(row.bitrate, row.keyInterval, row.rate, row.scale, row.imageBytes, &figures));
  // After a refusal only the return value counts, so the zeros in those rows are not compared.
  if (!row.accepted) return;
  EXPECT_EQ(row.dataRate, figures.dataRate);
  EXPECT_EQ(row.keyIntervalFrames, figures.keyIntervalFrames);
  EXPECT_EQ(row.frameBudget, figures.frameBudget);
  EXPECT_EQ(row.keyFrameBudget, figures.keyFrameBudget);
}

INSTANTIATE_TEST_SUITE_P(Rows, RateControl, ::testing::ValuesIn(rateRows),
                         [](const ::testing::TestParamInfo<RateRow>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return name;
                         });

}  // namespace
