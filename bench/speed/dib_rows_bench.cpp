// Each row converter the build has, over whole frames: the driver's
// BGR-to-4:2:0 step alone (RgbRows), and the host's 4:2:0-to-BGR step that
// makes the plug-in's frames from YUV4MPEG2 (YuvRows). "warm" converts one
// frame again and again, so its rows come from the cache; "cold" walks
// frames that together exceed the last-level cache, as a job's frames
// arrive. Bands/ runs both of the driver's whole-picture conversions, cold,
// on 1 to 4 threads (row_bands.h), as the codec's begin would start them
// (the last figure), with a millisecond of other work between frames outside
// the timing, as a job codes a frame between two conversions.
//
//   build/native/bench/speed/tr8k_dib_rows_bench [--benchmark_filter=1280]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_picture.h"
#include "codecs/lavc/dib_rows.h"
#include "codecs/lavc/row_bands.h"
#include "encode/dib_layout.h"
#include "host/pixels.h"

namespace {

// The encoder's share of a frame, spent away from the timing: the helper
// threads go back to sleep between frames as they do in a job.
void OtherWork(benchmark::State& state) {
  state.PauseTiming();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  while (std::chrono::steady_clock::now() < until) {
  }
  state.ResumeTiming();
}

struct Frames {
  int32_t width, height;
  std::vector<std::vector<uint8_t>> rgb;  // top row first, 3 * width a row
  std::vector<uint8_t> y, u, v;
};

Frames MakeFrames(int32_t width, int32_t height, int count) {
  Frames f{width, height, {}, std::vector<uint8_t>((size_t)width * height),
           std::vector<uint8_t>((size_t)width * height / 4), std::vector<uint8_t>((size_t)width * height / 4)};
  std::mt19937 random(11);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> frame((size_t)3 * width * height);
    for (auto& byte : frame) byte = (uint8_t)random();
    f.rgb.push_back(std::move(frame));
  }
  return f;
}

void Convert(const RgbRowsVariant* variant, const Frames& f, const std::vector<uint8_t>& rgb, Frames* out) {
  const size_t row = (size_t)3 * f.width;
  for (int32_t y = 0; y < f.height; y += 2)
    variant->convert(&rgb[row * y], &rgb[row * (y + 1)], f.width, &out->y[(size_t)f.width * y],
                     &out->y[(size_t)f.width * (y + 1)], &out->u[(size_t)f.width / 2 * (y / 2)],
                     &out->v[(size_t)f.width / 2 * (y / 2)]);
}

