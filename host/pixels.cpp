/*
 * Turns planar Y'CbCr pictures and packed BGR rows into bottom-up DIBs, and derives luma values
 * for comparisons. A fixed-point C routine defines the result for one pixel, and a table lists it
 * with the SIMD row converters built in. A static constructor picks one table entry, and both
 * whole-picture conversions then run that entry row by row, differing only in whether they prefer
 * its streamed form.
 */
#include "host/pixels.h"

#include <cstdlib>
#include <cstring>

#include "encode/dib_layout.h"

namespace {

// Rows: BT.601, BT.709, BT.2020 (non-constant luminance), each limited then full.
const YuvCoefficients Coefficients[3][2] = {
    {{16, 19077, 16525, -3209, -6660, 13075}, {0, 16384, 14516, -2819, -5850, 11485}},
    {{16, 19077, 17305, -1747, -4366, 14686}, {0, 16384, 15201, -1535, -3835, 12901}},
    {{16, 19077, 17545, -1535, -5328, 13752}, {0, 16384, 15412, -1348, -4681, 12080}},
};

// The high 16 bits of a 16 x 16-bit product, rounded down as the SIMD
// instruction rounds; the bias keeps every shifted number positive, so
// nothing depends on how a negative number shifts.
inline int MulHigh(int a, int b) { return (int)((((int64_t)a * b) + ((int64_t)1 << 40)) >> 16) - (1 << 24); }

// The sum is in 1/32 of a level, so adding 16 rounds to nearest: 47 gives 1 and 48 gives 2. The 1
// << 15 keeps the shifted number positive and comes off again as 1 << 10, since 32768 / 32 = 1024.
// Clamping follows, so a sum of -100 becomes -3 and then 0.
inline uint8_t Rounded(int sum) {
  const int value = ((sum + 16 + (1 << 15)) >> 5) - (1 << 10);
  return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

const char* YuvMatrixName(YuvMatrix matrix) {
  switch (matrix) {
    case YuvMatrix::Bt601: return "BT.601";
    case YuvMatrix::Bt709: return "BT.709";
    case YuvMatrix::Bt2020: return "BT.2020";
  }
  return "?";
}

const char* YuvRangeName(YuvRange range) { return range == YuvRange::Full ? "full range" : "limited range"; }

const YuvCoefficients& CoefficientsFor(YuvMatrix matrix, YuvRange range) {
  // The table's rows must stay in the order of the YuvMatrix enumerators, because the enum value
  // is the index.
  return Coefficients[(int)matrix][range == YuvRange::Full ? 1 : 0];
}

Bgr YuvToBgr(int y, int u, int v, const YuvCoefficients& k) {
  // Limited-range white, Y = 235: 219 * 128 = 28032, times 19077 and shifted down by 16 gives
  // 8159, which rounds to 255. The factors 128 and 256 keep the operands of 8-bit samples within
  // signed 16 bits.
  const int luma = MulHigh((y - k.yOffset) * 128, k.yGain);
  const int cb = (u - 128) * 256, cr = (v - 128) * 256;
  // The two green products are each rounded down before they are added. Adding first and shifting
  // once could give a different last bit.
  return Bgr{Rounded(luma + MulHigh(cb, k.blueU)), Rounded(luma + (MulHigh(cb, k.greenU) + MulHigh(cr, k.greenV))),
             Rounded(luma + MulHigh(cr, k.redV))};
}

void YuvRowToBgr_c(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                   const YuvCoefficients* k, uint8_t* bgr) {
  for (int32_t x = 0; x < width; ++x) {
    // With shiftX 1, pixels 0 and 1 share chroma sample 0, and an odd width of 5 reads samples 0
    // to 2.
    const Bgr pixel = YuvToBgr(y[x], u[x >> shiftX], v[x >> shiftX], *k);
    bgr[3 * x] = pixel.b;
    bgr[3 * x + 1] = pixel.g;
    bgr[3 * x + 2] = pixel.r;
  }
}

namespace {

int AlwaysSupported() { return 1; }

#if TR8K_HOST_SSE2
int Sse2Supported() {
  // Fills in the data __builtin_cpu_supports reads. The check runs from a static constructor, so
  // it doesn't count on that having happened already.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? 1 : 0;
}
#endif

#if TR8K_HOST_AVX2
int Avx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#endif

#if TR8K_HOST_AVX512
int Avx512Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
             ? 1
             : 0;
}
#endif

// Order matters: the start-up pick searches from the end, so faster converters go later, and the C
// reference must stay at index 0 as the fallback that is taken without a test.
const YuvRowVariant Variants[] = {
    {"c", YuvRowToBgr_c, nullptr, AlwaysSupported},
#if TR8K_HOST_SSE2
    {"sse2", YuvRowToBgr_sse2, nullptr, Sse2Supported},
#endif
#if TR8K_HOST_AVX2
    {"avx2", YuvRowToBgr_avx2, YuvRowToBgrStreamed_avx2, Avx2Supported},
#endif
#if TR8K_HOST_AVX512
    {"avx512", YuvRowToBgr_avx512, YuvRowToBgrStreamed_avx512, Avx512Supported},
#endif
};
const int VariantCount = (int)(sizeof Variants / sizeof Variants[0]);

const YuvRowVariant* PickAtStartUp() {
  const char* wanted = std::getenv("TR8K_PIXELS_VARIANT");
  // A name that isn't in the table, or that the processor can't run, is ignored and the automatic
  // pick below applies.
  if (wanted != nullptr && *wanted != '\0')
    for (const YuvRowVariant& variant : Variants)
      if (std::strcmp(variant.name, wanted) == 0 && variant.supported()) return &variant;
  for (int i = VariantCount - 1; i > 0; --i)
    if (Variants[i].supported()) return &Variants[i];
  return &Variants[0];
}

// The reference until start-up has picked, so a call made before then is
// still answered correctly.
const YuvRowVariant* active = &Variants[0];
// Its constructor makes the only assignment to active, which therefore stays fixed once static
// initialisation is over.
struct StartUpSelection {
  StartUpSelection() { active = PickAtStartUp(); }
} startUpSelection;

}  // namespace

int YuvRowVariantCount() { return VariantCount; }

const YuvRowVariant* YuvRowVariantAt(int index) {
  return index >= 0 && index < VariantCount ? &Variants[index] : nullptr;
}

const YuvRowVariant* ActiveYuvRowVariant() { return active; }

// The planes point into frame, which must outlive the picture. Matrix and range keep their
// defaults, so a caller with another kind of source sets them afterwards.
YuvPicture PackedYuvPicture(const uint8_t* frame, int32_t width, int32_t height, int shiftX, int shiftY) {
  YuvPicture picture;
  // Rounds up, so an odd edge still has its chroma sample. A 5 x 3 frame in 4:2:0 has 3 x 2 chroma
  // planes, which puts the planes at offsets 0, 15 and 21.
  const int32_t chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
  const int32_t chromaHeight = (height + (1 << shiftY) - 1) >> shiftY;
  picture.planes[0] = frame;
  picture.planes[1] = frame + (size_t)width * height;
  picture.planes[2] = picture.planes[1] + (size_t)chromaWidth * chromaHeight;
  picture.strides[0] = width;
  picture.strides[1] = picture.strides[2] = chromaWidth;
  picture.width = width;
  picture.height = height;
  picture.shiftX = shiftX;
  picture.shiftY = shiftY;
  return picture;
}

static void ConvertToDib(const YuvPicture& picture, YuvRowToBgr convert, uint8_t* dib) {
  const YuvCoefficients& k = CoefficientsFor(picture.matrix, picture.range);
  const uint32_t rowBytes = DibRowBytes(picture.width);
  for (int32_t row = 0; row < picture.height; ++row) {
    // The DIB's first row is the bottom one: with 4 rows, source row 0 goes to offset 3 *
    // rowBytes.
    uint8_t* out = dib + (size_t)(picture.height - 1 - row) * rowBytes;
    const int32_t chromaRow = row >> picture.shiftY;
    convert(picture.planes[0] + row * picture.strides[0], picture.planes[1] + chromaRow * picture.strides[1],
            picture.planes[2] + chromaRow * picture.strides[2], picture.width, picture.shiftX, &k, out);
    // Clears the padding so that equal pictures give equal bytes. A width of 5 uses 15 of 16 bytes
    // and leaves one to clear.
    std::memset(out + 3 * (size_t)picture.width, 0, rowBytes - 3 * (size_t)picture.width);
  }
}

void YuvToDib(const YuvPicture& picture, uint8_t* dib) { ConvertToDib(picture, active->convert, dib); }

void YuvToDibStreamed(const YuvPicture& picture, uint8_t* dib) {
  ConvertToDib(picture, active->streamed != nullptr ? active->streamed : active->convert, dib);
}

void TopDownBgrToDib(const uint8_t* rows, int32_t width, int32_t height, uint8_t* dib) {
  const uint32_t rowBytes = DibRowBytes(width);
  const size_t packed = 3 * (size_t)width;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* out = dib + (size_t)(height - 1 - row) * rowBytes;
    std::memcpy(out, rows + (size_t)row * packed, packed);
    std::memset(out + packed, 0, rowBytes - packed);
  }
}

