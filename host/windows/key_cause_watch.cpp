// The plug-in talks to the system's codec manager directly: the host sees
// none of its messages, so the causes of key frames stay unknown here.
#include "host/key_cause_watch.h"

bool StartKeyCauseWatch(KeyCauseTracker*, int32_t, int32_t, const std::vector<uint32_t>&) {
  return false;
}

void StopKeyCauseWatch() {}
