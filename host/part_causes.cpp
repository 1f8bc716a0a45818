/*
 * Carries a KeyCauseTracker's per-frame records from one process to another through a small text
 * file. The writer puts a marker and the rate settings on the first line and one line of numbers
 * per frame after it. The reader checks that marker, drops the leading frames and appends the rest
 * to a shared tracker, so parts must be appended in segment order.
 */
#include "host/part_causes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// One line of settings, then one per frame: size, key, cause, forced, the
// size of the delta a forced frame replaced.
static const char* const Magic = "tr8k part causes 1";

bool WritePartCauses(const std::string& path, const KeyCauseTracker& causes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::fprintf(file, "%s %u %u\n", Magic, (unsigned)causes.dataRate, (unsigned)causes.keyIntervalFrames);
  for (const FrameCause& frame : causes.frames)
    std::fprintf(file, "%u %d %d %d %u\n", (unsigned)frame.size, frame.key ? 1 : 0, (int)frame.cause,
                 frame.forced ? 1 : 0, (unsigned)frame.rejectedSize);
  const bool ok = std::ferror(file) == 0;
  // Buffered text may reach the disk only at the close, so its result counts too. It is tested
  // first so that the file is closed even after an earlier write error.
  if (std::fclose(file) != 0 || !ok) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

bool AppendPartCauses(const std::string& path, size_t from, KeyCause start, KeyCauseTracker* joined) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char magic[32] = {};
  unsigned rate = 0, interval = 0;
  const size_t magicLength = std::strlen(Magic);
  bool ok = std::fgets(magic, (int)magicLength + 1, file) != nullptr && std::strcmp(magic, Magic) == 0 &&
            std::fscanf(file, "%u %u", &rate, &interval) == 2;
  unsigned size, rejected;
  int key, cause, forced;
  for (size_t i = 0; ok && std::fscanf(file, "%u %d %d %d %u", &size, &key, &cause, &forced, &rejected) == 5; ++i) {
    // Checked before the cast to KeyCause, and for skipped warm-up frames as well.
    if (cause < 0 || cause >= KeyCauseCount) {
      ok = false;
      break;
    }
    if (i < from) continue;
    FrameCause frame;
    frame.size = size;
    frame.key = key != 0;
    frame.cause = i == from && frame.key ? start : (KeyCause)cause;
    frame.forced = forced != 0;
    frame.rejectedSize = rejected;
    joined->frames.push_back(frame);
  }
  std::fclose(file);
  if (!ok) return false;
  // The first part joined sets the rate and interval; later parts leave them alone.
  if (!joined->seen) {
    joined->dataRate = rate;
    joined->keyIntervalFrames = interval;
  }
  joined->seen = true;
  return true;
}
