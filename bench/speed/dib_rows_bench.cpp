// Each row-pair converter the build has, over whole frames: the driver's
// BGR-to-4:2:0 step alone. "warm" converts one frame again and again, so
// its rows come from the cache; "cold" walks frames that together exceed
// the last-level cache, as a job's frames arrive.
//
//   build/native/bench/speed/tr8k_dib_rows_bench [--benchmark_filter=1280]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/lavc/dib_rows.h"

namespace {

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

const int Registered = [] {
  for (int index = 0; index < RgbRowsVariantCount(); ++index)
    for (int cold = 0; cold < 2; ++cold) {
      const std::string name = std::string("RgbRows/") + RgbRowsVariantAt(index)->name + (cold ? "/cold" : "/warm");
      benchmark::RegisterBenchmark(name.c_str(), Rows, index, cold != 0)
          ->Args({640, 480})
          ->Args({1280, 720})
          ->Unit(benchmark::kMicrosecond);
    }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
