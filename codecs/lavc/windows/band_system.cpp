/*
 * Gives the row converter its threads and wake-up signals, built on Win32 threads and semaphores.
 * A semaphore counts its posts, so one made before the other side waits is kept, and each wait
 * uses up one. Joining a thread or destroying a signal also frees its memory, so the pointer is
 * dead afterwards.
 */
#include "codecs/lavc/band_system.h"

#include <new>

#include "platform/platform.h"

struct BandThread {
  HANDLE handle;
  void (*run)(void*);
  void* argument;
};

struct BandSignal {
  HANDLE semaphore;
};

namespace {

DWORD WINAPI ThreadStart(LPVOID parameter) {
  BandThread* thread = static_cast<BandThread*>(parameter);
  thread->run(thread->argument);
  return 0;
}

}  // namespace

BandThread* StartBandThread(void (*run)(void*), void* argument) {
  // On the heap, and filled in before CreateThread, because the new thread may read run and
  // argument at once or after this function has returned.
  BandThread* thread = new (std::nothrow) BandThread{nullptr, run, argument};
  if (thread == nullptr) return nullptr;
  thread->handle = CreateThread(nullptr, 0, ThreadStart, thread, 0, nullptr);
  if (thread->handle == nullptr) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void JoinBandThread(BandThread* thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

BandSignal* CreateBandSignal() {
  BandSignal* signal = new (std::nothrow) BandSignal{CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr)};
  if (signal != nullptr && signal->semaphore == nullptr) {
    delete signal;
    return nullptr;
  }
  return signal;
}

void DestroyBandSignal(BandSignal* signal) {
  if (signal == nullptr) return;
  CloseHandle(signal->semaphore);
  delete signal;
}

void PostBandSignal(BandSignal* signal) { ReleaseSemaphore(signal->semaphore, 1, nullptr); }
void WaitBandSignal(BandSignal* signal) { WaitForSingleObject(signal->semaphore, INFINITE); }

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}
