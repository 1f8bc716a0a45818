// Pixel conversions into the plug-in's frames: bottom-up DIB rows of 24-bit
// blue, green, red, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Bgr {
  uint8_t b, g, r;
};

// How a source's Y'CbCr samples map to R'G'B': the matrix and the range.
enum class YuvMatrix { Bt601, Bt709, Bt2020 };
enum class YuvRange { Limited, Full };
const char* YuvMatrixName(YuvMatrix matrix);
const char* YuvRangeName(YuvRange range);

// Fixed-point factors of one matrix and range. Luma: (Y - yOffset) << 7
// times yGain; chroma: (C - 128) << 8 times the chroma factors; each product
// keeps its high 16 bits, which leaves every term in 1/32 of a level. The
// sums are rounded and clamped to 8 bits. The factors are written out, not
// computed, so both targets start from the same integers.
struct YuvCoefficients {
  int16_t yOffset, yGain, blueU, greenU, greenV, redV;
};
const YuvCoefficients& CoefficientsFor(YuvMatrix matrix, YuvRange range);

// One sample triple to 8-bit BGR, the reference of every row converter.
Bgr YuvToBgr(int y, int u, int v, const YuvCoefficients& k);

// One row: width luma samples, chroma samples for every 1 << shiftX of them
// (shiftX 0 or 1), into packed BGR (3 * width bytes).
typedef void (*YuvRowToBgr)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                            const YuvCoefficients* k, uint8_t* bgr);
void YuvRowToBgr_c(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                   const YuvCoefficients* k, uint8_t* bgr);
#if TR8K_HOST_SSE2
void YuvRowToBgr_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                      const YuvCoefficients* k, uint8_t* bgr);
#endif
#if TR8K_HOST_AVX2
void YuvRowToBgr_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                      const YuvCoefficients* k, uint8_t* bgr);
// The same bytes, each 32-byte aligned output unit written around the caches,
// and the stores fenced before it returns.
void YuvRowToBgrStreamed_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                              const YuvCoefficients* k, uint8_t* bgr);
#endif
#if TR8K_HOST_AVX512
// Needs AVX-512 BW and VBMI.
void YuvRowToBgr_avx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                        const YuvCoefficients* k, uint8_t* bgr);
// The same bytes, each 64-byte aligned output unit written around the caches,
// and the stores fenced before it returns.
void YuvRowToBgrStreamed_avx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, int shiftX,
                                const YuvCoefficients* k, uint8_t* bgr);
#endif

// The row converters this build has, the reference first; the fastest one the
// processor supports is picked once at start-up (TR8K_PIXELS_VARIANT=c, sse2,
// avx2 or avx512 names one instead).
struct YuvRowVariant {
  const char* name;
  YuvRowToBgr convert;
  YuvRowToBgr streamed;  // the same rows written around the caches; null where convert is used for both
  int (*supported)();
};
int YuvRowVariantCount();
const YuvRowVariant* YuvRowVariantAt(int index);
const YuvRowVariant* ActiveYuvRowVariant();

// 8-bit planar Y'CbCr, top row first; chroma planes subsampled by
// 1 << shiftX across and 1 << shiftY down (4:2:0 is 1, 1; 4:4:4 is 0, 0),
// each chroma sample standing for its whole block of luma samples.
struct YuvPicture {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  ptrdiff_t strides[3] = {0, 0, 0};
  int32_t width = 0, height = 0;
  int shiftX = 1, shiftY = 1;
  YuvMatrix matrix = YuvMatrix::Bt601;
  YuvRange range = YuvRange::Limited;
};

// Planes stored back to back as a YUV4MPEG2 frame holds them.
YuvPicture PackedYuvPicture(const uint8_t* frame, int32_t width, int32_t height, int shiftX, int shiftY);

// The picture into a DIB with the picture's matrix and range.
void YuvToDib(const YuvPicture& picture, uint8_t* dib);
// The same bytes, for a DIB that another thread reads next: where the
// processor can, its rows bypass this core's caches. A 720p frame is 2.7 MB,
// more than a core's second-level cache, so the lines written the ordinary
// way are each read in first and then fetched from this core by the reader;
// streamed, the reading thread's conversion took half the time. Rows whose
// units start 64-byte aligned (an aligned DIB whose rows are multiples of 64
// bytes) gain the most.
void YuvToDibStreamed(const YuvPicture& picture, uint8_t* dib);

// Packed bgr24 rows, top row first and unpadded as ffmpeg writes them, into
// a DIB; the padding bytes become 0.
void TopDownBgrToDib(const uint8_t* rows, int32_t width, int32_t height, uint8_t* dib);

// BT.601 luma of a BGR pixel in the limited range the codecs work in.
int LumaOfBgr(const uint8_t* pixel);

// The luma row the codec's convention (BT.601, limited range) gives the
// picture's colours, exactly (not rounded), for comparing decoded luma
// with a source that has another matrix or range. Row counts from the top.
void Bt601LimitedLumaRow(const YuvPicture& picture, int32_t row, double* luma);
