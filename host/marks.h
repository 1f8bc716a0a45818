// The editor's own key-frame marks, read from a key-frame list file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads frame indices from list text. Loose on purpose, as a person edits
// such files by hand: the header and end lines are optional (text before a
// header and after an end line is ignored), CR LF and LF both end lines,
// blanks around a number are allowed, and lines without a number are skipped.
// The result is ascending without repeats.
std::vector<uint32_t> ParseMarksText(const std::string& text);

// Reads a file with ParseMarksText; false with *error when it cannot be read.
bool ReadMarksFile(const std::string& path, std::vector<uint32_t>* marks, std::string* error);

// True when frame is in marks (ascending).
bool IsMarked(const std::vector<uint32_t>& marks, uint32_t frame);
