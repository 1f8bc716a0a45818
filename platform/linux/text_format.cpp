// Windows' small printf. It knows only integers, characters and strings, takes
// its flags in the fixed order '-', '#', '0', and never writes more than 1024
// bytes, the terminating NUL included.
#include <cstring>

#include "platform/platform.h"

namespace {

// Expands a format string into a caller's buffer in one pass. wvsprintfA copies plain text and
// hands each '%' sequence to ParseConversion, whose Conversion then steers PutNumber or PutPadded.
// Every character goes through Put, which holds the length limit, so the layout code can ask for
// more than fits. wsprintfA only wraps its variable arguments for wvsprintfA.
const int kOutputLimit = 1024;

struct Output {
  LPSTR buffer;
  int length;
};

void Put(Output& out, char c) {
  // The last byte stays free for the NUL; characters past 1023 are dropped without an error.
  if (out.length < kOutputLimit - 1) out.buffer[out.length++] = c;
}

void PutRepeated(Output& out, char c, int count) {
  for (int i = 0; i < count; i++) Put(out, c);
}

struct Conversion {
  bool leftAlign = false;
  bool hexPrefix = false;
  bool zeroPad = false;
  bool shortSize = false;
  int width = 0;
  // -1 means no precision was given, which differs from an explicit 0: "%.0s" prints nothing, "%s"
  // the whole text.
  int precision = -1;
  char type = 0;
};

// Reads the part after '%' up to and including the type character.
LPCSTR ParseConversion(LPCSTR p, Conversion& conversion) {
  // Each flag is tested once, in this order. In "%0-5d" the '-' comes too late and becomes the
  // type character, so the output is "-5d" and no argument is used.
  if (*p == '-') conversion.leftAlign = true, p++;
  if (*p == '#') conversion.hexPrefix = true, p++;
  if (*p == '0') conversion.zeroPad = true, p++;
  // Widths beyond the output limit cannot show; capping keeps the sum sane.
  for (; *p >= '0' && *p <= '9'; p++) {
    if (conversion.width < kOutputLimit) conversion.width = conversion.width * 10 + (*p - '0');
  }
  if (*p == '.') {
    p++;
    conversion.precision = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      if (conversion.precision < kOutputLimit) conversion.precision = conversion.precision * 10 + (*p - '0');
    }
  }
  // 'l' is skipped without effect, since LONG is as wide as int here.
  if (*p == 'l') {
    p++;
  } else if (*p == 'h') {
    conversion.shortSize = true;
    p++;
  }
  conversion.type = *p;
  // At the end of the format the pointer stays on the NUL, so the caller's loop stops there.
  return *p ? p + 1 : p;
}

// Pads with spaces only; the '0' flag has no effect on characters and strings.
void PutPadded(Output& out, const Conversion& conversion, const char* text, int length) {
  int padding = conversion.width > length ? conversion.width - length : 0;
  if (!conversion.leftAlign) PutRepeated(out, ' ', padding);
  for (int i = 0; i < length; i++) Put(out, text[i]);
  if (conversion.leftAlign) PutRepeated(out, ' ', padding);
}

void PutNumber(Output& out, const Conversion& conversion, unsigned value, bool negative) {
  bool hex = conversion.type == 'x' || conversion.type == 'X';
  const char* digitSet = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  int digitCount = 0;
  unsigned base = hex ? 16 : 10;
  // Digits come out lowest first and are printed backwards below. The body runs at least once, so
  // 0 yields one digit even with precision 0.
  do {
    digits[digitCount++] = digitSet[value % base];
    value /= base;
  } while (value != 0);

  const char* prefix = negative ? "-" : (hex && conversion.hexPrefix ? (conversion.type == 'X' ? "0X" : "0x") : "");
  int prefixLength = (int)std::strlen(prefix);
  int zeros = conversion.precision > digitCount ? conversion.precision - digitCount : 0;
  // Zero padding fills the width, the sign or prefix included; '-' turns it off.
  if (conversion.zeroPad && !conversion.leftAlign && conversion.width > prefixLength + digitCount + zeros) {
    // For "%#06x" and 255, the width 6 less the prefix "0x" and two digits leaves 2 zeros:
    // "0x00ff".
    zeros = conversion.width - prefixLength - digitCount;
  }
  int length = prefixLength + zeros + digitCount;
  int padding = conversion.width > length ? conversion.width - length : 0;
  if (!conversion.leftAlign) PutRepeated(out, ' ', padding);
  for (int i = 0; i < prefixLength; i++) Put(out, prefix[i]);
  PutRepeated(out, '0', zeros);
  while (digitCount > 0) Put(out, digits[--digitCount]);
  if (conversion.leftAlign) PutRepeated(out, ' ', padding);
}

}  // namespace

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments) {
  Output out{buffer, 0};
  LPCSTR p = format;
  while (*p && out.length < kOutputLimit - 1) {
    if (*p != '%') {
      Put(out, *p++);
      continue;
    }
    p++;
    if (*p == '%') {
      Put(out, *p++);
      continue;
    }
    Conversion conversion;
    LPCSTR typeAt = nullptr;
    p = ParseConversion(p, conversion);
    typeAt = p - 1;
    switch (conversion.type) {
      case 'd':
      case 'i': {
        int value = va_arg(arguments, int);
        // Variadic arguments arrive as int, so 'h' narrows after reading: 70000 prints as 4464.
        if (conversion.shortSize) value = (short)value;
        bool negative = value < 0;
        // Negating as unsigned keeps the lowest int defined: its magnitude 2147483648 does not fit
        // an int.
        unsigned magnitude = negative ? 0u - (unsigned)value : (unsigned)value;
        PutNumber(out, conversion, magnitude, negative);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned value = va_arg(arguments, unsigned);
        if (conversion.shortSize) value = (unsigned short)value;
        PutNumber(out, conversion, value, false);
        break;
      }
      case 'c': {
        char c = (char)va_arg(arguments, int);
        // The explicit length 1 lets a NUL character be written and counted like any other.
        PutPadded(out, conversion, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        int length = 0;
        while (text[length] && (conversion.precision < 0 || length < conversion.precision) &&
               length < kOutputLimit) {
          length++;
        }
        PutPadded(out, conversion, text, length);
        break;
      }
      case 0:
        // A format that ends inside a conversion ends the text.
        break;
      default:
        // An unknown type character is printed as itself and takes no argument.
        Put(out, *typeAt);
        break;
    }
  }
  // Put keeps the length at 1023 or less, so the terminator fits within the limit and is not
  // counted in the result.
  buffer[out.length] = '\0';
  return out.length;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  return length;
}
