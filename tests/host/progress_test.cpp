/*
 * Pins the progress text: the bar must fit terminals from 8 to 200 columns, and bar and line must
 * match exact strings.
 */
#include <gtest/gtest.h>

#include "host/progress.h"

namespace {

// A bar wider than the terminal wraps and scrolls on every redraw.
TEST(ProgressText, BarFitsTheTerminal) {
  struct Row {
    int32_t done, total;
    double fps, left;
  } rows[] = {{0, 150, 0, -1}, {75, 150, 25.5, 3}, {150, 150, 300, 0}, {123456, 9999999, 1.5, 7000000}, {0, 0, 0, -1}};
  for (const Row& row : rows) {
    for (int width : {8, 20, 40, 79, 200}) {
      const std::string bar = FormatProgressBar(row.done, row.total, row.fps, row.left, width);
      EXPECT_LE(bar.size(), (size_t)width) << bar;
      EXPECT_FALSE(bar.empty());
    }
  }
  // This text is exactly 40 characters, the full width; five of ten cells stand for 50 of 100.
  EXPECT_EQ("[#####.....] 50/100  25.0 fps  0:02 left", FormatProgressBar(50, 100, 25, 2, 40));
}

// 3700 seconds pass the hour and print as 1:01:40, and 0 of 0 counts as 100%.
TEST(ProgressText, PlainLines) {
  EXPECT_EQ("frame 50/100 (50%), 25.0 fps, 0:02 left", FormatProgressLine(50, 100, 25, 2));
  EXPECT_EQ("frame 0/300 (0%), 0.0 fps, --:-- left", FormatProgressLine(0, 300, 0, -1));
  EXPECT_EQ("frame 10/20 (50%), 0.1 fps, 1:01:40 left", FormatProgressLine(10, 20, 0.1, 3700));
  EXPECT_EQ("frame 0/0 (100%), 0.0 fps, 0:00 left", FormatProgressLine(0, 0, 0, 0));
}

}  // namespace
