// Every variant of both engines over frames that make them scan to the end,
// against memcmp over the same two frames as the memory-bandwidth yardstick.
// Bytes processed count both frames; "x_memcmp" is the time relative to
// memcmp on the same frames (lower is better, 1 is memcmp's speed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "encode/dib_layout.h"

namespace {

struct BenchFrames {
  std::string name;
  int answer;  // what every engine must say at yDifference 9, pixelCount 28
  BITMAPINFOHEADER format;
  std::vector<unsigned char> source;
  std::vector<unsigned char> decoded;
};

enum class Difference { Identical, Faint, Codec, Loud };

void Move(unsigned char* byte, int by) {
  const int moved = *byte + by;
  *byte = (unsigned char)(moved < 0 ? 0 : moved > 255 ? 255 : moved);
}

// Identical frames, or frames whose bytes differ by at most 2 (luma moves far
// less than the threshold of 9): either way no block is noisy and every
// variant scans the whole frame. Codec: what a decoded delta frame looks like,
// every byte off by up to 6 either way, and in the last quarter of the frame a
// few blocks with a dozen badly decoded pixels each (too few to make a block
// noisy) and one noisy block in the last block row, so the scan runs nearly to
// the end and the blocks with large errors need an exact count. Loud: every
// byte off by up to 14 either way, past the quiet limit in nearly every block,
// yet a block holds only a handful of pixels whose luma moved by 9 or more,
// so no block is noisy and every block needs an exact count.
BenchFrames MakeFrames(int width, int height, Difference difference) {
  static const char* const kNames[] = {"/identical", "/faint", "/codec", "/loud"};
  BenchFrames frames;
  frames.name = std::to_string(width) + "x" + std::to_string(height) + kNames[(int)difference];
  frames.answer = difference == Difference::Codec ? 1 : 0;
  frames.format = BITMAPINFOHEADER();
  frames.format.biSize = sizeof(BITMAPINFOHEADER);
  frames.format.biWidth = width;
  frames.format.biHeight = height;
  frames.format.biPlanes = 1;
  frames.format.biBitCount = 24;
  frames.source.resize(DibImageBytes(width, height));
  std::mt19937 random(20240601u + (unsigned)width);
  for (unsigned char& byte : frames.source) byte = (unsigned char)random();
  frames.decoded = frames.source;
  if (difference == Difference::Faint)
    for (unsigned char& byte : frames.decoded) Move(&byte, (int)(random() % 5) - 2);
  if (difference == Difference::Loud)
    for (unsigned char& byte : frames.decoded) Move(&byte, (int)(random() % 29) - 14);
  if (difference == Difference::Codec) {
    for (unsigned char& byte : frames.decoded) Move(&byte, (int)(random() % 13) - 6);
    const size_t rowBytes = DibRowBytes(width);
    const auto spoil = [&](int blockX, int blockY, int pixels) {
      for (int i = 0; i < pixels; ++i) {
        unsigned char* pixel = &frames.decoded[(size_t)(blockY + i / 8) * rowBytes + (size_t)(blockX + i % 8) * 3];
        for (int channel = 0; channel < 3; ++channel) pixel[channel] ^= 0x80;
      }
    };
    const int blocksWide = width / 8, blockRows = height / 8;
    for (int i = 0; i < 16; ++i)
      spoil(8 * (int)(random() % blocksWide), 8 * (blockRows * 3 / 4 + (int)(random() % (blockRows / 4))), 12);
    spoil(8 * (blocksWide / 2), 8 * (blockRows - 1), 64);
  }
  return frames;
}

// Seconds per memcmp of each run at each frame size. The yardstick is their
// median, so one disturbed run (the machine is shared) does not skew every
// ratio after it.
std::map<std::string, std::vector<double>>& MemcmpSeconds() {
  static std::map<std::string, std::vector<double>> seconds;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The yardstick of a frame size is memcmp over two identical frames of it,
// which reads both to the end; frames that differ would stop it at once.
std::string SizeOf(const BenchFrames& frames) {
  return std::to_string(frames.format.biWidth) + "x" + std::to_string(frames.format.biHeight);
}

double SecondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::time_point start) {
  return Seconds(start) / (double)state.iterations();
}

void CountBytes(benchmark::State& state, const BenchFrames& frames) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(frames.source.size() + frames.decoded.size()));
}

void BenchMemcmp(benchmark::State& state, const BenchFrames* frames) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int answer = std::memcmp(frames->source.data(), frames->decoded.data(), frames->source.size());
    benchmark::DoNotOptimize(answer);
  }
  // Calibration runs with few iterations are too short to tell.
  if (state.iterations() >= 100) MemcmpSeconds()[SizeOf(*frames)].push_back(SecondsPerIteration(state, start));
  CountBytes(state, *frames);
  if (std::memcmp(frames->source.data(), frames->decoded.data(), frames->source.size()) != 0)
    state.SkipWithError("memcmp needs identical frames to read them to the end");
}

void BenchEngine(benchmark::State& state, const BenchFrames* frames, BlockNoiseEngine engine) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int answer = engine(frames->source.data(), frames->decoded.data(), &frames->format, 9, 28);
    benchmark::DoNotOptimize(answer);
  }
  const double perIteration = SecondsPerIteration(state, start);
  CountBytes(state, *frames);
  const auto yardstick = MemcmpSeconds().find(SizeOf(*frames));
  if (yardstick != MemcmpSeconds().end() && !yardstick->second.empty())
    state.counters["x_memcmp"] = perIteration / Median(yardstick->second);
  if (engine(frames->source.data(), frames->decoded.data(), &frames->format, 9, 28) != frames->answer)
    state.SkipWithError("the engine's answer is not the one these frames were made for");
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<BenchFrames> allFrames;
  allFrames.push_back(MakeFrames(1920, 1080, Difference::Identical));
  allFrames.push_back(MakeFrames(640, 480, Difference::Identical));
  allFrames.push_back(MakeFrames(1920, 1080, Difference::Faint));
  allFrames.push_back(MakeFrames(1920, 1080, Difference::Codec));
  allFrames.push_back(MakeFrames(640, 480, Difference::Codec));
  allFrames.push_back(MakeFrames(1280, 720, Difference::Loud));
  allFrames.push_back(MakeFrames(640, 480, Difference::Loud));
  for (const BenchFrames& frames : allFrames) {
    // memcmp first: the engines' ratios are taken against its time.
    if (frames.source == frames.decoded)
      benchmark::RegisterBenchmark(("memcmp/" + frames.name).c_str(), BenchMemcmp, &frames);
    for (int i = 0; i < BlockNoiseVariantCount(); ++i) {
      const BlockNoiseVariant* variant = BlockNoiseVariantAt(i);
      if (!variant->supported()) continue;
      benchmark::RegisterBenchmark(("plain_" + std::string(variant->name) + "/" + frames.name).c_str(), BenchEngine,
                                   &frames, variant->plain);
      benchmark::RegisterBenchmark(("mmx_" + std::string(variant->name) + "/" + frames.name).c_str(), BenchEngine,
                                   &frames, variant->mmx);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
