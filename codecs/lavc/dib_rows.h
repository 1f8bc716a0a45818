// 24-bit rows to the codec's 4:2:0 planes, BT.601 limited range, rounded
// exactly: two RGB rows (blue, green, red) give two luma rows and one row of
// each chroma plane, each chroma sample the mean of its 2x2 pixels.
//
// Luma is (3208 B + 16520 G + 8414 R) / 2^15 + 16, chroma the same with
// (14392, -9535, -4857) and (-2340, -12052, 14392) over the four pixels'
// sums and 2^17, + 128; all rounded to nearest. The factors of each chroma
// sum to 0, so greys keep chroma 128 exactly, and the luma factors to 219/255
// of 2^15 or a hair above, so every grey gets its exact luma.
#pragma once

#include <cstdint>

typedef void (*RgbRowsToYuv)(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop,
                             uint8_t* yBottom, uint8_t* u, uint8_t* v);

// Any even width.
void RgbRowsToYuv_c(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                    uint8_t* u, uint8_t* v);
#if TR8K_LAVC_SSSE3
// Widths that are a multiple of 16; reads no byte beyond 3 * width of a row.
void RgbRowsToYuv_ssse3(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                        uint8_t* u, uint8_t* v);
#endif
#if TR8K_LAVC_AVX2
void RgbRowsToYuv_avx2(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                       uint8_t* u, uint8_t* v);
#endif
#if TR8K_LAVC_AVX512
// Needs AVX-512 BW and VBMI.
void RgbRowsToYuv_avx512(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* yTop, uint8_t* yBottom,
                         uint8_t* u, uint8_t* v);
#endif

// The converters this build has, the reference first; the fastest one the
// processor supports is picked once at start-up (TR8K_DIB_ROWS_VARIANT=c,
// ssse3, avx2 or avx512 names one instead). All take widths that are a multiple of 16.
struct RgbRowsVariant {
  const char* name;
  RgbRowsToYuv convert;
  int (*supported)();
};
int RgbRowsVariantCount();
const RgbRowsVariant* RgbRowsVariantAt(int index);
const RgbRowsVariant* ActiveRgbRowsVariant();
