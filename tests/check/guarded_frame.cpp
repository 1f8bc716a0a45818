/*
 * Reserves the data pages plus one page on either side without access, then opens only the middle.
 * Later changes of access cover that same middle, so the guards stay closed. A failed mapping or
 * protection call aborts.
 */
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
  const size_t dataBytes = DataPagesBytes(frame->size);
  if (dataBytes && mprotect((unsigned char*)frame->mapping + PageBytes(), dataBytes, access) != 0) std::abort();
}

}  // namespace

GuardedFrame::GuardedFrame(size_t bytes, GuardSide side) : size(bytes) {
  const size_t page = PageBytes(), dataBytes = DataPagesBytes(bytes);
  mappingBytes = page + dataBytes + page;
  void* pages = mmap(nullptr, mappingBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) std::abort();
  mapping = pages;
  unsigned char* first = (unsigned char*)pages + page;
  if (dataBytes && mprotect(first, dataBytes, PROT_READ | PROT_WRITE) != 0) std::abort();
  // With 4096-byte pages, 100 bytes placed AfterEnd start at offset 3996. The bytes before them
  // are still accessible, so only one side is guarded exactly.
  data = side == GuardSide::AfterEnd ? first + dataBytes - bytes : first;
}

GuardedFrame::~GuardedFrame() {
  if (mapping) munmap(mapping, mappingBytes);
}

void MakeFrameReadOnly(GuardedFrame* frame) { Protect(frame, PROT_READ); }
void MakeFrameWritable(GuardedFrame* frame) { Protect(frame, PROT_READ | PROT_WRITE); }
