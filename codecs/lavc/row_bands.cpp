#include "codecs/lavc/row_bands.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "codecs/lavc/band_system.h"

struct RowBandHelper {
  RowBands* owner;
  RowBandHelper* next;   // the helper this one wakes, null for the last
  BandSignal* start;     // posted for each picture, and to stop
  BandSignal* passDone;  // posted when it has looked for chunks of a picture and found none left
  BandThread* thread;
};

struct RowBands {
  int count;  // helpers + 1
  RowBandHelper helpers[MostRowBands - 1];
  int posted;  // the helpers were started on a picture whose pass they may not all have ended
  std::atomic<int> stopping;
  // The picture: written before the start signals are posted, and not again
  // before every helper has posted passDone for it.
  RowBandWork work;
  void* context;
  int32_t rows;
  int32_t chunks;
  std::atomic<int32_t> next;      // the next chunk to take
  std::atomic<int32_t> finished;  // chunks converted
};

namespace {

// 16 rows of 720p are 61 KB of 24-bit pixels, a few microseconds of work:
// small enough that the last chunks even out, large enough that taking one
// costs nothing.
const int32_t ChunkRows = 16;

// 640x480 is 307200 pixels, 720p 921600, 1080p 2073600: one thread per
// 460800 pixels gives them 1, 2 and 4. At 720p a third and a fourth thread
// saved nothing more: they wake after the first two have done most rows.
const int64_t PixelsPerBand = 460800;

int BandsFromEnvironment() {
  const char* wanted = std::getenv("TR8K_DIB_BANDS");
  if (wanted == nullptr || *wanted == '\0') return 0;
  const long count = std::strtol(wanted, nullptr, 10);
  return count < 1 ? 1 : count > MostRowBands ? MostRowBands : (int)count;
}

// Read once, as the row converters' variants are.
const int bandsFromEnvironment = BandsFromEnvironment();
const int usableProcessors = UsableProcessors();

// How long the caller spins for the chunks the helpers have begun before it
// sleeps until they are done: each is a few microseconds of work, and a
// sleeping caller would take as long again to wake.
const int SpinsForChunks = 1 << 12;

inline void SpinPause() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("pause");
#endif
}

// Takes chunks until none is left.
void TakeChunks(RowBands* bands) {
  for (;;) {
    const int32_t chunk = bands->next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= bands->chunks) return;
    const int32_t begin = chunk * ChunkRows, end = begin + ChunkRows < bands->rows ? begin + ChunkRows : bands->rows;
    bands->work(bands->context, begin, end);
    // Each finished chunk releases its rows to whoever sees the count whole.
    bands->finished.fetch_add(1, std::memory_order_release);
  }
}

void WaitForPasses(RowBands* bands) {
  for (int i = 0; i < bands->count - 1; ++i) WaitBandSignal(bands->helpers[i].passDone);
  bands->posted = 0;
}

void HelperLoop(void* parameter) {
  RowBandHelper* helper = static_cast<RowBandHelper*>(parameter);
  RowBands* bands = helper->owner;
  for (;;) {
    WaitBandSignal(helper->start);
    if (bands->stopping.load(std::memory_order_relaxed)) return;
    // Waking a sleeping thread costs the waker about 10 microseconds (a
    // system call that interrupts another processor) and the sleeper 20-50
    // to run: the caller wakes one helper and each the next, so that the
    // caller pays for one and the helpers' waking overlaps its work.
    if (helper->next != nullptr) PostBandSignal(helper->next->start);
    TakeChunks(bands);
    PostBandSignal(helper->passDone);
  }
}

void FreeSignals(RowBands* bands) {
  for (int i = 0; i < MostRowBands - 1; ++i) {
    DestroyBandSignal(bands->helpers[i].start);
    DestroyBandSignal(bands->helpers[i].passDone);
  }
}

}  // namespace

int BandsFor(int32_t width, int32_t height) {
  if (bandsFromEnvironment > 0) return bandsFromEnvironment;
  int64_t bands = (int64_t)width * height / PixelsPerBand;
  if (bands > MostRowBands) bands = MostRowBands;
  if (bands > usableProcessors) bands = usableProcessors;
  return bands < 1 ? 1 : (int)bands;
}

RowBands* StartRowBands(int count) {
  if (count <= 1) return nullptr;
  if (count > MostRowBands) count = MostRowBands;
  RowBands* bands = new (std::nothrow) RowBands();
  if (bands == nullptr) return nullptr;
  bands->count = 1;
  // As many helpers as the system gives.
  for (int i = 0; i < count - 1; ++i) {
    RowBandHelper* helper = &bands->helpers[i];
    helper->owner = bands;
    helper->start = CreateBandSignal();
    helper->passDone = CreateBandSignal();
    if (helper->start == nullptr || helper->passDone == nullptr) break;
    helper->thread = StartBandThread(HelperLoop, helper);
    if (helper->thread == nullptr) break;
    if (i > 0) bands->helpers[i - 1].next = helper;
    bands->count = i + 2;
  }
  if (bands->count == 1) {
    FreeSignals(bands);
    delete bands;
    return nullptr;
  }
  return bands;
}

void StopRowBands(RowBands* bands) {
  if (bands == nullptr) return;
  bands->stopping.store(1, std::memory_order_relaxed);
  for (int i = 0; i < bands->count - 1; ++i) PostBandSignal(bands->helpers[i].start);
  for (int i = 0; i < bands->count - 1; ++i) JoinBandThread(bands->helpers[i].thread);
  FreeSignals(bands);
  delete bands;
}

int RowBandCount(const RowBands* bands) { return bands == nullptr ? 1 : bands->count; }

void RunRowBands(RowBands* bands, int32_t rows, RowBandWork work, void* context) {
  if (bands == nullptr || rows <= ChunkRows) {
    work(context, 0, rows);
    return;
  }
  // The last picture's helpers have long looked and left, as a rule; the
  // picture's fields are not rewritten under one that has not.
  if (bands->posted) WaitForPasses(bands);
  bands->work = work;
  bands->context = context;
  bands->rows = rows;
  bands->chunks = (rows + ChunkRows - 1) / ChunkRows;
  bands->next.store(0, std::memory_order_relaxed);
  bands->finished.store(0, std::memory_order_relaxed);
  PostBandSignal(bands->helpers[0].start);
  bands->posted = 1;
  TakeChunks(bands);
  for (int spin = 0; spin < SpinsForChunks; ++spin) {
    if (bands->finished.load(std::memory_order_acquire) == bands->chunks) return;
    SpinPause();
  }
  // A helper taken off its processor mid-chunk: its pass's end says its
  // chunks are done.
  WaitForPasses(bands);
}
