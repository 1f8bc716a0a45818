/*
 * Copies a frame with SSE2 streaming stores where the processor has them and with memcpy
 * elsewhere. On x86 the choice is made once, at static initialization, and each call only tests
 * the stored flag.
 */
#include "encode/frame_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

// Streaming stores take aligned 16-byte units: the target's unaligned head
// and the short tail go the ordinary way. The fence makes the stores visible
// in order before the codec may read the copy.
__attribute__((target("sse2"))) void StreamingCopy(unsigned char* target, const unsigned char* source,
                                                   size_t bytes) {
  // A target address ending in 5 gives 11 bytes to the next boundary; an aligned one gives 0.
  size_t head = (16 - ((uintptr_t)target & 15)) & 15;
  // Without this cap a tiny copy would overrun both buffers and bytes - i would wrap.
  if (head > bytes) head = bytes;
  std::memcpy(target, source, head);
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    // Only the target is aligned here, so the source needs unaligned loads.
    const __m128i a = _mm_loadu_si128((const __m128i*)(source + i));
    const __m128i b = _mm_loadu_si128((const __m128i*)(source + i + 16));
    const __m128i c = _mm_loadu_si128((const __m128i*)(source + i + 32));
    const __m128i d = _mm_loadu_si128((const __m128i*)(source + i + 48));
    _mm_stream_si128((__m128i*)(target + i), a);
    _mm_stream_si128((__m128i*)(target + i + 16), b);
    _mm_stream_si128((__m128i*)(target + i + 32), c);
    _mm_stream_si128((__m128i*)(target + i + 48), d);
  }
  for (; i + 16 <= bytes; i += 16) _mm_stream_si128((__m128i*)(target + i), _mm_loadu_si128((const __m128i*)(source + i)));
  std::memcpy(target + i, source + i, bytes - i);
  _mm_sfence();
}

int StreamingSupported() {
#if defined(__x86_64__)
  return 1;
#else
  // Static initialization may run before the processor data read below is otherwise set up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? 1 : 0;
#endif
}

// A call from an earlier static initializer may still see 0, which safely selects memcpy.
const int streaming = StreamingSupported();

}  // namespace

void CopyFrameAside(void* target, const void* source, size_t bytes) {
  if (streaming)
    StreamingCopy((unsigned char*)target, (const unsigned char*)source, bytes);
  else
    std::memcpy(target, source, bytes);
}

#else

void CopyFrameAside(void* target, const void* source, size_t bytes) { std::memcpy(target, source, bytes); }

#endif
