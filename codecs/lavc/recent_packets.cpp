#include "codecs/lavc/recent_packets.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// A job decodes only the packet it compressed last; a few more cover a host
// that decodes one or two frames behind.
const int RememberedPackets = 4;

struct PacketMemory {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<unsigned char> packets[RememberedPackets];
  int newest = -1;
  uint32_t count = 0;  // packets remembered so far, the newest one's number
  int newestDecoded = 0;
};

PacketMemory& Memory() {
  static PacketMemory memory;
  return memory;
}

struct Hold {
  explicit Hold(SRWLOCK* held) : lock(held) { AcquireSRWLockExclusive(lock); }
  ~Hold() { ReleaseSRWLockExclusive(lock); }
  SRWLOCK* lock;
};

}  // namespace

uint32_t RememberPacket(const void* data, uint32_t size) {
  PacketMemory& memory = Memory();
  Hold hold(&memory.lock);
  memory.newest = (memory.newest + 1) % RememberedPackets;
  const unsigned char* bytes = (const unsigned char*)data;
  memory.packets[memory.newest].assign(bytes, bytes + size);
  memory.newestDecoded = 0;
  if (++memory.count == 0) memory.count = 1;
  return memory.count;
}

void NoteDecodedPacket(const void* data, uint32_t size) {
  PacketMemory& memory = Memory();
  Hold hold(&memory.lock);
  if (memory.newest < 0 || !data) return;
  const std::vector<unsigned char>& packet = memory.packets[memory.newest];
  if (packet.size() == size && std::memcmp(packet.data(), data, size) == 0) memory.newestDecoded = 1;
}

int PacketWasDecoded(uint32_t number) {
  PacketMemory& memory = Memory();
  Hold hold(&memory.lock);
  return number != 0 && number == memory.count && memory.newestDecoded;
}

uint32_t RecognisedPacketSize(const void* data, uint32_t size) {
  PacketMemory& memory = Memory();
  Hold hold(&memory.lock);
  if (memory.newest < 0) return size;
  // Newest first: when the job's buffer held a longer older packet that the
  // fresh one overwrote in part, the fresh one is the frame. A packet of
  // exactly the given size that matches keeps that size.
  for (int age = 0; age < RememberedPackets; ++age) {
    const std::vector<unsigned char>& packet =
        memory.packets[(memory.newest - age + RememberedPackets) % RememberedPackets];
    if (packet.empty() || packet.size() > size) continue;
    if (std::memcmp(packet.data(), data, packet.size()) == 0) return (uint32_t)packet.size();
  }
  return size;
}
