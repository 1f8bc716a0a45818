// Joins the AVIs of a job's segments into one, without re-encoding: every
// sample is copied with its key flag, and the file is written through the
// same AVI writer, with the same header fields, as the plug-in's own job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JoinedFile {
  size_t samples = 0;
  size_t keyFrames = 0;
};

// The parts, in the order given, into output. The parts must share one
// stream format and each must start with a key frame. When logPath is not
// empty, partLogs (one per part) are read, each checked against its part's
// key flags, shifted to the part's place and written to logPath as one list.
bool JoinParts(const std::vector<std::string>& parts, const std::vector<std::string>& partLogs,
               const std::string& output, const std::string& logPath, JoinedFile* joined, std::string* error);

// Where join looks for a part's log: the part's name with ".txt" in place of
// its extension.
std::string PartLogPath(const std::string& part);
