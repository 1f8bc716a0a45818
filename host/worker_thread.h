// A second thread for the host and the one lock-and-wake it needs to hand
// work back and forth; each system's own threads under host/linux and
// host/windows (the Windows toolchain's C++ library has no threads of its own).
#pragma once

struct WorkerThread;
struct WorkerLock;

// Runs run(argument) on a new thread; null when the system gives none.
WorkerThread* StartWorkerThread(void (*run)(void*), void* argument);
// Waits for the thread's function to return, then frees it.
void JoinWorkerThread(WorkerThread* thread);

// A lock with one condition: WaitOnLock, called with the lock held, lets it go
// until another thread wakes it, and holds it again when it returns (it may
// also return without being woken, so callers wait in a loop).
WorkerLock* CreateWorkerLock();
void DestroyWorkerLock(WorkerLock* lock);
void HoldLock(WorkerLock* lock);
void ReleaseLock(WorkerLock* lock);
void WaitOnLock(WorkerLock* lock);
void WakeWaiters(WorkerLock* lock);
