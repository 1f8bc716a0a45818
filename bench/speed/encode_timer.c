// The processor time a process spends inside libavcodec's encoder, so that
// a job's time against ffmpeg's can be split into the encoder's own work and
// the rest. Preloaded:
//   TR8K_ENCODE_TIMER_OUT=FILE LD_PRELOAD=build/native/bench/speed/libtr8k_encode_timer.so tr8k ...
// appends "frames seconds main" at exit: the frames sent and the calling
// thread's processor time within avcodec_send_frame, where a one-thread
// encoder without B-frames does all of its work (avcodec_receive_packet only
// hands the packet over), and the processor time of the thread that exits,
// the job's main thread: where it is about the wall time, that thread and
// not the reading one bounds the job. A process that sent no frame writes
// nothing, so the tools a script runs beside the encoder leave no lines.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double seconds;
static unsigned long frames;

static double ThreadTime(void) {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

__attribute__((destructor)) static void Report(void) {
  if (frames == 0) return;
  const char* path = getenv("TR8K_ENCODE_TIMER_OUT");
  FILE* out = path != NULL && *path != '\0' ? fopen(path, "a") : NULL;
  fprintf(out != NULL ? out : stderr, "%lu %.6f %.6f\n", frames, seconds, ThreadTime());
  if (out != NULL) fclose(out);
}

typedef int (*SendFrame)(void*, const void*);

int avcodec_send_frame(void* context, const void* frame) {
  static SendFrame next;
  if (next == NULL) next = (SendFrame)dlsym(RTLD_NEXT, "avcodec_send_frame");
  const double start = ThreadTime();
  const int result = next(context, frame);
  seconds += ThreadTime() - start;
  if (frame != NULL) ++frames;
  return result;
}
