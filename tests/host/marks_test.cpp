/*
 * Writes small marks files, reads them back with ReadMarksFile and checks either the frame numbers
 * or the words of the refusal. A table runs accepted and refused texts through the same steps, a
 * row for each rule of the format. Separate tests cover a file that stops early, a path with no
 * file, and IsMarked on an ascending list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/marks.h"
#include "tests/host/program_runner.h"

namespace {

using host_program::Temp;
using host_program::WriteFile;

// Marks files follow the rules of the plan's list: a file the plan refuses is
// refused here too, with the line and the rule.
TEST(HostMarks, ReadByTheListRules) {
  struct Row {
    const char* name;
    // A std::string, so that a row can hold a NUL byte. That row passes its length, 47, because a
    // plain literal would end at the NUL.
    std::string text;
    std::vector<uint32_t> want;
    const char* error;  // words of the refusal, or null
  } rows[] = {
      {"as the log writes it", "<Key-frame List>\r\n0\r\n57\r\n300\r\n<End of Key-frame List>\r\n", {0, 57, 300},
       nullptr},
      {"bare line feeds", "<Key-frame List>\n5\n9\n<End of Key-frame List>\n", {5, 9}, nullptr},
      {"empty list", "<Key-frame List>\r\n<End of Key-frame List>\r\n", {}, nullptr},
      {"text before the header", "7\nnotes <Key-frame List>\n1\n<End of Key-frame List>\n", {1}, nullptr},
      {"after the end line nothing counts", "<Key-frame List>\n4\n<End of Key-frame List>\n2\n", {4}, nullptr},
      {"a leading blank line marks frame 0", "<Key-frame List>\n\n5\n<End of Key-frame List>\n", {0, 5}, nullptr},
      {"a blank line after entries", "<Key-frame List>\n5\n\n9\n<End of Key-frame List>\n", {5, 9}, nullptr},
      {"a sign and trailing text", "<Key-frame List>\n+3\n4x\n<End of Key-frame List>\n", {3, 4}, nullptr},
      {"no header", "12\n3\n", {}, "no header line"},
      {"an end line without its line end", "<Key-frame List>\n1\n<End of Key-frame List>", {}, "no end line"},
      {"disorder", "notes\n\n<Key-frame List>\n10\n7\n<End of Key-frame List>\n", {},
       "line 5: 7 is not greater than 10"},
      {"a NUL byte inside a line", std::string("<Key-frame List>\n5\0x\n3\n<End of Key-frame List>\n", 47), {},
       "line 3: 3 is not greater than 5"},
      {"a repeat", "<Key-frame List>\n5\n5\n<End of Key-frame List>\n", {}, "line 3: 5 is not greater than 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Temp("marks.txt");
    WriteFile(path, row.text);
    std::vector<uint32_t> marks;
    std::string error;
    const bool read = ReadMarksFile(path, &marks, &error);
    // A null error in the row means the text has to be accepted.
    EXPECT_EQ(row.error == nullptr, read) << error;
    if (row.error == nullptr) {
      EXPECT_EQ(row.want, marks);
    } else {
      EXPECT_NE(std::string::npos, error.find(row.error)) << error;
      EXPECT_NE(std::string::npos, error.find(path)) << error;
    }
  }
}

TEST(HostMarks, NoEndLineSaysWhereTheFileEnds) {
  const std::string path = Temp("open-marks.txt");
  WriteFile(path, "<Key-frame List>\n1\n2\n");
  std::vector<uint32_t> marks;
  std::string error;
  EXPECT_FALSE(ReadMarksFile(path, &marks, &error));
  EXPECT_NE(std::string::npos, error.find("no end line '<End of Key-frame List>' (the file ends at line 4)")) << error;
}

TEST(HostMarks, LookUpAndMissingFile) {
  const std::vector<uint32_t> marks = {0, 57, 300};
  // Both ends of the list and its middle are looked up, then their neighbours, where a search off
  // by one would show.
  for (uint32_t frame : {0u, 57u, 300u}) EXPECT_TRUE(IsMarked(marks, frame)) << frame;
  for (uint32_t frame : {1u, 56u, 58u, 301u}) EXPECT_FALSE(IsMarked(marks, frame)) << frame;
  std::vector<uint32_t> read;
  std::string error;
  EXPECT_FALSE(ReadMarksFile(::testing::TempDir() + "no-such-marks.txt", &read, &error));
  EXPECT_NE(std::string::npos, error.find("no-such-marks.txt")) << error;
}

}  // namespace
