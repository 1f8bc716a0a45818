// Times whole jobs on the reference codec and splits each frame's time into
// the codec's share (compression and decoding calls) and the plug-in's own
// (rate control, copies, the block-noise check, the AVI writer). Then, in
// child processes, the peak memory of a short and a ten times longer job.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/refcodec/ref_driver.h"
#include "encode/dib_layout.h"
#include "plugin/entry.h"
#include "plugin/settings.h"

namespace {

const int Width = 640, Height = 480, RingFrames = 32;
std::vector<std::vector<unsigned char>> ring;
double compressSeconds = 0, decompressSeconds = 0;

// The codec behind a stopwatch: every message goes through, compression and
// decoding calls are timed.
LRESULT TimedDriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
  if (message != ICM_COMPRESS && message != ICM_DECOMPRESS) return RefCodecDriverProc(id, driver, message, p1, p2);
  const auto start = std::chrono::steady_clock::now();
  const LRESULT result = RefCodecDriverProc(id, driver, message, p1, p2);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (message == ICM_COMPRESS ? compressSeconds : decompressSeconds) += seconds;
  return result;
}

// A slow pan over a detailed pattern, prepared before the clock starts so
// the host's side costs nothing during the job.
void PrepareFrames() {
  if (!ring.empty()) return;
  const uint32_t rowBytes = DibRowBytes(Width);
  for (int f = 0; f < RingFrames; ++f) {
    std::vector<unsigned char> frame(DibImageBytes(Width, Height));
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const int u = x + f * 2, v = y + f;
        unsigned char* p = &frame[y * rowBytes + x * 3];
        p[0] = (unsigned char)((u * 3) ^ (v * 5));
        p[1] = (unsigned char)((u / 4 + v / 4) * 9);
        p[2] = (unsigned char)((u * u + v * v) >> 6);
      }
    ring.push_back(std::move(frame));
  }
}

void* GetFrame(int32_t frame) { return ring[frame % RingFrames].data(); }
int32_t NoAbort() { return 0; }
int32_t NoProgress(int32_t, int32_t) { return 1; }
int32_t NoMark(int32_t) { return 0; }

int RunJob(int frames, uint8_t engine) {
  PluginInit();
  encoderSettings.checkEngine = engine;
  encoderSettings.bitrate = 1500;
  OutputRequest request{};
  request.width = Width;
  request.height = Height;
  request.rate = 30;
  request.scale = 1;
  request.frameCount = frames;
  const std::string path = "/tmp/tr8k-job-bench-" + std::to_string(getpid()) + ".avi";
  request.savePath = path.c_str();
  request.getFrame = GetFrame;
  request.checkAbort = NoAbort;
  request.reportProgress = NoProgress;
  request.getFrameMark = NoMark;
  const int result = GetOutputPluginTable()->outputEntry(&request);
  std::remove(path.c_str());
  return result;
}

void InstallTimedCodec() {
  const DWORD fourCC = mmioFOURCC('M', 'P', '4', '2');
  ICRemove(ICTYPE_VIDEO, fourCC, 0);
  ICInstall(ICTYPE_VIDEO, fourCC, (LPARAM)TimedDriverProc, nullptr, ICINSTALL_FUNCTION);
}

void Job300Frames(benchmark::State& state) {
  PrepareFrames();
  InstallTimedCodec();
  const uint8_t engine = (uint8_t)state.range(0);
  const int frames = 300;
  double total = 0, compress = 0, decompress = 0;
  for (auto _ : state) {
    compressSeconds = decompressSeconds = 0;
    const auto start = std::chrono::steady_clock::now();
    if (RunJob(frames, engine) != 1) state.SkipWithError("job failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    compress += compressSeconds;
    decompress += decompressSeconds;
  }
  const double perFrame = 1e3 / (frames * (double)state.iterations());
  state.counters["ms_per_frame"] = total * perFrame;
  state.counters["compress_ms_per_frame"] = compress * perFrame;
  state.counters["decode_ms_per_frame"] = decompress * perFrame;
  state.counters["plugin_ms_per_frame"] = (total - compress - decompress) * perFrame;
  state.SetLabel(engine == 0 ? "no check" : engine == 1 ? "plain engine" : "MMX engine");
}
BENCHMARK(Job300Frames)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Peak resident memory of a job in a fresh child process, in KiB.
long PeakMemoryOfJob(int frames) {
  const pid_t child = fork();
  if (child == 0) {
    PrepareFrames();
    InstallTimedCodec();
    _exit(RunJob(frames, 2) == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // RUSAGE_CHILDREN keeps the largest child so far: measure the short job first.
  const long short300 = PeakMemoryOfJob(300);
  const long long3000 = PeakMemoryOfJob(3000);
  std::printf("peak memory, 640x480 job with the MMX engine: 300 frames %ld KiB, 3000 frames %ld KiB\n", short300,
              long3000);
  return short300 > 0 && long3000 > 0 ? 0 : 1;
}
