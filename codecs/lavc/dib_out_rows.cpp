/*
 * Turns a 4:2:0 picture into bottom-up 24-bit rows, two luma rows and one row of each chroma plane
 * at a time. PictureToDib packs the picture into one shared context and hands ConvertRows to the
 * row bands, which call the chosen converter for each row pair. That converter is the caller's, or
 * the one picked from the variant table during static initialization.
 */
#include "codecs/lavc/dib_out_rows.h"

#include "codecs/lavc/dib_out_rows_factors.h"
#include "codecs/lavc/processor_variants.h"
#include "codecs/lavc/row_bands.h"
#include "encode/dib_layout.h"

using namespace dib_out_rows;

namespace {

// a * b / 2^15, rounded half up. The offset keeps the sum positive, so the
// shift is an exact floor on both targets.
inline int Scaled(int a, int b) { return ((a * b + (1 << 14) + (1 << 30)) >> 15) - (1 << 15); }

// A sum in 1/64 of a level, already holding the rounding, to a byte.
inline uint8_t Level(int sum) { return sum < 0 ? 0 : sum >= (256 << 6) ? 255 : (uint8_t)(sum >> 6); }

inline void Pixel(int luma, int blue, int green, int red, uint8_t* out) {
  out[0] = Level(luma + blue);
  out[1] = Level(luma + green);
  out[2] = Level(luma + red);
}

}  // namespace

void YuvRowsToRgb_c(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v, int32_t width,
                    uint8_t* top, uint8_t* bottom) {
  for (int32_t x = 0; x < width; ++x) {
    // Both terms span -32768..32512, so they also fit the 16-bit lanes of a vector variant. At
    // width 5, column 4 takes chroma sample 2 alone.
    const int cb = (u[x / 2] - 128) * 256, cr = (v[x / 2] - 128) * 256;
    const int blue = Scaled(cb, BlueU), green = Scaled(cb, GreenU) + Scaled(cr, GreenV), red = Scaled(cr, RedV);
    // Luma 235 gives 219 * 128 = 28032, scaled by 19078 / 2^15 to 16321, which is level 255 in
    // 1/64 steps.
    Pixel(Scaled((yBottom[x] - 16) * 128, LumaGain) + Rounding, blue, green, red, bottom + 3 * x);
    Pixel(Scaled((yTop[x] - 16) * 128, LumaGain) + Rounding, blue, green, red, top + 3 * x);
  }
}

namespace {

const YuvRowsVariant Variants[] = {
    {"c", YuvRowsToRgb_c, AlwaysSupported},
#if TR8K_LAVC_SSSE3
    {"ssse3", YuvRowsToRgb_ssse3, Ssse3Supported},
#endif
#if TR8K_LAVC_AVX2
    {"avx2", YuvRowsToRgb_avx2, Avx2Supported},
#endif
#if TR8K_LAVC_AVX512
    {"avx512", YuvRowsToRgb_avx512, Avx512Supported},
#endif
};
const int VariantCount = (int)(sizeof Variants / sizeof Variants[0]);

// The reference until start-up has picked.
const YuvRowsVariant* active = &Variants[0];
// A static constructor that runs before this one still finds a usable converter, because active is
// initialized at compile time.
struct StartUpSelection {
  StartUpSelection() { active = PickVariant(Variants, VariantCount, "TR8K_DIB_OUT_ROWS_VARIANT"); }
} startUpSelection;

}  // namespace

int YuvRowsVariantCount() { return VariantCount; }

const YuvRowsVariant* YuvRowsVariantAt(int index) {
  return index >= 0 && index < VariantCount ? &Variants[index] : nullptr;
}

const YuvRowsVariant* ActiveYuvRowsVariant() { return active; }

namespace {

// Borrows everything it points to; the bands only read it.
struct PictureRows {
  const uint8_t* const* planes;
  const int* strides;
  int32_t width, height;
  uint8_t* top;  // the DIB's top row, the last in memory
  ptrdiff_t rowBytes;
  YuvRowsToRgb convert;
};

// begin must be even, or luma rows would pair up across two chroma rows.
void ConvertRows(void* context, int32_t begin, int32_t end) {
  const PictureRows& p = *static_cast<const PictureRows*>(context);
  for (int32_t y = begin; y < end; y += 2) {
    const uint8_t* yTop = p.planes[0] + (ptrdiff_t)p.strides[0] * y;
    // With height 5, y = 4 has no partner, so the same luma and output row are passed twice,
    // keeping reads and writes inside the picture.
    const int last = y + 1 == p.height;
    p.convert(yTop, last ? yTop : yTop + p.strides[0], p.planes[1] + (ptrdiff_t)p.strides[1] * (y / 2),
              p.planes[2] + (ptrdiff_t)p.strides[2] * (y / 2), p.width, p.top - p.rowBytes * y,
              last ? p.top - p.rowBytes * y : p.top - p.rowBytes * (y + 1));
  }
}

}  // namespace

void PictureToDib(const uint8_t* const planes[3], const int strides[3], int32_t width, int32_t height, void* dib,
                  YuvRowsToRgb convert, RowBands* bands) {
  const ptrdiff_t rowBytes = (ptrdiff_t)DibRowBytes(width);
  PictureRows rows{planes, strides, width, height, (uint8_t*)dib + rowBytes * (height - 1), rowBytes,
                   convert != nullptr ? convert : active->convert};
  RunRowBands(bands, height, ConvertRows, &rows);
}