void Rows(benchmark::State& state, int index, bool cold) {
  const RgbRowsVariant* variant = RgbRowsVariantAt(index);
  if (!variant->supported()) {
    state.SkipWithError("not supported here");
    return;
  }
  // 24 frames of 720p RGB are 66 MB, past any last-level cache.
  Frames f = MakeFrames((int32_t)state.range(0), (int32_t)state.range(1), cold ? 24 : 1);
  size_t i = 0;
  for (auto _ : state) {
    Convert(variant, f, f.rgb[i++ % f.rgb.size()], &f);
    benchmark::DoNotOptimize(f.y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(variant->name);
}

// 4:2:0 planes to BGR rows, as the host's YuvToDib walks them.
void YuvRows(benchmark::State& state, int index, bool cold) {
  const YuvRowVariant* variant = YuvRowVariantAt(index);
  if (!variant->supported()) {
    state.SkipWithError("not supported here");
    return;
  }
  const int32_t width = (int32_t)state.range(0), height = (int32_t)state.range(1);
  const size_t lumaBytes = (size_t)width * height, frameBytes = lumaBytes * 3 / 2;
  // 48 frames of 720p 4:2:0 and a BGR frame of each are 199 MB.
  const int count = cold ? 48 : 1;
  std::mt19937 random(13);
  std::vector<std::vector<uint8_t>> planes, rows;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> frame(frameBytes);
    for (auto& byte : frame) byte = (uint8_t)random();
    planes.push_back(std::move(frame));
    rows.emplace_back((size_t)3 * width * height);
  }
  const YuvCoefficients& k = CoefficientsFor(YuvMatrix::Bt601, YuvRange::Limited);
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* luma = planes[i % count].data();
    const uint8_t* u = luma + lumaBytes;
    const uint8_t* v = u + lumaBytes / 4;
    uint8_t* out = rows[i % count].data();
    for (int32_t y = 0; y < height; ++y)
      variant->convert(luma + (size_t)width * y, u + (size_t)width / 2 * (y / 2), v + (size_t)width / 2 * (y / 2),
                       width, 1, &k, out + (size_t)3 * width * (height - 1 - y));
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(variant->name);
}

// 24-bit DIBs to the codec's pictures, frames from memory.
void BandsToPicture(benchmark::State& state) {
  const int32_t width = (int32_t)state.range(0), height = (int32_t)state.range(1);
  std::mt19937 random(17);
  std::vector<std::vector<uint8_t>> dibs(24, std::vector<uint8_t>(DibImageBytes(width, height)));
  for (auto& dib : dibs)
    for (auto& byte : dib) byte = (uint8_t)random();
  AVFrame* picture = av_frame_alloc();
  AllocatePicture(picture, width, height);
  DibConverter converter{};
  converter.bandsWanted = (int)state.range(2);
  size_t i = 0;
  for (auto _ : state) {
    OtherWork(state);
    ConvertDibToPicture(&converter, dibs[i++ % dibs.size()].data(), width, height, picture);
    benchmark::ClobberMemory();
  }
  ReleaseDibConverter(&converter);
  av_frame_free(&picture);
}

// The decoder's pictures to DIBs, each into a DIB of its own.
void BandsToDib(benchmark::State& state) {
  const int32_t width = (int32_t)state.range(0), height = (int32_t)state.range(1);
  const int strides[3] = {width, width / 2, width / 2};
  std::mt19937 random(19);
  std::vector<uint8_t> planes((size_t)width * height * 3 / 2);
  for (auto& byte : planes) byte = (uint8_t)random();
  const uint8_t* pointers[3] = {planes.data(), planes.data() + (size_t)width * height,
                                planes.data() + (size_t)width * height * 5 / 4};
  std::vector<std::vector<uint8_t>> dibs(24, std::vector<uint8_t>(DibImageBytes(width, height)));
  RowBands* bands = StartRowBands((int)state.range(2));
  size_t i = 0;
  for (auto _ : state) {
    OtherWork(state);
    PictureToDib(pointers, strides, width, height, dibs[i++ % dibs.size()].data(), nullptr, bands);
    benchmark::ClobberMemory();
  }
  StopRowBands(bands);
}

const int Registered = [] {
  for (auto* run : {&BandsToPicture, &BandsToDib}) {
    auto* bench = benchmark::RegisterBenchmark(run == &BandsToPicture ? "Bands/ToPicture" : "Bands/ToDib", run);
    for (int count = 1; count <= MostRowBands; ++count)
      bench->Args({640, 480, count})->Args({960, 540, count})->Args({1280, 720, count});
    bench->Unit(benchmark::kMicrosecond)->Iterations(400);
  }
  for (int index = 0; index < RgbRowsVariantCount(); ++index)
    for (int cold = 0; cold < 2; ++cold) {
      const std::string name = std::string("RgbRows/") + RgbRowsVariantAt(index)->name + (cold ? "/cold" : "/warm");
      benchmark::RegisterBenchmark(name.c_str(), Rows, index, cold != 0)
          ->Args({640, 480})
          ->Args({1280, 720})
          ->Unit(benchmark::kMicrosecond);
    }
  for (int index = 0; index < YuvRowVariantCount(); ++index)
    for (int cold = 0; cold < 2; ++cold) {
      const std::string name = std::string("YuvRows/") + YuvRowVariantAt(index)->name + (cold ? "/cold" : "/warm");
      benchmark::RegisterBenchmark(name.c_str(), YuvRows, index, cold != 0)
          ->Args({640, 480})
          ->Args({1280, 720})
          ->Unit(benchmark::kMicrosecond);
    }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
