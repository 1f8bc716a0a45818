// Why each key frame of a job was made, told from the codec traffic of the
// job as a codec manager sees it: the calls, their flags and results, and
// the restarts and decodes between them. The plug-in itself says nothing.
//
// Per frame the job sends: one compress call (a key call after a start or
// restart, or once the key interval is reached; else a delta call); when
// that came back a delta, maybe a decode of it (the block-noise check); then
// maybe a restart and a second, key call for the same picture (a forced key
// frame). A forced frame with a decode before it was forced for block noise;
// without one, by the plan or for its size (a scene change).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class KeyCause : uint8_t {
  None,      // a delta frame
  First,     // the job's first frame
  Periodic,  // the key interval was reached
  Plan,      // listed in the key-frame plan
  Codec,     // a delta call the codec answered with a key frame
  Scene,     // forced: the delta was larger than the scene-change threshold
  Noise,     // forced: the decoded delta showed block noise
  Split,     // a segment of a job in segments starts there
  Unknown,   // a key frame whose making was not seen
};
constexpr int KeyCauseCount = 9;

// Lowercase word for summaries and JSON: "first", "scene", ...
const char* KeyCauseName(KeyCause cause);

struct FrameCause {
  bool key = false;
  KeyCause cause = KeyCause::None;
  uint32_t size = 0;          // bytes of the frame's final encoding
  bool forced = false;        // compressed a second time, as a key call after a restart
  uint32_t rejectedSize = 0;  // bytes of the delta the second call replaced
};

struct KeyCauseTracker {
  // What the job told the codec, and what the host knows of the settings.
  uint32_t dataRate = 0;           // bytes per second, from the frames information
  uint32_t keyIntervalFrames = 0;  // from the frames information; 0 unknown
  uint32_t sceneThreshold = 0;     // bytes; 0 when the scene test is off
  std::vector<uint32_t> planned;   // frames the plan may list, ascending
  bool seen = false;               // any compress call observed

  std::vector<FrameCause> frames;

  // Within the current frame.
  bool restarted = true;  // a begin came since the last compress call
  bool decoded = false;   // a delta decode came since the last compress call
  int32_t lastKey = -1;
  KeyCause deferred = KeyCause::None;  // a forced key call the codec did not honour
};

// Starts a new job, keeping the settings part (threshold, plan).
void ResetKeyCauseFrames(KeyCauseTracker* tracker);

void NoteFramesInfo(KeyCauseTracker* tracker, uint32_t dataRate, uint32_t keyIntervalFrames);
void NoteCompressBegin(KeyCauseTracker* tracker);
void NoteCompress(KeyCauseTracker* tracker, bool keyCall, bool keyResult, uint32_t size);
void NoteDeltaDecode(KeyCauseTracker* tracker);

// Key frames per cause, indexed by KeyCause.
std::vector<size_t> CountKeyCauses(const std::vector<FrameCause>& frames);

// Causes for frames whose making nobody watched (the Windows host): the
// first frame is known, every other key frame is Unknown.
std::vector<FrameCause> UnwatchedCauses(const std::vector<bool>& keys, const std::vector<uint32_t>& sizes);
