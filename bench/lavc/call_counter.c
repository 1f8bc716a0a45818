// Counts the libavcodec and libswscale calls a process makes, for measuring
// how much set-up work a job repeats. Preloaded:
//   LD_PRELOAD=build/native/bench/lavc/libtr8k_call_counter.so tr8k ...
// prints one line per counted function on stderr at exit.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

// Each wrapper below carries the name of a library function, so in a process that preloads this
// object the dynamic linker binds calls to the wrapper first. It adds one to its counter, looks up
// the next definition of the same name and passes the arguments on to it. The enumerators index
// both names and counts, and Counted, being last, is their length, so a new function needs an
// enumerator before Counted and its name at the same position.
enum { OpenCodec, SendFrame, SendPacket, FlushBuffers, GetScaler, Scale, Counted };
static const char* const names[Counted] = {"avcodec_open2",        "avcodec_send_frame", "avcodec_send_packet",
                                           "avcodec_flush_buffers", "sws_getContext",     "sws_scale"};
static unsigned long counts[Counted];

// RTLD_NEXT searches only the objects loaded after this one, so the lookup finds the library's
// function; a default search could return the wrapper itself and recurse.
static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

// Runs at normal exit or unload; a process that ends through _exit or a signal prints no counts.
__attribute__((destructor)) static void Report(void) {
  for (int i = 0; i < Counted; ++i) fprintf(stderr, "calls %-22s %lu\n", names[i], counts[i]);
}

typedef int (*TwoPointers)(void*, void*);
typedef int (*ThreePointers)(void*, const void*, void*);
typedef void (*OnePointer)(void*);

int avcodec_open2(void* context, const void* codec, void* options) {
  ++counts[OpenCodec];
  return ((ThreePointers)Next("avcodec_open2"))(context, codec, options);
}
int avcodec_send_frame(void* context, void* frame) {
  ++counts[SendFrame];
  return ((TwoPointers)Next("avcodec_send_frame"))(context, frame);
}
int avcodec_send_packet(void* context, void* packet) {
  ++counts[SendPacket];
  return ((TwoPointers)Next("avcodec_send_packet"))(context, packet);
}
void avcodec_flush_buffers(void* context) {
  ++counts[FlushBuffers];
  ((OnePointer)Next("avcodec_flush_buffers"))(context);
}
typedef void* (*GetContext)(int, int, int, int, int, int, int, void*, void*, const double*);
void* sws_getContext(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags, void* srcFilter,
                     void* dstFilter, const double* param) {
  ++counts[GetScaler];
  return ((GetContext)Next("sws_getContext"))(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                                              dstFilter, param);
}
typedef int (*ScaleFunction)(void*, const unsigned char* const*, const int*, int, int, unsigned char* const*,
                             const int*);
int sws_scale(void* context, const unsigned char* const* source, const int* sourceStride, int y, int height,
              unsigned char* const* target, const int* targetStride) {
  ++counts[Scale];
  return ((ScaleFunction)Next("sws_scale"))(context, source, sourceStride, y, height, target, targetStride);
}
