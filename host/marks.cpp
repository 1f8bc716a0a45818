#include "host/marks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output_guard.h"

namespace {

const char HeaderText[] = "<Key-frame List>";
const char EndText[] = "<End of Key-frame List>";

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r\f\v");
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(" \t\r\f\v") - first + 1);
}

// A line holding only a frame index; anything else is not an entry.
bool EntryValue(const std::string& line, uint32_t* value) {
  if (line.empty() || line.size() > 10) return false;
  uint64_t number = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (uint64_t)(c - '0');
  }
  if (number >= 0xFFFFFFFFu) return false;  // the list terminator is never a frame
  *value = (uint32_t)number;
  return true;
}

}  // namespace

std::vector<uint32_t> ParseMarksText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  size_t first = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == HeaderText) {
      first = i + 1;
      break;
    }
  }
  std::vector<uint32_t> marks;
  for (size_t i = first; i < lines.size() && lines[i] != EndText; ++i) {
    uint32_t value;
    if (EntryValue(lines[i], &value)) marks.push_back(value);
  }
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  return marks;
}

bool ReadMarksFile(const std::string& path, std::vector<uint32_t>* marks, std::string* error) {
  if (!CheckListPath("the marks file --marks", path, error)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open the marks file '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = "cannot read the marks file '" + path + "'";
    return false;
  }
  *marks = ParseMarksText(text);
  return true;
}

bool IsMarked(const std::vector<uint32_t>& marks, uint32_t frame) {
  return std::binary_search(marks.begin(), marks.end(), frame);
}
