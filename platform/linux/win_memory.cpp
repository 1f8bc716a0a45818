#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/test_hooks.h"
#include "platform/platform.h"

namespace {

struct GlobalBlock {
  void* data;
  SIZE_T size;
  unsigned locks;
  bool moveable;
  bool live;
};

// Slots are never reused, so a freed handle stays invalid for good instead of
// silently reaching somebody else's block. A handle is the slot number plus
// one (moveable) or the address itself (fixed, as Windows hands those out).
struct GlobalTable {
  std::mutex lock;
  std::vector<GlobalBlock> blocks;
  int failAfter = -1;
  int live = 0;
};

GlobalTable& Table() {
  static GlobalTable table;
  return table;
}

// Handles of moveable blocks are small integers; no heap address is this low.
const uintptr_t kMoveableHandleLimit = 0x10000;
// Uninitialised memory is filled so that code which forgets GMEM_ZEROINIT
// shows up at once instead of working by the luck of a fresh page.
const int kUninitialisedFill = 0xA5;
// No 32-bit Windows process could hold a larger block; refusing it here keeps
// both builds failing the same requests.
const SIZE_T kLargestBlock = 0x7FFFFFFF;

GlobalBlock* FindBlock(GlobalTable& table, HGLOBAL handle) {
  uintptr_t value = (uintptr_t)handle;
  if (value == 0) return nullptr;
  if (value < kMoveableHandleLimit) {
    if (value > table.blocks.size()) return nullptr;
    GlobalBlock& block = table.blocks[value - 1];
    return block.live && block.moveable ? &block : nullptr;
  }
  for (GlobalBlock& block : table.blocks) {
    if (block.live && !block.moveable && (uintptr_t)block.data == value) return &block;
  }
  return nullptr;
}

}  // namespace

void PlatformFailGlobalAllocAfter(int successes) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.failAfter = successes;
}

int PlatformLiveGlobalBlocks(void) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.live;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.failAfter == 0) {
    table.failAfter = -1;
    return nullptr;
  }
  if (table.failAfter > 0) table.failAfter--;
  bool moveable = (flags & GMEM_MOVEABLE) != 0;
  if (bytes > kLargestBlock) return nullptr;
  if (moveable && table.blocks.size() + 1 >= kMoveableHandleLimit) return nullptr;
  // A zero-byte moveable block is a handle without memory, as on Windows; a
  // fixed one still needs a distinct address to serve as its handle.
  void* data = nullptr;
  if (bytes > 0 || !moveable) {
    data = std::malloc(bytes > 0 ? bytes : 1);
    if (data == nullptr) return nullptr;
    std::memset(data, (flags & GMEM_ZEROINIT) ? 0 : kUninitialisedFill, bytes);
  }
  table.blocks.push_back(GlobalBlock{data, bytes, 0, moveable, true});
  table.live++;
  if (!moveable) return (HGLOBAL)data;
  return (HGLOBAL)(uintptr_t)table.blocks.size();
}

LPVOID GlobalLock(HGLOBAL handle) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindBlock(table, handle);
  if (block == nullptr || block->data == nullptr) return nullptr;
  if (block->moveable) block->locks++;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindBlock(table, handle);
  if (block == nullptr || block->locks == 0) return FALSE;
  block->locks--;
  return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindBlock(table, handle);
  if (block == nullptr) return handle;
  // Windows frees a block even while it is locked; so do we.
  std::free(block->data);
  block->data = nullptr;
  block->size = 0;
  block->locks = 0;
  block->live = false;
  table.live--;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindBlock(table, handle);
  return block == nullptr ? 0 : block->size;
}
