#include "host/segment_look.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "encode/dib_layout.h"

namespace {

// A frame of mean luma step d costs about kFixedWork + d: measured on 720p
// clips of growing detail, encoding time rose by one flat frame's worth for
// each 16 steps of detail.
const double kFixedWork = 16.0;

// Detail beyond this is a pattern of single pixels (a cellular automaton, a
// dithered picture) rather than a scene's. The children's own processor
// times on a 720p fractal zoom (detail 7 to 41 along it) follow
// kFixedWork + detail + residual to within their run-to-run noise, and the
// zoom stays below it.
const double kMostDetail = 40.0;

// What a picture's detail costs follows how well the motion search finds it
// again, not how fine it is: a rule-30 automaton scrolling a row a frame
// measures 48 and more, leaves no residual, and its frames took 5.2 ms of a
// child's processor time, as a smooth gradient's do, against 19 ms for a
// game of life (detail 63, residual 29) and 7-23 ms along the zoom, whose
// residual is a third of its detail (720p, MMX check, 3000 kbit/s). Detail
// counts up to this many times the residual.
const double kDetailPerResidual = 4.0;

// A residual beyond this (a game of life's cells changing in place) adds no
// more: the game of life measured 29 and cost 2.6 times the zoom's first
// frames, which measure 5.4 in all.
const double kMostResidual = 16.0;

// A clip whose middle stretch changes by less than this from frame to frame
// is still: the 720p colour bars with a small box moving across them change
// by 0.0-0.3, a slow gradient by 1, a zoom or a game of life by 1.6 and more.
const double kStillChange = 0.5;

// Frames measured at the start of each stretch.
const int32_t kRun = 3;

// Where the motion residual is measured: blocks of 16x16 pixels (every
// second one in each direction) on a grid of 64 pixels, each matched again
// in the frame before within 2 pixels either way.
const int32_t kBlock = 16, kBlockGrid = 64, kReach = 2, kBlockMargin = 8;

// A clip that reads its frames through a file of its own; the other fields
// (geometry, index, colour) are the opened clip's.
bool CopyClip(const HostOptions& options, const Clip& clip, Clip* copy, std::string* error) {
  *copy = Clip();
  if (clip.kind == ClipKind::Media || clip.fromStandardInput) {
    *error = "this input is read once, by one reader";
    return false;
  }
  *copy = clip;
  copy->file = nullptr;
  copy->ring = nullptr;
  // A look reads a few frames here and there: a ring reading ahead of it
  // would convert frames nobody asks for, and hold them.
  copy->readAhead = false;
  copy->media = nullptr;
  copy->frameIndex = -1;
  copy->havePlanes = false;
  if (clip.file != nullptr && (copy->file = std::fopen(options.input.c_str(), "rb")) == nullptr) {
    *error = "cannot open " + clip.name + " again";
    return false;
  }
  return true;
}

// The green of every pixel on FrameDetail's grid.
std::vector<uint8_t> GridLuma(const uint8_t* dib, int32_t width, int32_t height) {
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t step = LookGridStep(width, height);
  std::vector<uint8_t> samples;
  for (int32_t y = 0; y < height; y += step) {
    const uint8_t* row = dib + (size_t)y * rowBytes + 1;
    for (int32_t x = 0; x < width; x += step) samples.push_back(row[(size_t)x * 3]);
  }
  return samples;
}

double SampleChange(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) sum += (uint32_t)std::abs(a[i] - b[i]);
  return a.empty() ? 0.0 : (double)sum / (double)a.size();
}

}  // namespace

int32_t LookGridStep(int32_t width, int32_t height) { return std::max<int32_t>(1, std::min(width, height) / 64); }

namespace {

int32_t MotionBlockRows(int32_t height) {
  return height >= kBlock + 2 * kBlockMargin ? (height - kBlock - 2 * kBlockMargin) / kBlockGrid + 1 : 0;
}

}  // namespace

std::vector<int32_t> WorkRows(int32_t width, int32_t height) {
  std::vector<bool> used((size_t)std::max(height, 0), false);
  // The grid's rows, and for FrameDetail the row below each.
  const int32_t step = LookGridStep(width, height);
  for (int32_t y = 0; y < height; y += step) {
    used[(size_t)y] = true;
    if (y + 1 < height) used[(size_t)y + 1] = true;
  }
  // Each block's rows and those its match reaches.
  for (int32_t by = 0; by < MotionBlockRows(height); by++) {
    const int32_t y = kBlockMargin + by * kBlockGrid;
    for (int32_t row = y - kReach; row < y + kBlock + kReach; row++) used[(size_t)row] = true;
  }
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < height; y++)
    if (used[(size_t)y]) rows.push_back(y);
  return rows;
}

std::vector<int32_t> GridRows(int32_t width, int32_t height) {
  std::vector<int32_t> rows;
  for (int32_t y = 0, step = LookGridStep(width, height); y < height; y += step) rows.push_back(y);
  return rows;
}

std::vector<uint8_t> MotionBlocks(const uint8_t* dib, int32_t width, int32_t height) {
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t side = kBlock + 2 * kReach;
  const int32_t rows = MotionBlockRows(height);
  const int32_t columns = width >= kBlock + 2 * kBlockMargin ? (width - kBlock - 2 * kBlockMargin) / kBlockGrid + 1 : 0;
  std::vector<uint8_t> blocks((size_t)rows * columns * side * side);
  uint8_t* out = blocks.data();
  for (int32_t by = 0; by < rows; by++)
    for (int32_t bx = 0; bx < columns; bx++) {
      const int32_t y = kBlockMargin + by * kBlockGrid, x = kBlockMargin + bx * kBlockGrid;
      for (int32_t row = y - kReach; row < y - kReach + side; row++) {
        const uint8_t* green = dib + (size_t)row * rowBytes + (size_t)(x - kReach) * 3 + 1;
        for (int32_t column = 0; column < side; column++) *out++ = green[(size_t)column * 3];
      }
    }
  return blocks;
}

