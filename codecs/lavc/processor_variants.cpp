/*
 * Asks the running processor, not the build machine, which instruction sets it has; PickVariant
 * calls these through each variant's supported pointer before choosing it.
 */
#include "codecs/lavc/processor_variants.h"

int AlwaysSupported() { return 1; }

#if TR8K_LAVC_SSSE3
int Ssse3Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? 1 : 0;
}
#endif

#if TR8K_LAVC_AVX2
int Avx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#endif

#if TR8K_LAVC_AVX512
int Avx512Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
             ? 1
             : 0;
}
#endif
