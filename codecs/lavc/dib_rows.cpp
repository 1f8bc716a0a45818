/*
 * Turns pairs of 24-bit rows into 4:2:0 planes with integer arithmetic, and selects the converter
 * callers get. The C routine heads a table of the compiled-in variants. A static object picks one
 * entry during static initialization; the accessors only read the table and that choice.
 */
#include "codecs/lavc/dib_rows.h"

#include "codecs/lavc/processor_variants.h"

namespace {

// Offset 16 plus a half, scaled by 2^15: white gives (28142 * 255 + 540672) >> 15 = 235.
const int LumaRound = (16 << 15) + (1 << 14);
// Two more bits than luma, as four pixels are summed: pure blue gives U = (14392 * 1020 +
// 16842752) >> 17 = 240.
const int ChromaRound = (128 << 17) + (1 << 16);

// Every sum is positive once its offset is added, so the shifts are exact
// floors on both targets.
inline uint8_t Luma(const uint8_t* p) { return (uint8_t)((3208 * p[0] + 16520 * p[1] + 8414 * p[2] + LumaRound) >> 15); }

}  // namespace

void RgbRowsToYuv_c(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                    uint8_t* u, uint8_t* v) {
  // Each step handles two columns, so an odd width would run one pixel past the rows.
  for (int32_t x = 0; x < width; x += 2) {
    const uint8_t* a = top + 3 * x;
    const uint8_t* b = bottom + 3 * x;
    yTop[x] = Luma(a);
    yTop[x + 1] = Luma(a + 3);
    yBottom[x] = Luma(b);
    yBottom[x + 1] = Luma(b + 3);
    const int blue = a[0] + a[3] + b[0] + b[3], green = a[1] + a[4] + b[1] + b[4], red = a[2] + a[5] + b[2] + b[5];
    u[x / 2] = (uint8_t)((14392 * blue - 9535 * green - 4857 * red + ChromaRound) >> 17);
    v[x / 2] = (uint8_t)((-2340 * blue - 12052 * green + 14392 * red + ChromaRound) >> 17);
  }
}

namespace {

// The C entry must stay first, since active starts there.
const RgbRowsVariant Variants[] = {
    {"c", RgbRowsToYuv_c, AlwaysSupported},
#if TR8K_LAVC_SSSE3
    {"ssse3", RgbRowsToYuv_ssse3, Ssse3Supported},
#endif
#if TR8K_LAVC_AVX2
    {"avx2", RgbRowsToYuv_avx2, Avx2Supported},
#endif
#if TR8K_LAVC_AVX512
    {"avx512", RgbRowsToYuv_avx512, Avx512Supported},
#endif
};
const int VariantCount = (int)(sizeof Variants / sizeof Variants[0]);

// The reference until start-up has picked.
const RgbRowsVariant* active = &Variants[0];
struct StartUpSelection {
  StartUpSelection() { active = PickVariant(Variants, VariantCount, "TR8K_DIB_ROWS_VARIANT"); }
} startUpSelection;

}  // namespace

int RgbRowsVariantCount() { return VariantCount; }

const RgbRowsVariant* RgbRowsVariantAt(int index) {
  return index >= 0 && index < VariantCount ? &Variants[index] : nullptr;
}

const RgbRowsVariant* ActiveRgbRowsVariant() { return active; }
