#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/linux/test_hooks.h"
#include "platform/platform.h"

namespace {

struct GlobalBlock {
  void* data;
  SIZE_T size;
  unsigned locks;
  bool moveable;
};

// A moveable block's handle is a serial number that is never handed out
// twice, so a freed handle stays invalid for good instead of silently
// reaching somebody else's block; its low bits are 0001, which no heap
// address has. A fixed block's handle is its address, as Windows hands
// those out.
struct GlobalTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, GlobalBlock> blocks;
  uintptr_t nextSerial = 1;
  int failAfter = -1;
};

GlobalTable& Table() {
  static GlobalTable table;
  return table;
}

const uintptr_t kMoveableHandleTag = 1;
const int kMoveableHandleShift = 4;
// Uninitialised memory is filled so that code which forgets GMEM_ZEROINIT
// shows up at once instead of working by the luck of a fresh page.
const int kUninitialisedFill = 0xA5;
// No 32-bit Windows process could hold a larger block; refusing it here keeps
// both builds failing the same requests.
const SIZE_T kLargestBlock = 0x7FFFFFFF;

GlobalBlock* FindBlock(GlobalTable& table, HGLOBAL handle) {
  auto found = table.blocks.find((uintptr_t)handle);
  return found == table.blocks.end() ? nullptr : &found->second;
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
  return (int)table.blocks.size();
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
  // A zero-byte moveable block is a handle without memory, as on Windows; a
  // fixed one still needs a distinct address to serve as its handle.
  void* data = nullptr;
  if (bytes > 0 || !moveable) {
    data = std::malloc(bytes > 0 ? bytes : 1);
    if (data == nullptr) return nullptr;
    std::memset(data, (flags & GMEM_ZEROINIT) ? 0 : kUninitialisedFill, bytes);
  }
  const uintptr_t handle =
      moveable ? (table.nextSerial++ << kMoveableHandleShift) | kMoveableHandleTag : (uintptr_t)data;
  table.blocks[handle] = GlobalBlock{data, bytes, 0, moveable};
  return (HGLOBAL)handle;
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
  table.blocks.erase((uintptr_t)handle);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  GlobalBlock* block = FindBlock(table, handle);
  return block == nullptr ? 0 : block->size;
}
