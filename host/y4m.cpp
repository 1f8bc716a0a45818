/*
 * Turns a YUV4MPEG2 header line into a Y4mHeader and works out from it how many bytes one frame's
 * samples take. Parsing stops at the first bad field with a message, and by then the header may be
 * partly filled, so it counts only when the parse succeeds. Y4mFrameBytes relies on the sizes and
 * chroma shifts set there.
 */
#include "host/y4m.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

const char Magic[] = "YUV4MPEG2";

bool PositiveNumber(const std::string& text, int32_t high, int32_t* value) {
  // strtoll would accept leading spaces and a sign, so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // Overflow shows only in errno, which is why it is cleared first. Trailing characters are
  // refused too, so "640x" fails, and value is left untouched on failure.
  if (errno != 0 || *end != '\0' || number < 1 || number > high) return false;
  *value = (int32_t)number;
  return true;
}

struct ChromaLayout {
  const char* name;
  int shiftX, shiftY;
};

// 4:2:0 sitings differ only in where chroma sits between luma samples; each
// chroma sample is taken for its 2x2 luma block whatever the siting.
const ChromaLayout ChromaLayouts[] = {
    {"420jpeg", 1, 1}, {"420paldv", 1, 1}, {"420mpeg2", 1, 1}, {"420", 1, 1}, {"444", 0, 0},
};

}  // namespace

bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error) {
  *header = Y4mHeader();
  std::istringstream fields(line);
  std::string field;
  if (!(fields >> field) || field != Magic) {
    *error = "not a YUV4MPEG2 stream (no YUV4MPEG2 signature)";
    return false;
  }
  while (fields >> field) {
    const char tag = field[0];
    const std::string value = field.substr(1);
    switch (tag) {
      case 'W':
        if (!PositiveNumber(value, 32767, &header->width)) {
          *error = "bad width '" + field + "'";
          return false;
        }
        break;
      case 'H':
        if (!PositiveNumber(value, 32767, &header->height)) {
          *error = "bad height '" + field + "'";
          return false;
        }
        break;
      case 'F': {
        // "F30000:1001" gives 30000 over 1001; "F25", without a colon, and "F0:0" are both
        // refused.
        const size_t colon = value.find(':');
        if (colon == std::string::npos ||
            !PositiveNumber(value.substr(0, colon), 0x7FFFFFFF, &header->rateNumerator) ||
            !PositiveNumber(value.substr(colon + 1), 0x7FFFFFFF, &header->rateDenominator)) {
          *error = "bad frame rate '" + field + "' (want F<num>:<den>, both positive)";
          return false;
        }
        break;
      }
      case 'C': {
        // Names must match in full, so "420p10" is refused rather than read as 8-bit "420".
        bool known = false;
        for (const ChromaLayout& layout : ChromaLayouts) {
          if (value != layout.name) continue;
          header->chroma = value;
          header->chromaShiftX = layout.shiftX;
          header->chromaShiftY = layout.shiftY;
          known = true;
        }
        if (!known) {
          *error = "chroma layout '" + value + "' is not supported (8-bit 4:2:0 and 4:4:4 only)";
          return false;
        }
        break;
      }
      case 'I':
        header->interlacing = value.empty() ? '?' : value[0];
        break;
      // Other extensions are passed over without an error, and of two range fields the later one
      // wins.
      case 'X':
        // Of the extensions only the range changes what the samples mean.
        if (value == "COLORRANGE=FULL") header->fullRange = true;
        if (value == "COLORRANGE=LIMITED") header->fullRange = false;
        break;
      case 'A':
        break;  // the pixel shape does not change the pixels
      default:
        *error = "unknown header field '" + field + "'";
        return false;
    }
  }
  if (header->width == 0 || header->height == 0) {
    *error = "the header gives no width or no height";
    return false;
  }
  return true;
}

// Odd sizes round up, so edge pixels keep a chroma sample. A 5x3 frame in 4:2:0 has 3x2 chroma
// planes: 15 + 2 * 6 = 27 bytes; in 4:4:4 it takes 45. The 64-bit sums matter because 32767x32767
// in 4:4:4 passes the signed 32-bit range.
uint64_t Y4mFrameBytes(const Y4mHeader& header) {
  const uint64_t chromaWidth = ((uint64_t)header.width + (1u << header.chromaShiftX) - 1) >> header.chromaShiftX;
  const uint64_t chromaHeight = ((uint64_t)header.height + (1u << header.chromaShiftY) - 1) >> header.chromaShiftY;
  return (uint64_t)header.width * header.height + 2 * chromaWidth * chromaHeight;
}
