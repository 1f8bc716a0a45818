// Why each key frame of a --jobs child's part was made, handed to the
// parent: the parent sees none of the codec traffic it is told from, and its
// summary would otherwise know only the first frame's cause, nor the rate the
// plug-in asked for.
#pragma once

#include <cstddef>
#include <string>

#include "host/key_causes.h"

bool WritePartCauses(const std::string& path, const KeyCauseTracker& causes, std::string* error);

// Appends the part's frames from `from` on (the frames before are its
// warm-up) to `joined`; the first of them, where the segment starts, takes
// `start` as its cause. A part without its causes file adds nothing: false.
bool AppendPartCauses(const std::string& path, size_t from, KeyCause start, KeyCauseTracker* joined);
