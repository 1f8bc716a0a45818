// A decoded 4:2:0 picture into the 24-bit bottom-up DIB the driver hands
// back: our row converters (each variant the processor has) against the
// libswscale path they replaced (point filter, BT.601 limited range to full).
//
//   tr8k_dib_out_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "codecs/lavc/dib_out_rows.h"
#include "encode/dib_layout.h"

namespace {

// A smooth picture with some detail, so that no value is a special case.
AVFrame* Picture(int width, int height) {
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = width;
  picture->height = height;
  // Format and size must be set before this call, which derives the planes from them. Alignment 0
  // lets the library choose, so linesize can exceed the width and rows are addressed through it.
  if (av_frame_get_buffer(picture, 0) < 0) return nullptr;
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma halves round up, so an odd width of 641 gives (641 + 1) >> 1 = 321 samples; luma adds
    // and shifts by 0.
    const int shift = plane ? 1 : 0, w = (width + shift) >> shift, h = (height + shift) >> shift;
    // The waves span 28 to 228 and the detail term adds 0 to 8, so values stay within 28 to 236
    // and the cast never wraps.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        picture->data[plane][y * picture->linesize[plane] + x] =
            (uint8_t)(128 + 100 * std::sin(x * 0.05 + plane) * std::cos(y * 0.03) + ((x * 7 + y * 13) % 9));
  }
  return picture;
}

void Ours(benchmark::State& state, int variantIndex) {
  const int width = (int)state.range(0), height = (int)state.range(1);
  const YuvRowsVariant* variant = YuvRowsVariantAt(variantIndex);
  // The null test comes first because supported() is reached through the pointer, and leaving here
  // means nothing has been allocated yet.
  if (variant == nullptr || !variant->supported()) {
    state.SkipWithError("variant not supported here");
    return;
  }
  AVFrame* picture = Picture(width, height);
  std::vector<uint8_t> dib(DibImageBytes(width, height));
  for (auto _ : state) {
    PictureToDib(picture->data, picture->linesize, width, height, dib.data(), variant->convert);
    benchmark::DoNotOptimize(dib.data());
    benchmark::ClobberMemory();
  }
  av_frame_free(&picture);
}

void Swscale(benchmark::State& state) {
  const int width = (int)state.range(0), height = (int)state.range(1);
  AVFrame* picture = Picture(width, height);
  SwsContext* context =
      sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGR24, SWS_POINT, 0, 0, 0);
  const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
  // Range 0 marks the source as limited and 1 the target as full; 1 << 16 is a contrast and
  // saturation of 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> dib(DibImageBytes(width, height));
  const int rowBytes = (int)DibRowBytes(width);
  // The picture's top row belongs in the DIB's last row, so writing starts there and the negative
  // stride walks back. At 640x480 that is 1920 * 479 = 919680 bytes in.
  uint8_t* rows[4] = {dib.data() + (size_t)rowBytes * (height - 1), nullptr, nullptr, nullptr};
  int strides[4] = {-rowBytes, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(context, picture->data, picture->linesize, 0, height, rows, strides);
    benchmark::DoNotOptimize(dib.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  av_frame_free(&picture);
}

}  // namespace

// The second argument is only a label; the number picks the variant, so these labels hold only
// while the variant table keeps this order.
BENCHMARK_CAPTURE(Ours, c, 0)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, ssse3, 1)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, avx2, 2)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, avx512, 3)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(Swscale)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
