#include <sched.h>
#include <time.h>

#include "platform/platform.h"

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec delay{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

void _fpreset(void) {
#if defined(__i386__) || defined(__x86_64__)
  // Codecs may leave the x87 unit in any state; FNINIT gives the default
  // control word, an empty register stack and clear exception flags.
  __asm__ __volatile__("fninit");
#endif
}
