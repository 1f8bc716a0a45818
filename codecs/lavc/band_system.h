// What the band threads (row_bands.h) need of the system: a thread, a
// counting semaphore to wake one and to hear back from it, and how many
// processors this process may run on. Each system's own under linux/ and
// windows/: the Windows toolchain's C++ library has no threads of its own.
#pragma once

struct BandThread;
struct BandSignal;

// Runs run(argument) on a new thread; null when the system gives none.
BandThread* StartBandThread(void (*run)(void*), void* argument);
// Waits for the thread's function to return, then frees it.
void JoinBandThread(BandThread* thread);

// Each post lets one wait through; a post before the wait is kept. A post
// and the wait it releases order memory: what the poster wrote before it is
// seen by the waiter after it.
BandSignal* CreateBandSignal();  // null when the system gives none
void DestroyBandSignal(BandSignal* signal);
void PostBandSignal(BandSignal* signal);
void WaitBandSignal(BandSignal* signal);

// The processors the process's affinity allows, at least 1.
int UsableProcessors();
