/*
 * Builds the host's threads and its lock-and-wake pair on Win32 calls. A started thread's record
 * belongs to the caller until JoinWorkerThread frees it, while each lock pairs a critical section
 * with the one condition its holders sleep on.
 */
#include "host/worker_thread.h"

#include <new>

#include "platform/platform.h"

struct WorkerThread {
  HANDLE handle;
  void (*run)(void*);
  void* argument;
};

struct WorkerLock {
  CRITICAL_SECTION section;
  CONDITION_VARIABLE woken;
};

namespace {

DWORD WINAPI ThreadStart(LPVOID parameter) {
  WorkerThread* worker = static_cast<WorkerThread*>(parameter);
  worker->run(worker->argument);
  return 0;
}

}  // namespace

WorkerThread* StartWorkerThread(void (*run)(void*), void* argument) {
  WorkerThread* worker = new (std::nothrow) WorkerThread{nullptr, run, argument};
  if (worker == nullptr) return nullptr;
  // The new thread may run before the handle is stored, so ThreadStart reads only run and
  // argument, which are already set.
  worker->handle = CreateThread(nullptr, 0, ThreadStart, worker, 0, nullptr);
  if (worker->handle == nullptr) {
    delete worker;
    return nullptr;
  }
  return worker;
}

void JoinWorkerThread(WorkerThread* worker) {
  if (worker == nullptr) return;
  // The record is freed only after the wait, because the thread reads it when it starts.
  WaitForSingleObject(worker->handle, INFINITE);
  CloseHandle(worker->handle);
  delete worker;
}

WorkerLock* CreateWorkerLock() {
  WorkerLock* lock = new WorkerLock;
  InitializeCriticalSection(&lock->section);
  InitializeConditionVariable(&lock->woken);
  return lock;
}

void DestroyWorkerLock(WorkerLock* lock) {
  DeleteCriticalSection(&lock->section);
  delete lock;
}

void HoldLock(WorkerLock* lock) { EnterCriticalSection(&lock->section); }
void ReleaseLock(WorkerLock* lock) { LeaveCriticalSection(&lock->section); }
// Sleeping gives up one level of the critical section, so the caller must hold the lock exactly
// once or others stay shut out.
void WaitOnLock(WorkerLock* lock) { SleepConditionVariableCS(&lock->woken, &lock->section, INFINITE); }
void WakeWaiters(WorkerLock* lock) { WakeAllConditionVariable(&lock->woken); }
