/*
 * Compares the text and the returned length of wsprintfA with tables of expected strings, covering
 * integers, strings, mixed arguments and truncation. The length leaves out the terminating NUL,
 * and output ends at 1023 characters plus that NUL. The function is given no buffer size, so the
 * buffers here hold at least 1024 bytes.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

struct FormatRow {
  const char* format;
  int value;
  const char* expected;
};

TEST(TextFormatTest, IntegerConversions) {
  // The h modifier keeps the low 16 bits: 0x12345 becomes 0x2345, which is 9029, and 0x18000
  // becomes 0x8000, read as -32768. Width counts the sign, a minus flag overrides zero padding,
  // and precision adds zeros before width adds spaces. The unknown %y prints its letter and
  // consumes no argument, leaving 9 for the %d.
  const FormatRow rows[] = {
      {"%d", 0, "0"},
      {"%d", 123, "123"},
      {"%d", -123, "-123"},
      {"%i", -7, "-7"},
      {"%d", (int)0x80000000, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%u", 42, "42"},
      {"%x", 0xBEEF, "beef"},
      {"%X", 0xBEEF, "BEEF"},
      {"%x", -1, "ffffffff"},
      {"%#x", 0x1F, "0x1f"},
      {"%#X", 0x1F, "0X1F"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", 42, "00042"},
      {"%05d", -42, "-0042"},
      {"%010ld", -1, "-000000001"},
      {"%-05d|", -42, "-42  |"},
      {"%2d", 12345, "12345"},
      {"%.4d", 7, "0007"},
      {"%6.3d", 7, "   007"},
      {"%ld", 2000000000, "2000000000"},
      {"%lu", -2, "4294967294"},
      {"%hd", 0x18000, "-32768"},
      {"%hu", 0x12345, "9029"},
      {"%hx", 0xABCDEF, "cdef"},
      {"%c", 'Q', "Q"},
      {"%3c", 'Q', "  Q"},
      {"%-3c|", 'Q', "Q  |"},
      {"%d\n", 17, "17\n"},
      {"100%% %d", 5, "100% 5"},
      {"%y%d", 9, "y9"},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.format);
    char buffer[1024];
    int written = wsprintfA(buffer, row.format, row.value);
    EXPECT_STREQ(buffer, row.expected);
    EXPECT_EQ(written, (int)std::string(row.expected).size());
  }
}

TEST(TextFormatTest, StringConversions) {
  // Precision cuts before width pads: %6.2s keeps "fr" and puts four spaces in front. The last row
  // checks that bytes of 0x80 and above pass unchanged through both format and argument.
  struct Row {
    const char* format;
    const char* value;
    const char* expected;
  } rows[] = {
      {"%s", "frame", "frame"},
      {"[%8s]", "frame", "[   frame]"},
      {"[%-8s]", "frame", "[frame   ]"},
      {"[%.3s]", "frame", "[fra]"},
      {"[%6.2s]", "frame", "[    fr]"},
      {"[%.0s]", "frame", "[]"},
      {"%s", "", ""},
      {"%s", nullptr, "(null)"},
      {"\x83\x4c\x81\x5b:%s", "\x83\x74\x83\x8c\x81\x5b\x83\x80", "\x83\x4c\x81\x5b:\x83\x74\x83\x8c\x81\x5b\x83\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    char buffer[1024];
    int written = wsprintfA(buffer, row.format, row.value);
    EXPECT_STREQ(buffer, row.expected);
    EXPECT_EQ(written, (int)std::string(row.expected).size());
  }
}

TEST(TextFormatTest, SeveralArgumentsInOrder) {
  char buffer[1024];
  // The unsigned value is beyond the range of int, so reading it as signed would print a negative
  // number.
  int written = wsprintfA(buffer, "%s=%u,%c,%-3d|%04X", "n", 4000000000u, 'z', -1, 0xAB);
  EXPECT_STREQ(buffer, "n=4000000000,z,-1 |00AB");
  EXPECT_EQ(written, 23);
}

TEST(TextFormatTest, OutputStopsAt1023CharactersAndANul) {
  const std::string longText(1500, 'a');
  struct Row {
    const char* format;
    const char* text;
    int value;
  } rows[] = {
      {"%s", longText.c_str(), 0},
      {"%s%d", longText.c_str() + 480, 123456},  // 1020 chars, the number cut after 3 digits
      {"%2000d", 0, 5},
      {"%-2000d", 0, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    char buffer[1100];
    // The filler makes a write at index 1024 visible, and the spare bytes keep a short overrun
    // inside the array.
    std::memset(buffer, 'X', sizeof buffer);
    // Rows without text pass the number alone, because a leading null pointer would be consumed by
    // the %d.
    int written = row.text ? wsprintfA(buffer, row.format, row.text, row.value) : wsprintfA(buffer, row.format, row.value);
    EXPECT_EQ(written, 1023);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], 'X') << "nothing may be written past 1024 bytes";
  }
  char buffer[1100];
  wsprintfA(buffer, "%s%d", longText.c_str() + 480, 123456);
  // The loop checked lengths only; this shows that the digits kept are the leading ones.
  EXPECT_EQ(std::string(buffer + 1020), "123");
}

TEST(TextFormatTest, PlainTextIsCutTooAndExactFitIsKept) {
  char buffer[1100];
  std::string exact(1023, 'b');
  // The text is the format itself. 1023 characters just fit beside the NUL, while 1024 lose the
  // last one, so both calls leave the same string.
  EXPECT_EQ(wsprintfA(buffer, exact.c_str()), 1023);
  EXPECT_EQ(std::string(buffer), exact);
  std::string over(1024, 'b');
  EXPECT_EQ(wsprintfA(buffer, over.c_str()), 1023);
  EXPECT_EQ(std::string(buffer), exact);
}

}  // namespace
