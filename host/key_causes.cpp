#include "host/key_causes.h"

#include <algorithm>

namespace {

bool Listed(const std::vector<uint32_t>& planned, uint32_t frame) {
  return std::binary_search(planned.begin(), planned.end(), frame);
}

// A restart without a decode comes from the plan or the scene test. The
// plan is asked first, so a listed frame is planned whatever its size; a
// delta no larger than the threshold cannot have failed the scene test.
KeyCause ForcedWithoutDecode(const KeyCauseTracker& t, uint32_t frame, uint32_t deltaSize) {
  if (Listed(t.planned, frame)) return KeyCause::Plan;
  if (t.sceneThreshold != 0 && deltaSize > t.sceneThreshold) return KeyCause::Scene;
  return KeyCause::Plan;
}

}  // namespace

const char* KeyCauseName(KeyCause cause) {
  switch (cause) {
    case KeyCause::None: return "none";
    case KeyCause::First: return "first";
    case KeyCause::Periodic: return "periodic";
    case KeyCause::Plan: return "plan";
    case KeyCause::Codec: return "codec";
    case KeyCause::Scene: return "scene";
    case KeyCause::Noise: return "noise";
    case KeyCause::Split: return "split";
    case KeyCause::Unknown: return "unknown";
  }
  return "unknown";
}

void ResetKeyCauseFrames(KeyCauseTracker* t) {
  t->frames.clear();
  t->seen = false;
  t->restarted = true;
  t->decoded = false;
  t->lastKey = -1;
  t->deferred = KeyCause::None;
}

void NoteFramesInfo(KeyCauseTracker* t, uint32_t dataRate, uint32_t keyIntervalFrames) {
  t->dataRate = dataRate;
  t->keyIntervalFrames = keyIntervalFrames;
}

void NoteCompressBegin(KeyCauseTracker* t) { t->restarted = true; }

void NoteDeltaDecode(KeyCauseTracker* t) { t->decoded = true; }

void NoteCompress(KeyCauseTracker* t, bool keyCall, bool keyResult, uint32_t size) {
  t->seen = true;
  // A restart right after a delta result makes the next call a second one
  // for the same picture; any other call is the next frame's.
  const bool second = t->restarted && !t->frames.empty() && !t->frames.back().key && !t->frames.back().forced;
  const uint32_t index = (uint32_t)t->frames.size() - (second ? 1 : 0);
  KeyCause cause;
  if (second) {
    cause = t->decoded ? KeyCause::Noise : ForcedWithoutDecode(*t, index, t->frames.back().size);
  } else if (!keyCall) {
    cause = KeyCause::Codec;
  } else if (t->frames.empty()) {
    cause = KeyCause::First;
  } else if (t->deferred != KeyCause::None &&
             (t->keyIntervalFrames == 0 || (int64_t)index - t->lastKey < (int64_t)t->keyIntervalFrames)) {
    // The key call that follows a forced call the codec turned down.
    cause = t->deferred;
  } else {
    cause = KeyCause::Periodic;
  }

  if (!second) t->frames.push_back(FrameCause());
  FrameCause& frame = t->frames.back();
  if (second) {
    frame.forced = true;
    frame.rejectedSize = frame.size;
  }
  frame.key = keyResult;
  frame.size = size;
  frame.cause = keyResult ? cause : KeyCause::None;
  if (keyResult) {
    t->lastKey = (int32_t)index;
    t->deferred = KeyCause::None;
  } else if (second) {
    t->deferred = cause;
  }
  t->restarted = false;
  t->decoded = false;
}

std::vector<size_t> CountKeyCauses(const std::vector<FrameCause>& frames) {
  std::vector<size_t> counts(KeyCauseCount, 0);
  for (const FrameCause& frame : frames)
    if (frame.key) counts[(size_t)frame.cause]++;
  return counts;
}

std::vector<FrameCause> UnwatchedCauses(const std::vector<bool>& keys, const std::vector<uint32_t>& sizes) {
  std::vector<FrameCause> frames(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    frames[i].key = keys[i];
    frames[i].size = i < sizes.size() ? sizes[i] : 0;
    frames[i].cause = !keys[i] ? KeyCause::None : i == 0 ? KeyCause::First : KeyCause::Unknown;
  }
  return frames;
}
