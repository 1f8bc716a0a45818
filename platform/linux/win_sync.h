// The exclusive half of Windows' slim reader/writer locks for the Linux build:
// a lock that needs no setup beyond its static initialiser.
#pragma once

#include <pthread.h>

struct SRWLOCK {
  pthread_mutex_t mutex;
};
typedef SRWLOCK* PSRWLOCK;
#define SRWLOCK_INIT {PTHREAD_MUTEX_INITIALIZER}

inline void AcquireSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_lock(&lock->mutex); }
inline void ReleaseSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_unlock(&lock->mutex); }
