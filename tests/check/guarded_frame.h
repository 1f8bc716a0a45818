// Frames for the check tests, each placed so that its last byte is the last
// byte before an inaccessible page: reading one byte past either frame faults
// at once, with or without a sanitizer. While a check runs the frames are
// read-only, so a write into a frame faults as well.
#pragma once

#include <cstddef>

struct GuardedFrame {
  unsigned char* data = nullptr;  // `size` usable bytes, ending at the guard page
  size_t size = 0;
  void* mapping = nullptr;
  size_t mappingBytes = 0;

  explicit GuardedFrame(size_t bytes);
  ~GuardedFrame();
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;
};

void MakeFrameReadOnly(GuardedFrame* frame);
void MakeFrameWritable(GuardedFrame* frame);