double MotionResidual(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now) {
  const int32_t side = kBlock + 2 * kReach;
  const size_t area = (size_t)side * side;
  if (before.size() != now.size() || now.size() < area) return 0.0;
  uint64_t sum = 0;
  for (size_t block = 0; block + area <= now.size(); block += area) {
    const uint8_t* a = now.data() + block;
    const uint8_t* b = before.data() + block;
    uint32_t best = UINT32_MAX;
    for (int32_t dy = -kReach; dy <= kReach; dy++)
      for (int32_t dx = -kReach; dx <= kReach; dx++) {
        uint32_t sad = 0;
        for (int32_t y = 0; y < kBlock; y += 2) {
          const uint8_t* p = a + (size_t)(y + kReach) * side + kReach;
          const uint8_t* q = b + (size_t)(y + kReach + dy) * side + kReach + dx;
          for (int32_t x = 0; x < kBlock; x += 2) sad += (uint32_t)std::abs(p[x] - q[x]);
        }
        best = std::min(best, sad);
      }
    sum += best;
  }
  const size_t samples = now.size() / area * (size_t)(kBlock / 2) * (kBlock / 2);
  return (double)sum / (double)samples;
}

int LookThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return (int)std::max(1u, std::min(8u, cores));
}

double FrameDetail(const uint8_t* dib, int32_t width, int32_t height) {
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t step = LookGridStep(width, height);
  uint64_t sum = 0, points = 0;
  for (int32_t y = 0; y + 1 < height; y += step) {
    const uint8_t* row = dib + (size_t)y * rowBytes + 1;
    for (int32_t x = 0; x + 1 < width; x += step) {
      const uint8_t* p = row + (size_t)x * 3;
      sum += (uint32_t)std::abs(p[0] - p[3]) + (uint32_t)std::abs(p[0] - p[rowBytes]);
      points++;
    }
  }
  return points > 0 ? (double)sum / (double)points : 0.0;
}

double StretchWork(double detail, double residual) {
  return kFixedWork + std::min({detail, kMostDetail, kDetailPerResidual * residual}) +
         std::min(residual, kMostResidual);
}

bool IsStillClip(const WorkProfile& profile) {
  if (profile.change.empty()) return false;
  std::vector<double> change = profile.change;
  std::nth_element(change.begin(), change.begin() + change.size() / 2, change.end());
  return change[change.size() / 2] < kStillChange;
}

bool RunOnClipCopies(const HostOptions& options, const Clip& clip, int32_t count, int threads,
                     const std::function<bool(int32_t, Clip*, std::string*)>& task, std::string* error) {
  threads = std::max(1, std::min<int>(threads, count));
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  auto work = [&]() {
    Clip copy;
    std::string why;
    bool ok = CopyClip(options, clip, &copy, &why);
    for (int32_t i; ok && !failed && (i = next++) < count;) ok = task(i, &copy, &why);
    CloseClip(&copy);
    if (!ok && !failed.exchange(true)) {
      std::lock_guard<std::mutex> hold(lock);
      *error = why;
    }
  };
  std::vector<std::thread> running;
  for (int t = 1; t < threads; t++) running.emplace_back(work);
  work();
  for (std::thread& thread : running) thread.join();
  return !failed;
}

bool EstimateClipWork(const HostOptions& options, const Clip& clip, int32_t samples, WorkProfile* profile,
                      std::string* error) {
  *profile = WorkProfile();
  if (clip.kind == ClipKind::Media || clip.frameCount <= 0 || samples <= 0) return true;
  const int32_t step = std::max<int32_t>(1, (clip.frameCount + samples - 1) / samples);
  const int32_t count = (clip.frameCount + step - 1) / step;
  std::vector<double> work((size_t)count, 0.0), change((size_t)count, 0.0);
  // A few frames in a row from the start of each stretch, for an estimate
  // that one odd frame does not sway; of each, only the rows the measures
  // use (less than half of a 720p frame) are read and converted.
  const std::vector<int32_t> rows = WorkRows(clip.width, clip.height);
  const bool ok = RunOnClipCopies(options, clip, count, LookThreads(), [&](int32_t i, Clip* copy, std::string* why) {
    const int32_t first = i * step, last = std::min(std::min(first + kRun, first + step), clip.frameCount);
    double detail = 0, changed = 0, residual = 0;
    std::vector<uint8_t> before, blocksBefore;
    WillReadClipFrames(copy, first, last - first);
    for (int32_t frame = first; frame < last; frame++) {
      const uint8_t* dib = ReadClipRows(copy, frame, rows, why);
      if (dib == nullptr) return false;
      detail += FrameDetail(dib, copy->width, copy->height);
      std::vector<uint8_t> samples = GridLuma(dib, copy->width, copy->height);
      std::vector<uint8_t> blocks = MotionBlocks(dib, copy->width, copy->height);
      if (frame > first) {
        changed += SampleChange(samples, before);
        residual += MotionResidual(blocksBefore, blocks);
      }
      before.swap(samples);
      blocksBefore.swap(blocks);
    }
    const int32_t pairs = last - first - 1;
    // A single frame shows no motion: its detail counts in full.
    work[(size_t)i] = pairs > 0 ? StretchWork(detail / (last - first), residual / pairs)
                                : kFixedWork + std::min(detail, kMostDetail);
    change[(size_t)i] = pairs > 0 ? changed / pairs : 0.0;
    return true;
  }, error);
  if (!ok) return false;
  profile->step = step;
  profile->work.swap(work);
  profile->change.swap(change);
  return true;
}