int LumaOfBgr(const uint8_t* pixel) {
  // The weights are in 1/256; 128 rounds and 16 << 8 adds the black level. Black gives 16 and
  // white 60324 >> 8 = 235.
  return (66 * pixel[2] + 129 * pixel[1] + 25 * pixel[0] + 128 + (16 << 8)) >> 8;
}

void Bt601LimitedLumaRow(const YuvPicture& picture, int32_t row, double* luma) {
  static const double Weights[3][2] = {{0.299, 0.114}, {0.2126, 0.0722}, {0.2627, 0.0593}};
  const double kr = Weights[(int)picture.matrix][0], kb = Weights[(int)picture.matrix][1];
  const double kg = 1 - kr - kb;
  const bool full = picture.range == YuvRange::Full;
  const double yOffset = full ? 0 : 16, yScale = full ? 255 : 219, cScale = full ? 255 : 224;
  const uint8_t* ys = picture.planes[0] + row * picture.strides[0];
  const int32_t chromaRow = row >> picture.shiftY;
  const uint8_t* us = picture.planes[1] + chromaRow * picture.strides[1];
  const uint8_t* vs = picture.planes[2] + chromaRow * picture.strides[2];
  for (int32_t x = 0; x < picture.width; ++x) {
    const double y = (ys[x] - yOffset) / yScale;
    // With the same matrix on both sides the chroma terms cancel out, so only the range is
    // rescaled: full-range 255 becomes 235.
    if (picture.matrix == YuvMatrix::Bt601) {
      luma[x] = 16 + 219 * y;
      continue;
    }
    const double cb = (us[x >> picture.shiftX] - 128) / cScale, cr = (vs[x >> picture.shiftX] - 128) / cScale;
    // Undoes the source matrix; green follows from y = kr * r + kg * g + kb * b. Nothing is
    // clamped, so colours outside the RGB range keep their exact luma, unlike in the DIB.
    const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / kg;
    luma[x] = 16 + 219 * (0.299 * r + 0.587 * g + 0.114 * b);
  }
}
