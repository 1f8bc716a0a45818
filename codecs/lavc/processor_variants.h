// What the row converters of both directions share: whether the processor
// runs an instruction set, and the pick among a converter's variants made
// once at start-up. A converter lists its reference first; the pick is the
// variant its environment variable names if the processor runs it, else the
// last (fastest) one the processor runs.
#pragma once

#include <cstdlib>
#include <cstring>

int AlwaysSupported();
#if TR8K_LAVC_SSSE3
int Ssse3Supported();
#endif
#if TR8K_LAVC_AVX2
int Avx2Supported();
#endif
#if TR8K_LAVC_AVX512
// AVX-512 BW and VBMI, beside the AVX2 its steps hand their last pixels to.
int Avx512Supported();
#endif

template <typename Variant>
const Variant* PickVariant(const Variant* variants, int count, const char* environmentName) {
  const char* wanted = std::getenv(environmentName);
  if (wanted != nullptr && *wanted != '\0')
    for (int i = 0; i < count; ++i)
      if (std::strcmp(variants[i].name, wanted) == 0 && variants[i].supported()) return &variants[i];
  for (int i = count - 1; i > 0; --i)
    if (variants[i].supported()) return &variants[i];
  return &variants[0];
}
