// printf into a std::string, for the host's reports and pictures.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// Text past 1023 bytes is cut; every caller writes short pieces.
inline std::string FormatText(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}
