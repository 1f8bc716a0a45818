// Frames read ahead of the job: while the plug-in codes one frame, a second
// thread reads and converts the next ones into a small ring of buffers. Any
// order of requests is served; the ring only pays off when they ascend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pixels.h"

// One frame as the plug-in gets it, with the buffers it was made from.
struct RingFrame {
  std::vector<uint8_t> dib;
  std::vector<uint8_t> stored;  // the frame as the file holds it
  YuvPicture planes;            // where the file holds Y'CbCr: its planes, in stored
  bool havePlanes = false;
};

// Reads frame index of source into *into; false with *error when it cannot.
// Called on the ring's thread, one frame at a time, so it may use the
// source's file but nothing another thread changes.
typedef bool (*RingReader)(void* source, int32_t index, RingFrame* into, std::string* error);

struct FrameRing;

// A ring over frames 0 to frameCount - 1 of source, read ahead on a thread
// of its own where ahead is set and the system gives one; else each frame
// is read when it is asked for. With slots 2 it holds one frame ahead of the
// one handed out, not two (0: as many as it takes).
FrameRing* StartFrameRing(RingReader read, void* source, int32_t frameCount, bool ahead, int slots = 0);

// Frame index, valid until the next call; null with *error when it cannot
// be read (the same error reading it in line would give).
const RingFrame* TakeRingFrame(FrameRing* ring, int32_t index, std::string* error);

// Waits for a read under way and frees the ring; null is ignored.
void StopFrameRing(FrameRing* ring);
