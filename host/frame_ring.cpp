#include "host/frame_ring.h"

#include <algorithm>

#include "host/worker_thread.h"

namespace {

// Two frames ahead of the one the plug-in holds, unless asked for fewer:
// one being read while the other waits, so that a frame that takes the
// codec longer than usual and one that takes it less even out.
const int SlotCount = 3;

enum class SlotState { Free, Reading, Ready, Held };

struct Slot {
  SlotState state = SlotState::Free;
  int32_t index = -1;
  RingFrame frame;
  bool read = false;
  std::string error;
};

}  // namespace

struct FrameRing {
  RingReader read = nullptr;
  void* source = nullptr;
  int32_t frameCount = 0;
  std::vector<Slot> slots;
  WorkerLock* lock = nullptr;
  WorkerThread* thread = nullptr;
  // Everything below is under the lock.
  int32_t next = 0;  // the frame the thread reads next
  bool stopping = false;
};

namespace {

Slot* FreeSlot(FrameRing* ring) {
  for (Slot& slot : ring->slots)
    if (slot.state == SlotState::Free) return &slot;
  return nullptr;
}

Slot* FindSlot(FrameRing* ring, int32_t index) {
  for (Slot& slot : ring->slots)
    if (slot.state != SlotState::Free && slot.index == index) return &slot;
  return nullptr;
}

void ReadInto(FrameRing* ring, Slot* slot) {
  slot->error.clear();
  slot->read = ring->read(ring->source, slot->index, &slot->frame, &slot->error);
}

void ReadAhead(void* argument) {
  FrameRing* ring = static_cast<FrameRing*>(argument);
  HoldLock(ring->lock);
  for (;;) {
    Slot* slot = nullptr;
    for (;;) {
      // A frame still read after a step back may already be the next one.
      while (ring->next < ring->frameCount && FindSlot(ring, ring->next) != nullptr) ++ring->next;
      if (ring->stopping || (ring->next < ring->frameCount && (slot = FreeSlot(ring)) != nullptr)) break;
      WaitOnLock(ring->lock);
    }
    if (ring->stopping) break;
    slot->state = SlotState::Reading;
    slot->index = ring->next++;
    ReleaseLock(ring->lock);
    ReadInto(ring, slot);
    HoldLock(ring->lock);
    slot->state = SlotState::Ready;
    WakeWaiters(ring->lock);
  }
  ReleaseLock(ring->lock);
}

const RingFrame* Handed(Slot* slot, std::string* error) {
  if (slot->read) return &slot->frame;
  *error = slot->error;
  return nullptr;
}

// Without a thread: the frame is read now into the first slot.
const RingFrame* TakeInLine(FrameRing* ring, int32_t index, std::string* error) {
  Slot* slot = &ring->slots[0];
  if (slot->state != SlotState::Held || slot->index != index) {
    slot->index = index;
    ReadInto(ring, slot);
    slot->state = SlotState::Held;
  }
  return Handed(slot, error);
}

}  // namespace

FrameRing* StartFrameRing(RingReader read, void* source, int32_t frameCount, bool ahead, int slots) {
  FrameRing* ring = new FrameRing;
  ring->slots.resize((size_t)std::max(2, std::min(slots > 0 ? slots : SlotCount, SlotCount)));
  ring->read = read;
  ring->source = source;
  ring->frameCount = frameCount;
  ring->lock = CreateWorkerLock();
  // The thread waits until the first request says where to start.
  ring->next = frameCount;
  if (ahead) ring->thread = StartWorkerThread(ReadAhead, ring);
  return ring;
}

const RingFrame* TakeRingFrame(FrameRing* ring, int32_t index, std::string* error) {
  if (ring->thread == nullptr) return TakeInLine(ring, index, error);
  HoldLock(ring->lock);
  Slot* slot = FindSlot(ring, index);
  if (slot == nullptr || slot->state != SlotState::Held) {
    // The frame held so far goes back to the thread.
    for (Slot& held : ring->slots)
      if (held.state == SlotState::Held) held.state = SlotState::Free;
    if (slot == nullptr) {
      // Out of order (the first request, a seek, a step back): what was
      // read ahead is of no use, and reading goes on from here. A frame
      // still being read stays a good frame of its index.
      for (Slot& other : ring->slots)
        if (other.state == SlotState::Ready) other.state = SlotState::Free;
      ring->next = index;
    }
    WakeWaiters(ring->lock);
    while ((slot = FindSlot(ring, index)) == nullptr || slot->state != SlotState::Ready) WaitOnLock(ring->lock);
    slot->state = SlotState::Held;
  }
  ReleaseLock(ring->lock);
  return Handed(slot, error);
}

void StopFrameRing(FrameRing* ring) {
  if (ring == nullptr) return;
  if (ring->thread != nullptr) {
    HoldLock(ring->lock);
    ring->stopping = true;
    WakeWaiters(ring->lock);
    ReleaseLock(ring->lock);
    JoinWorkerThread(ring->thread);
  }
  DestroyWorkerLock(ring->lock);
  delete ring;
}
