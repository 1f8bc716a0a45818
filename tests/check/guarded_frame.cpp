#include "tests/check/guarded_frame.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

size_t PageBytes() { return (size_t)sysconf(_SC_PAGESIZE); }

size_t DataPagesBytes(size_t bytes) {
  const size_t page = PageBytes();
  return (bytes + page - 1) / page * page;
}

void Protect(GuardedFrame* frame, int access) {
  if (frame->mapping && mprotect(frame->mapping, DataPagesBytes(frame->size), access) != 0) std::abort();
}

}  // namespace

GuardedFrame::GuardedFrame(size_t bytes) : size(bytes) {
  const size_t dataBytes = DataPagesBytes(bytes);
  mappingBytes = dataBytes + PageBytes();
  void* pages = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) std::abort();
  unsigned char* base = (unsigned char*)pages;
  if (mprotect(base + dataBytes, PageBytes(), PROT_NONE) != 0) std::abort();
  mapping = pages;
  data = base + dataBytes - bytes;
}

GuardedFrame::~GuardedFrame() {
  if (mapping) munmap(mapping, mappingBytes);
}

void MakeFrameReadOnly(GuardedFrame* frame) { Protect(frame, PROT_READ); }
void MakeFrameWritable(GuardedFrame* frame) { Protect(frame, PROT_READ | PROT_WRITE); }
