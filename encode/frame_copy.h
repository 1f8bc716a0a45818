// The compressor's copy of each frame, which nothing reads before the next
// frame replaces it.
#pragma once

#include <cstddef>

// The same bytes as memcpy (the buffers must not overlap), written around
// the caches where the processor can: a 720p frame is 2.7 MB, more than a
// core's second-level cache, and an ordinary copy first reads every target
// line in and then pushes the codec's own pictures out to make room for it.
void CopyFrameAside(void* target, const void* source, size_t bytes);
