// The editor's own key-frame marks, read from a key-frame list file by the
// rules and the reader the plan uses for its list: a header line, entries each
// greater than the one before (blank and other lines read as 0, which marks
// frame 0 only before any entry), and an end line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The marks in ascending order; false with *error (the file, the line and the
// rule) when the file is no regular file or breaks a rule.
bool ReadMarksFile(const std::string& path, std::vector<uint32_t>* marks, std::string* error);

// True when frame is in marks (ascending).
bool IsMarked(const std::vector<uint32_t>& marks, uint32_t frame);
