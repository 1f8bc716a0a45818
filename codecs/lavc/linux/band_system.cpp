/*
 * Runs threads on pthreads and wakes them through counting semaphores, so a post made before the
 * wait is kept. Joining a thread also frees its record.
 */
#include "codecs/lavc/band_system.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <new>

struct BandThread {
  pthread_t thread;
  void (*run)(void*);
  void* argument;
};

struct BandSignal {
  sem_t semaphore;
};

namespace {

void* ThreadStart(void* parameter) {
  BandThread* thread = static_cast<BandThread*>(parameter);
  thread->run(thread->argument);
  return nullptr;
}

}  // namespace

BandThread* StartBandThread(void (*run)(void*), void* argument) {
  // The new thread reads run and argument from this record, so it is filled first and freed only
  // after the join.
  BandThread* thread = new (std::nothrow) BandThread{pthread_t(), run, argument};
  if (thread == nullptr) return nullptr;
  if (pthread_create(&thread->thread, nullptr, ThreadStart, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void JoinBandThread(BandThread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

BandSignal* CreateBandSignal() {
  BandSignal* signal = new (std::nothrow) BandSignal;
  if (signal != nullptr && sem_init(&signal->semaphore, 0, 0) != 0) {
    delete signal;
    return nullptr;
  }
  return signal;
}

void DestroyBandSignal(BandSignal* signal) {
  if (signal == nullptr) return;
  sem_destroy(&signal->semaphore);
  delete signal;
}

void PostBandSignal(BandSignal* signal) { sem_post(&signal->semaphore); }

void WaitBandSignal(BandSignal* signal) {
  // A handled signal can end sem_wait with EINTR before a post has arrived; wait again then.
  while (sem_wait(&signal->semaphore) != 0 && errno == EINTR) {
  }
}

int UsableProcessors() {
  cpu_set_t set;
  // Counts the processors this thread may run on: pinned to 2 of 16, it gets 2. Failure counts as
  // 1.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}
