// Joins the AVIs of a job's segments into one, without re-encoding: every
// sample is copied with its key flag, and the file is written through the
// same AVI writer, with the same header fields, as the plug-in's own job.
// Parts can be added one by one as they become ready, so that a job on
// several processes copies the early parts while the late ones still encode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "platform/platform.h"

struct JoinedFile {
  size_t samples = 0;
  size_t keyFrames = 0;
};

// A part as the join takes it: its frames from `skip` on (the frames before
// are left out, and frame `skip` must be a key frame), and its key-frame log,
// read only when the join writes one.
struct JoinPart {
  std::string avi;
  std::string log;
  size_t skip = 0;
};

// A part read and checked: its index and, when asked for, its log entries
// from `skip` on, counted from there.
struct ReadPart {
  JoinPart part;
  AviContents contents;
  std::vector<uint32_t> log;
};

// False when the part is not an AVI, does not start its segment with a key
// frame, holds another stream than `after` (when given), or has a log that
// does not list its key frames.
bool ReadJoinPart(const JoinPart& part, bool withLog, const ReadPart* after, ReadPart* read, std::string* error);

// The joined AVI while parts are added. The output is emptied when the join
// starts, so that one that fails leaves no stale movie behind.
struct JoinOutput {
  std::string path, logPath;
  std::string writing;  // where the AVI is written: path, or a new file that replaces path at the end
  unsigned mode = 0;    // path's permissions, which that new file takes
  size_t expectedSamples = 0;  // what the stream header says until the end
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  ReadPart first;  // its stream is the one every later part must match
  bool started = false;
  std::vector<uint32_t> log;
  JoinedFile joined;
  std::vector<uint8_t> buffer;
};

// With replaceFrom, the AVI is written there and renamed onto output when
// the join finishes; it must be on output's file system.
bool StartJoin(const std::string& output, const std::string& logPath, size_t expectedSamples,
               const std::string& replaceFrom, JoinOutput* join, std::string* error);
bool AppendJoinPart(JoinOutput* join, const ReadPart& part, std::string* error);
// Finishes the AVI on disk and writes the joined log.
bool FinishJoin(JoinOutput* join, std::string* error);
// After a failure: the writer closed, the output emptied.
void AbandonJoin(JoinOutput* join);

// The parts, in the order given, into output; all are read and checked
// before anything is written. When logPath is not empty, the parts' logs are
// each checked against their part's key flags, shifted to the part's place
// and written to logPath as one list.
bool JoinParts(const std::vector<JoinPart>& parts, const std::string& output, const std::string& logPath,
               JoinedFile* joined, std::string* error);

// A new hidden folder beside output, on its file system: ".NAME.KIND-XXXXXX".
bool MakeFolderBeside(const std::string& output, const char* kind, std::string* folder, std::string* error);
// Whether output may be replaced by a new file written beside it (rather
// than emptied and written again): a plain file of this user's with no other
// name.
bool MayReplaceOutput(const std::string& output);

// Where join looks for a part's log: the part's name with ".txt" in place of
// its extension.
std::string PartLogPath(const std::string& part);
