#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/marks.h"

namespace {

TEST(HostMarks, ListFilesAreReadLoosely) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<uint32_t> want;
  } rows[] = {
      {"as the log writes it", "<Key-frame List>\r\n0\r\n57\r\n300\r\n<End of Key-frame List>\r\n", {0, 57, 300}},
      {"bare line feeds", "<Key-frame List>\n5\n9\n<End of Key-frame List>\n", {5, 9}},
      {"empty list", "<Key-frame List>\r\n<End of Key-frame List>\r\n", {}},
      {"no header, no end", "12\n3\n", {3, 12}},
      {"text before the header is ignored", "7\nnotes\n<Key-frame List>\n1\n", {1}},
      {"after the end line nothing counts", "<Key-frame List>\n4\n<End of Key-frame List>\n99\n", {4}},
      {"blanks around numbers and blank lines", "<Key-frame List>\n  8 \n\n\t2\r\n", {2, 8}},
      {"lines that are not numbers are skipped", "<Key-frame List>\n-1\n+3\nten\n4x\n6\n", {6}},
      {"repeats and disorder", "9\n3\n9\n3\n1\n", {1, 3, 9}},
      {"the terminator and beyond are no frames", "4294967295\n4294967294\n99999999999\n", {4294967294u}},
      {"no line end at the end", "<Key-frame List>\n11", {11}},
      {"empty file", "", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.want, ParseMarksText(row.text)) << row.name;
}

TEST(HostMarks, LookUpAndMissingFile) {
  const std::vector<uint32_t> marks = {0, 57, 300};
  for (uint32_t frame : {0u, 57u, 300u}) EXPECT_TRUE(IsMarked(marks, frame)) << frame;
  for (uint32_t frame : {1u, 56u, 58u, 301u}) EXPECT_FALSE(IsMarked(marks, frame)) << frame;
  std::vector<uint32_t> read;
  std::string error;
  EXPECT_FALSE(ReadMarksFile(::testing::TempDir() + "no-such-marks.txt", &read, &error));
  EXPECT_NE(std::string::npos, error.find("no-such-marks.txt")) << error;
}

}  // namespace
