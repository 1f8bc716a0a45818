// Frames for the check tests, each between two inaccessible pages and placed
// so that either its last byte is the last before the upper guard or its first
// byte is the first after the lower guard: reading one byte past the end (or
// before the start) faults at once, with or without a sanitizer. While a check
// runs the frames are read-only, so a write into a frame faults as well.
#pragma once

#include <cstddef>

enum class GuardSide { AfterEnd, BeforeStart };

struct GuardedFrame {
  unsigned char* data = nullptr;  // `size` usable bytes, touching the guard on `side`
  size_t size = 0;
  void* mapping = nullptr;
  size_t mappingBytes = 0;

  explicit GuardedFrame(size_t bytes, GuardSide side = GuardSide::AfterEnd);
  ~GuardedFrame();
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;
};

void MakeFrameReadOnly(GuardedFrame* frame);
void MakeFrameWritable(GuardedFrame* frame);
