// Block-noise check engines: after a delta frame has been decoded again, they
// compare it with its source frame in 8x8 pixel blocks and answer whether at
// least one block holds too many pixels whose brightness moved too far.
//
// Frames are DIB rows: DibRowBytes(width) bytes a row for 24-bit frames, in
// memory order; the engines only read them. Blocks cut by the right or bottom
// edge count only the pixels inside the frame, against the same pixelCount, and
// no byte outside either frame is ever read.
//
// Two engines with different arithmetic:
//   plain - integer luma with per-mille weights, |Ys - Yd| >= yDifference;
//   MMX   - fixed-point luma in 1/256 units with its own odd rounding of the
//           difference, compared as unsigned bytes with an 8-bit counter.
// Each engine has a reference (_c) that follows the arithmetic step by step and
// fast variants named after their instruction set; every variant gives the
// reference's answer bit for bit. Which variant runs is chosen once at start-up
// from what the processor supports; the setting only chooses the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The engines the job calls. 1 when the frame holds a noisy block, else 0.
int CheckBlockNoise(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                    int yDifference, int pixelCount);
int CheckBlockNoiseMmx(const unsigned char* source, const unsigned char* decoded, const BITMAPINFOHEADER* format,
                       int yDifference, int pixelCount);

// ---- plain engine building blocks ----

// (299 R + 587 G + 114 B) / 1000 of a blue, green, red pixel: 0..255.
int ComputeLuma(const unsigned char* pixel);

// One whole 8x8 block: 1 when at least pixelCount of its 64 pixels have
// |luma difference| >= yDifference (signed comparisons).
int IsNoisyBlock(const unsigned char* sourceBlock, const unsigned char* decodedBlock, ptrdiff_t rowBytes,
                 int pixelBytes, int yDifference, int pixelCount);

// The same for a block cut by the frame's edge: only the first `columns`
// pixels of the first `rows` rows are read and counted (1..8 each).
int IsNoisyClippedBlock(const unsigned char* sourceBlock, const unsigned char* decodedBlock, ptrdiff_t rowBytes,
                        int pixelBytes, int columns, int rows, int yDifference, int pixelCount);

// The luma sum 299 R + 587 G + 114 B (0..255000) divided by 1000 with a shift,
// a multiply and a shift, the form the vector variants use (16-bit high
// multiply). Exact over the whole range of the sum.
enum : uint32_t { kLumaPreShift = 3, kLumaMultiplier = 33555, kLumaPostShift = 22 };
inline uint32_t DivideLumaSumBy1000(uint32_t sum) { return ((sum >> kLumaPreShift) * kLumaMultiplier) >> kLumaPostShift; }

// ---- MMX engine building blocks ----

// ((29 B + 150 G) >> 4) + ((77 R + 0 * next byte) >> 4): 0..4079. The byte
// after the pixel has weight 0 and is not read.
int MeasureLumaMmx(const unsigned char* pixel);

// The rounding of a difference d >= 0 of two measures: (d >> 4) plus one when
// any of the low three bits is set. Not monotonic: 7 gives 1, 8 gives 0.
int RoundLumaDifferenceMmx(int difference);

// One whole 8x8 block: the number of pixels whose rounded difference, as an
// unsigned byte, is >= the low 8 bits of threshold. rowStep is the distance
// from the eighth pixel of a row to the first pixel of the next
// (rowBytes - 21).
unsigned char CountNoisyPixelsMmx(const unsigned char* sourceBlock, const unsigned char* decodedBlock,
                                  ptrdiff_t rowStep, int threshold);

// The same for a block cut by the frame's edge (rowBytes between rows).
unsigned char CountNoisyPixelsMmxClipped(const unsigned char* sourceBlock, const unsigned char* decodedBlock,
                                         ptrdiff_t rowBytes, int columns, int rows, int threshold);

// ---- quiet limits ----
// The largest per-byte distance |source byte - decoded byte| for which a pixel
// whose three bytes all stay within it can never count, whatever the bytes;
// -1 when even identical pixels count. The fast variants pass over blocks
// whose bytes all stay within the limit.
//
// Plain engine: the weights add up to 1000, so the luma sums of two pixels
// whose bytes differ by at most m differ by at most 1000 m, and
// floor(a / 1000) - floor(b / 1000) <= ceil((a - b) / 1000) <= m. A pixel
// counts only when m >= yDifference.
int PlainQuietByteLimit(int yDifference);
// MMX engine: the partial sums 29 B + 150 G and 77 R move by at most 179 m and
// 77 m; each floor after the shift by 4 adds less than 1, so the measures
// differ by at most 16 m + 1 and the rounded difference is at most m + 1. A
// pixel counts only when m + 1 >= t, the threshold's low byte.
int MmxQuietByteLimit(int threshold);

// ---- variants ----

typedef int (*BlockNoiseEngine)(const unsigned char* source, const unsigned char* decoded,
                                const BITMAPINFOHEADER* format, int yDifference, int pixelCount);

int CheckBlockNoise_c(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
int CheckBlockNoiseMmx_c(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
// Built on x86 (TR8K_HAVE_SSE2).
int CheckBlockNoise_sse2(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
int CheckBlockNoiseMmx_sse2(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
// Built on x86 (TR8K_HAVE_SSSE3).
int CheckBlockNoise_ssse3(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
int CheckBlockNoiseMmx_ssse3(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
// Built on x86-64 (TR8K_HAVE_AVX2).
int CheckBlockNoise_avx2(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
int CheckBlockNoiseMmx_avx2(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
// Built on x86-64 (TR8K_HAVE_AVX512); runs where AVX-512 F and BW do.
int CheckBlockNoise_avx512(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);
int CheckBlockNoiseMmx_avx512(const unsigned char*, const unsigned char*, const BITMAPINFOHEADER*, int, int);

struct BlockNoiseVariant {
  const char* name;  // "c", "sse2", "ssse3", "avx2", "avx512"
  BlockNoiseEngine plain;
  BlockNoiseEngine mmx;
  int (*supported)(void);  // 1 when this processor can run the variant
};

// Every variant built into this module, the reference first.
int BlockNoiseVariantCount(void);
const BlockNoiseVariant* BlockNoiseVariantAt(int index);

// The variant CheckBlockNoise and CheckBlockNoiseMmx go through. At start-up it
// is the fastest supported one, unless the environment variable
// TR8K_CHECK_VARIANT names another supported variant.
const BlockNoiseVariant* ActiveBlockNoiseVariant(void);

// Makes the named variant the active one; 0 (and no change) when it is not
// built in or not supported here. "c" always succeeds.
int SelectBlockNoiseVariant(const char* name);
void SelectFastestBlockNoiseVariant(void);
