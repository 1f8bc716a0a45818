/*
 * Runs a function on its own thread and pairs a mutex with one condition variable, both reached
 * through pointers and plain functions. A waiter calls HoldLock, then WaitOnLock, then
 * ReleaseLock.
 */
#include "host/worker_thread.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct WorkerThread {
  std::thread thread;
};

struct WorkerLock {
  std::mutex mutex;
  std::condition_variable woken;
};

WorkerThread* StartWorkerThread(void (*run)(void*), void* argument) {
  WorkerThread* worker = new (std::nothrow) WorkerThread;
  if (worker == nullptr) return nullptr;
  try {
    worker->thread = std::thread(run, argument);
  } catch (const std::system_error&) {
    delete worker;
    return nullptr;
  }
  return worker;
}

void JoinWorkerThread(WorkerThread* worker) {
  if (worker == nullptr) return;
  worker->thread.join();
  delete worker;
}

WorkerLock* CreateWorkerLock() { return new WorkerLock; }
void DestroyWorkerLock(WorkerLock* lock) { delete lock; }
void HoldLock(WorkerLock* lock) { lock->mutex.lock(); }
void ReleaseLock(WorkerLock* lock) { lock->mutex.unlock(); }

void WaitOnLock(WorkerLock* lock) {
  // The caller holds the mutex; the adopted lock hands it back on return.
  std::unique_lock<std::mutex> held(lock->mutex, std::adopt_lock);
  // A wait can end without any WakeWaiters call, so callers must test their condition again each
  // time.
  lock->woken.wait(held);
  // Without this, the destructor of held would unlock the mutex the caller still owns.
  held.release();
}

void WakeWaiters(WorkerLock* lock) { lock->woken.notify_all(); }
