// Which variant carries out the engines: picked once at start-up from what the
// processor supports, so the per-frame call is one indirect jump.
#include <cstdlib>
#include <cstring>

#include "check/block_noise.h"

namespace {

int AlwaysSupported(void) { return 1; }

#if TR8K_HAVE_SSE2
// The init call comes first because this probe runs during static initialisation, where the
// processor data behind __builtin_cpu_supports may not be filled in yet.
int Sse2Supported(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? 1 : 0;
}
#endif

#if TR8K_HAVE_SSSE3
int Ssse3Supported(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? 1 : 0;
}
#endif

#if TR8K_HAVE_AVX2
int Avx2Supported(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#endif

#if TR8K_HAVE_AVX512
// Both feature bits are required: the byte and 16-bit lane operations of that variant belong to
// BW, which a processor with only the F subset lacks.
int Avx512Supported(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 1 : 0;
}
#endif

// Order matters: the reference must stay at index 0, since it is the fallback, and later entries
// are preferred, so a faster variant goes further down.
const BlockNoiseVariant kVariants[] = {
    {"c", CheckBlockNoise_c, CheckBlockNoiseMmx_c, AlwaysSupported},
#if TR8K_HAVE_SSE2
    {"sse2", CheckBlockNoise_sse2, CheckBlockNoiseMmx_sse2, Sse2Supported},
#endif
#if TR8K_HAVE_SSSE3
    {"ssse3", CheckBlockNoise_ssse3, CheckBlockNoiseMmx_ssse3, Ssse3Supported},
#endif
#if TR8K_HAVE_AVX2
    {"avx2", CheckBlockNoise_avx2, CheckBlockNoiseMmx_avx2, Avx2Supported},
#endif
#if TR8K_HAVE_AVX512
    {"avx512", CheckBlockNoise_avx512, CheckBlockNoiseMmx_avx512, Avx512Supported},
#endif
};
const int kVariantCount = (int)(sizeof(kVariants) / sizeof(kVariants[0]));

// Constant-initialised to the reference, so a call made before start-up
// selection has run still gets a correct answer.
const BlockNoiseVariant* g_active = &kVariants[0];

// Null means either an unknown name or a variant this processor can't run; the match is exact and
// case-sensitive.
const BlockNoiseVariant* FindSupported(const char* name) {
  for (int i = 0; i < kVariantCount; ++i)
    if (std::strcmp(kVariants[i].name, name) == 0) return kVariants[i].supported() ? &kVariants[i] : nullptr;
  return nullptr;
}

// Walks from the end and stops before index 0, which is returned without a probe, so the result is
// never null.
const BlockNoiseVariant* FastestSupported(void) {
  for (int i = kVariantCount - 1; i > 0; --i)
    if (kVariants[i].supported()) return &kVariants[i];
  return &kVariants[0];
}

// An unset, empty, unknown or unsupported name falls through to the fastest variant without any
// message.
const BlockNoiseVariant* PickAtStartUp(void) {
  const char* wanted = std::getenv("TR8K_CHECK_VARIANT");
  if (wanted && *wanted) {
    if (const BlockNoiseVariant* named = FindSupported(wanted)) return named;
  }
  return FastestSupported();
}

struct StartUpSelection {
  StartUpSelection() { g_active = PickAtStartUp(); }
} g_startUpSelection;

}  // namespace

int BlockNoiseVariantCount(void) { return kVariantCount; }

// Lists variants the processor may not support as well; call the entry's supported() before
// running it. An index out of range gives null.
const BlockNoiseVariant* BlockNoiseVariantAt(int index) {
  return index >= 0 && index < kVariantCount ? &kVariants[index] : nullptr;
}

const BlockNoiseVariant* ActiveBlockNoiseVariant(void) { return g_active; }

// On failure, a null name included, the active variant stays as it was.
int SelectBlockNoiseVariant(const char* name) {
  const BlockNoiseVariant* variant = name ? FindSupported(name) : nullptr;
  if (!variant) return 0;
  g_active = variant;
  return 1;
}

// Ignores TR8K_CHECK_VARIANT, unlike the choice at start-up.
void SelectFastestBlockNoiseVariant(void) { g_active = FastestSupported(); }

int CheckBlockNoise(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                    int yDifference, int pixelCount) {
  return g_active->plain(source, decoded, format, yDifference, pixelCount);
}

int CheckBlockNoiseMmx(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                       int yDifference, int pixelCount) {
  return g_active->mmx(source, decoded, format, yDifference, pixelCount);
}
