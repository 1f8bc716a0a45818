// Following a job's codec traffic where the platform shows it to the host.
#pragma once

#include <cstdint>
#include <vector>

#include "host/key_causes.h"


// Fills in the tracker what the plug-in's settings say about forcing (the
// scene-change threshold for width x height, the frames a plan may list:
// marks when the plan takes the host's, the list file's entries), then feeds
// it every codec message until StopKeyCauseWatch. False where the host
// cannot see the messages; the causes are then unknown.
bool StartKeyCauseWatch(KeyCauseTracker* tracker, int32_t width, int32_t height,
                        const std::vector<uint32_t>& marks);
void StopKeyCauseWatch();
