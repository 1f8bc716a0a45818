/*
 * Checks the key-frame log writer and the text file functions beneath it, down to single bytes.
 * WriteKeyFrameLog takes its words from jobContext.logHandle and its path from
 * encoderSettings.logOutputPath, and the result is compared raw or read back. Reading follows a
 * fixed order: OpenTextFile, SeekMarker to pass the header, GetLine for each piece, IsListEndLine
 * before ParseListEntry, then CloseTextFile. Input files are written in binary, so the line ends
 * under test are exactly those in the rows.
 */
#include "keylist/list_file.h"

#include <string>
#include <vector>

#include "keylist_fixture.h"

namespace {

// The marker lines as they stand on disk, where the log's line feeds have become CR LF.
const char kHeader[] = "<Key-frame List>\r\n";
const char kEnd[] = "<End of Key-frame List>\r\n";

// Every value a list can carry back: the log writes them as signed decimals.
std::vector<uint32_t> ReadListValues(const std::string& path, bool* complete) {
  std::vector<uint32_t> values;
  TextFile file = {nullptr};
  *complete = false;
  // A file that cannot be opened gives no values and leaves `complete` false, which tells it apart
  // from an empty but finished list.
  if (!OpenTextFile(&file, path.c_str(), "r")) return values;
  // On success the stream stands at the start of the line after the header, so the first GetLine
  // yields the first entry.
  if (SeekMarker(&file, ListHeaderText, 1)) {
    char line[256];
    while (GetLine(&file, line, sizeof(line))) {
      // Has to be tested before parsing: text without digits parses as 0, so the end line would
      // otherwise be taken for frame 0.
      if (IsListEndLine(line)) {
        *complete = true;
        break;
      }
      values.push_back(ParseListEntry(line));
    }
  }
  // Reached with or without a header, so the stream is closed on each path after a successful
  // open.
  CloseTextFile(&file);
  return values;
}

using KeyFrameLogTest = KeyListTest;

TEST_F(KeyFrameLogTest, WritesTheListByteForByte) {
  struct Row {
    const char* name;
    std::vector<uint32_t> log;
    std::string expected;
  };
  // The first terminator ends the list, whatever the block holds behind it. Words are printed as
  // signed 32-bit numbers, so 2147483648 comes out as -2147483648.
  const std::vector<Row> rows = {
      {"empty log", {ListTerminator}, std::string(kHeader) + kEnd},
      {"three frames", {0, 57, 300, ListTerminator}, std::string(kHeader) + "0\r\n57\r\n300\r\n" + kEnd},
      {"entries behind the terminator stay unwritten", {4, ListTerminator, 9, 10, ListTerminator},
       std::string(kHeader) + "4\r\n" + kEnd},
      {"values above 2^31 are written signed", {2147483647u, 2147483648u, ListTerminator},
       std::string(kHeader) + "2147483647\r\n-2147483648\r\n" + kEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An older, longer file at the same path must be emptied first.
    std::string path = WriteFile("log.txt", std::string(5000, 'z'));
    snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", path.c_str());
    jobContext.logHandle = BlockOf(row.log);
    EXPECT_EQ(WriteKeyFrameLog(), 1);
    EXPECT_EQ(ReadFile(path), row.expected);
    EXPECT_FALSE(IsLocked(jobContext.logHandle));
    // Writing leaves the block allocated, and the test frees it.
    GlobalFree(jobContext.logHandle);
  }
}

// Large values survive because the two conversions cancel: 4294967294 is written as -2, and
// parsing negates 2 modulo 2^32 back to 4294967294.
TEST_F(KeyFrameLogTest, AWrittenLogReadsBackAsTheSameValues) {
  const std::vector<std::vector<uint32_t>> logs = {
      {},
      {0, 57, 300},
      {0, 1, 2, 3, 250, 251, 100000},
      {0, 2147483647u, 2147483648u, 4294967294u},
  };
  for (const std::vector<uint32_t>& log : logs) {
    SCOPED_TRACE(::testing::PrintToString(log));
    std::string path = PathOf("log.txt");
    snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", path.c_str());
    std::vector<uint32_t> words = log;
    // The writer finds the end of the log by this word, so even an empty log needs it.
    words.push_back(ListTerminator);
    jobContext.logHandle = BlockOf(words);
    ASSERT_EQ(WriteKeyFrameLog(), 1);
    bool complete = false;
    EXPECT_EQ(ReadListValues(path, &complete), log);
    // Needed for the empty log, where an unreadable file would give the same empty vector.
    EXPECT_TRUE(complete);
    GlobalFree(jobContext.logHandle);
  }
}

TEST_F(KeyFrameLogTest, FailuresReturnZeroAndLeaveTheBlockUnlocked) {
  struct Row {
    const char* name;
    std::string path;  // relative paths lie in the scratch folder
    bool withBlock;
    bool fileRemains;  // an empty file is left behind
  };
  // The first two paths cannot be opened. /dev/full opens but takes no data, so the error appears
  // after the open has succeeded. In the last row the file is already created when the missing
  // block is noticed, hence the empty file.
  const std::vector<Row> rows = {
      {"empty path", "", true, false},
      {"folder that does not exist", "missing/log.txt", true, false},
      {"device that is always full", "/dev/full", true, false},
      {"no log block", "log.txt", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The empty path must stay empty; joined with the folder it would name the folder itself.
    std::string path = row.path.empty() || row.path[0] == '/' ? row.path : PathOf(row.path);
    snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", path.c_str());
    jobContext.logHandle = row.withBlock ? BlockOf({3, 8, ListTerminator}) : nullptr;
    EXPECT_EQ(WriteKeyFrameLog(), 0);
    if (row.fileRemains) {
      EXPECT_EQ(ReadFile(path), "");
    } else if (row.path != "/dev/full") {
      // A refused open must not create anything in the scratch folder.
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    if (row.withBlock) {
      EXPECT_FALSE(IsLocked(jobContext.logHandle));
      // A failed write must leave the logged words as they were.
      EXPECT_EQ(TerminatedWords(jobContext.logHandle), (std::vector<uint32_t>{3, 8, ListTerminator}));
      GlobalFree(jobContext.logHandle);
    }
  }
}

using TextFileTest = KeyListTest;

TEST_F(TextFileTest, OpenRefusesAnEmptyPathAndMissingFiles) {
  TextFile file = {nullptr};
  EXPECT_EQ(OpenTextFile(&file, "", "w"), 0);
  EXPECT_EQ(file.stream, nullptr);
  EXPECT_EQ(OpenTextFile(&file, PathOf("absent.txt").c_str(), "r"), 0);
  EXPECT_EQ(file.stream, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Closing a file that never opened counts as success, so callers may close without checking the
  // stream first.
  EXPECT_EQ(CloseTextFile(&file), 1);
}

TEST_F(TextFileTest, LineFeedsAreWrittenAsCrLf) {
  struct Row {
    bool formatted;  // through PutFormatted with the value, else PutText
    const char* text;
    int value;
    std::string expected;
  };
  // A CR is put before each line feed without a look at the preceding character, which is why
  // "x\r\n" gains a second CR. In the PutText rows the value is ignored.
  const std::vector<Row> rows = {
      {true, "%d\n", 42, "42\r\n"},
      {true, "%d\n", -7, "-7\r\n"},
      {false, "a\nb\n\n", 0, "a\r\nb\r\n\r\n"},
      {false, "no line end", 0, "no line end"},
      {false, "", 0, ""},
      // A CR the caller wrote itself is kept, as a text stream would.
      {false, "x\r\n", 0, "x\r\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string path = PathOf("out.txt");
    TextFile file = {nullptr};
    ASSERT_EQ(OpenTextFile(&file, path.c_str(), "w"), 1);
    EXPECT_EQ(row.formatted ? PutFormatted(&file, row.text, row.value) : PutText(&file, row.text), 1);
    // Closed before the file is read, so that buffered output has reached the disk.
    EXPECT_EQ(CloseTextFile(&file), 1);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(ReadFile(path), row.expected);
  }
}

// Cutting the text short is not reported: 2000 characters go in, 1023 are written, and
// PutFormatted still returns 1.
TEST_F(TextFileTest, FormattedTextStopsAt1023Characters) {
  std::string path = PathOf("out.txt");
  std::string longText(2000, 'q');
  TextFile file = {nullptr};
  ASSERT_EQ(OpenTextFile(&file, path.c_str(), "w"), 1);
  EXPECT_EQ(PutFormatted(&file, "%s", longText.c_str()), 1);
  CloseTextFile(&file);
  EXPECT_EQ(ReadFile(path), std::string(1023, 'q'));
}

TEST_F(TextFileTest, GetLineDeliversPiecesOfAtMost255Characters) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF is reduced to one line feed before the length is counted: 254 characters plus CR LF fill
  // a piece of exactly 255, and "z" starts the next. Of CR CR LF only the CR next to the line feed
  // goes. A line of 299 characters and its line feed splits into 255 and 45.
  const std::vector<Row> rows = {
      {"empty file", "", {}},
      {"bare line feeds", "1\n22\n", {"1\n", "22\n"}},
      {"CR LF reads as one line feed", "1\r\n22\r\n", {"1\n", "22\n"}},
      {"bare CR stays", "a\rb\r\n\r", {"a\rb\n", "\r"}},
      {"CR CR LF", "a\r\r\n", {"a\r\n"}},
      {"last line without line end", "a\nlast", {"a\n", "last"}},
      {"blank line", "\n\n", {"\n", "\n"}},
      {"300 characters", std::string(299, 'x') + "\n", {std::string(255, 'x'), std::string(44, 'x') + "\n"}},
      {"300 characters ending in CR LF", std::string(299, 'x') + "\r\n",
       {std::string(255, 'x'), std::string(44, 'x') + "\n"}},
      {"CR LF as character 255", std::string(254, 'y') + "\r\nz", {std::string(254, 'y') + "\n", "z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = WriteFile("in.txt", row.bytes);
    TextFile file = {nullptr};
    ASSERT_EQ(OpenTextFile(&file, path.c_str(), "r"), 1);
    std::vector<std::string> lines;
    char buffer[256];
    while (GetLine(&file, buffer, sizeof(buffer))) lines.push_back(buffer);
    EXPECT_EQ(lines, row.lines);
    // At the end of the file further calls keep returning 0 and set the buffer to an empty string,
    // so no old line is left in it.
    EXPECT_EQ(GetLine(&file, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(buffer[0], '\0');
    CloseTextFile(&file);
  }
}

// A character that breaks a partial match is used up and not tried as a new start. In "<<Key-frame
// List>" the second "<" fails against "K", so the rest can no longer match. The line end belongs
// to the marker too: a blank, a stray CR or the end of the file in its place means not found.
TEST_F(TextFileTest, SeekMarkerFindsTheHeaderWithoutSteppingBack) {
  struct Row {
    const char* name;
    std::string bytes;
    bool found;
    std::string lineAfter;  // what GetLine reads next when found
  };
  const std::vector<Row> rows = {
      {"header first", "<Key-frame List>\n5\n", true, "5\n"},
      {"CR LF file", "<Key-frame List>\r\n5\r\n", true, "5\n"},
      {"after other lines", "notes\r\nmore notes\r\n<Key-frame List>\r\n6\r\n", true, "6\n"},
      {"after other text on its own line", "see: <Key-frame List>\n7\n", true, "7\n"},
      {"doubled <", "<<Key-frame List>\n8\n", false, ""},
      {"partial header before the header", "<Key<Key-frame List>\n8\n", false, ""},
      {"partial header later repeated whole", "<Key<Key-frame List>\n<Key-frame List>\n9\n", true, "9\n"},
      {"blank before the line end", "<Key-frame List> \n8\n", false, ""},
      {"blank header line skipped", "<Key-frame List> \n<Key-frame List>\n10\n", true, "10\n"},
      {"header at end of file", "text\n<Key-frame List>", false, ""},
      {"header ending in a bare CR", "<Key-frame List>\r", false, ""},
      {"header ending in CR CR LF", "<Key-frame List>\r\r\n", false, ""},
      {"the first header counts", "<Key-frame List>\n1\n<Key-frame List>\n2\n", true, "1\n"},
      {"empty file", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = WriteFile("in.txt", row.bytes);
    TextFile file = {nullptr};
    ASSERT_EQ(OpenTextFile(&file, path.c_str(), "r"), 1);
    EXPECT_EQ(SeekMarker(&file, ListHeaderText, 1), row.found ? 1 : 0);
    if (row.found) {
      char line[256];
      ASSERT_EQ(GetLine(&file, line, sizeof(line)), 1);
      EXPECT_EQ(std::string(line), row.lineAfter);
    }
    CloseTextFile(&file);
  }
}

TEST_F(TextFileTest, SeekMarkerRewindsOnlyWhenAsked) {
  std::string path = WriteFile("in.txt", "<Key-frame List>\n1\n<Key-frame List>\n2\n");
  TextFile file = {nullptr};
  ASSERT_EQ(OpenTextFile(&file, path.c_str(), "r"), 1);
  char line[256];
  struct Step {
    int rewind;
    int found;
    const char* lineAfter;
  };
  // Without a rewind the search goes on from the current position: after "1" it meets the second
  // header, and after "2" it runs to the end of the file and fails. The last step shows that a
  // rewind also works from there.
  const std::vector<Step> steps = {{1, 1, "1\n"}, {1, 1, "1\n"}, {0, 1, "2\n"}, {0, 0, ""}, {1, 1, "1\n"}};
  for (const Step& step : steps) {
    ASSERT_EQ(SeekMarker(&file, ListHeaderText, step.rewind), step.found);
    // A failed search has used up the rest of the file, so there is no line to compare.
    if (!step.found) continue;
    ASSERT_EQ(GetLine(&file, line, sizeof(line)), 1);
    EXPECT_STREQ(line, step.lineAfter);
  }
  CloseTextFile(&file);
}

TEST(ListLineTest, IsListEndLine) {
  struct Row {
    const char* line;
    bool isEnd;
  };
  // The text must start the line, match in case and be followed directly by a line feed; what
  // comes after that line feed does not matter.
  const std::vector<Row> rows = {
      {"<End of Key-frame List>\n", true},
      {"<End of Key-frame List>\nmore", true},
      {"<End of Key-frame List>", false},
      {"<End of Key-frame List> \n", false},
      {" <End of Key-frame List>\n", false},
      {"<end of key-frame list>\n", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsListEndLine(row.line), row.isEnd) << '"' << row.line << '"';
  }
}

TEST(ListLineTest, ParseListEntry) {
  struct Row {
    const char* line;
    uint32_t value;
  };
  // Leading white space and one sign are accepted, then decimal digits up to the first other
  // character; no digits give 0. The number is capped at 4294967295 before the sign is applied,
  // and a minus negates modulo 2^32. So -4294967296 is first capped to 4294967295 and then becomes
  // 1.
  const std::vector<Row> rows = {
      {"57\n", 57},
      {"  42\n", 42},
      {"\t\v\f\r 3", 3},
      {"42 frames\n", 42},
      {"+7\n", 7},
      {"007\n", 7},
      {"\n", 0},
      {"", 0},
      {"letters\n", 0},
      {"0x10\n", 0},
      {"-\n", 0},
      {"+-5\n", 0},
      {"- 5\n", 0},
      {"-1\n", 4294967295u},
      {"-0\n", 0},
      {"-2147483648\n", 2147483648u},
      {"4294967295\n", 4294967295u},
      {"4294967296\n", 4294967295u},
      {"429496729500000000000000\n", 4294967295u},
      {"-4294967296\n", 1},
      {"<End of Key-frame List> \n", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseListEntry(row.line), row.value) << '"' << row.line << '"';
  }
}

}  // namespace
