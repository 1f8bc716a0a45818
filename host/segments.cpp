#include "host/segments.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "encode/compressor.h"
#include "encode/dib_layout.h"
#include "host/host_main.h"
#include "host/failure_reasons.h"
#include "host/join.h"
#include "host/key_causes.h"
#include "host/segment_look.h"

namespace {

// A frame is a hard cut when its thumbnail differs from the one before by at
// least this much (mean over cells, 0..255), and by this many times more
// than the frames on either side differ from theirs; or when the
// brightnesses of its samples have moved at least this far from the frame
// before's (luma levels, the least total move from one set to the other,
// per sample) and this many times further than over each of the few frames
// before. The brightnesses see the cut that follows a busy scene, whose
// cells change by much every frame (a scrolling automaton: 17-19 a frame,
// and 18 at the cut into a fractal zoom that follows it; its brightnesses
// move 1 level a frame, and 118 at the cut), and they stay put in a scroll,
// a zoom or a slow fade. The frame after a cut is never one: a scene whose
// second frame changes most (a game of life after its first frame: cells
// 36, then 127) is cut at its first.
const uint32_t kCutLeastDifference = 12;
const uint32_t kCutOverNeighbours = 3;
const double kCutLeastShift = 16.0;
const int32_t kFramesBefore = 3;
const int kThumbColumns = 16, kThumbRows = 9;

struct Thumbnail {
  std::vector<uint32_t> cells;   // mean green of each cell
  std::vector<uint32_t> levels;  // samples of each green level
};

// The green of a sparse grid of pixels, by cell and by level: a cut changes
// most cells, or what the picture is made of; motion and noise change few
// cells by much.
Thumbnail MakeThumbnail(const uint8_t* dib, int32_t width, int32_t height) {
  Thumbnail thumbnail;
  std::vector<uint32_t>& cells = thumbnail.cells;
  cells.assign((size_t)kThumbColumns * kThumbRows, 0);
  thumbnail.levels.assign(256, 0);
  std::vector<uint32_t> samples(cells.size(), 0);
  const uint32_t rowBytes = DibRowBytes(width);
  const int32_t step = LookGridStep(width, height);
  for (int32_t y = 0; y < height; y += step) {
    const uint8_t* row = dib + (size_t)y * rowBytes;
    const size_t cellRow = (size_t)((int64_t)y * kThumbRows / height) * kThumbColumns;
    for (int32_t x = 0; x < width; x += step) {
      const size_t cell = cellRow + (size_t)((int64_t)x * kThumbColumns / width);
      const uint8_t green = row[(size_t)x * 3 + 1];
      cells[cell] += green;
      samples[cell]++;
      thumbnail.levels[green]++;
    }
  }
  for (size_t i = 0; i < cells.size(); i++) cells[i] = samples[i] ? cells[i] / samples[i] : 0;
  return thumbnail;
}

uint32_t CellDifference(const Thumbnail& a, const Thumbnail& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < a.cells.size(); i++)
    sum += a.cells[i] > b.cells[i] ? a.cells[i] - b.cells[i] : b.cells[i] - a.cells[i];
  return (uint32_t)(sum / a.cells.size());
}

// How far the samples' levels must move, on average, to make one picture's
// set of levels the other's: the area between the two cumulative counts.
double LevelShift(const Thumbnail& a, const Thumbnail& b) {
  int64_t belowA = 0, belowB = 0, area = 0;
  for (size_t level = 0; level < a.levels.size(); level++) {
    belowA += a.levels[level];
    belowB += b.levels[level];
    area += belowA > belowB ? belowA - belowB : belowB - belowA;
  }
  return belowA > 0 ? (double)area / (double)belowA : 0.0;
}

bool InPlan(const std::vector<uint32_t>& plan, int32_t frame) {
  return std::binary_search(plan.begin(), plan.end(), (uint32_t)frame);
}

// The candidate in [low, high] nearest to `ideal` (the earlier one on a tie), or -1.
int32_t Nearest(const std::vector<uint32_t>& candidates, int32_t low, int32_t high, int32_t ideal) {
  int32_t best = -1;
  for (uint32_t c : candidates) {
    const int32_t frame = (int32_t)c;
    if (frame < low || frame > high) continue;
    if (best < 0 || std::abs(frame - ideal) < std::abs(best - ideal)) best = frame;
  }
  return best;
}

// Frames a segment after the first encodes before its own first frame, and
// then drops: the codec driver's rate control learns from the deltas the
// check rejects how fine a delta must be, and a segment that starts cold
// pays for that lesson with a run of key frames, and one that starts barely
// warm spends its bits otherwise than the whole job does. Measured on 720p
// clips of 3000 frames with the MMX check at 3000 kbit/s, eight segments
// against the whole job: a clip of scenes cut every 50 frames came out
// 0.98 % smaller and 0.13 dB worse with 8 frames of warm-up, 0.51 % larger
// and 0.06 dB better with 24 (before the driver made a delta at a cut an
// intra frame: 2.06 % and 0.19 dB worse with 8, 1.33 % and 0.08 dB worse
// with 16, 0.26 % larger and 0.10 dB better with 24); mandelbrot within
// 0.15 % and 0.01 dB with 8, 16 or 24, colour bars the same bytes. Once the
// split points counted the warm-up frames as work, the cut clip came out
// 0.44 % larger and 0.12 dB better with 24, 0.16 % smaller and 0.04 dB
// better with 16, 0.11 % smaller and 0.002 dB worse with 12 (mandelbrot
// 0.17 % larger and 0.01 dB better): 12 matches the whole job closest, and
// its children take about 5 % less wall time than with 24.
const int32_t kWarmUpFrames = 12;

// Stretches of a clip whose detail is measured to weigh them.
const int32_t kWorkSamples = 128;

// Frames from one periodic key frame to the next, as the plug-in counts
// them for this job; 0 when the settings are beyond its rate control.
int32_t KeyIntervalFrames(const HostOptions& options, const Clip& clip) {
  const EncoderSettings settings = JobSettings(options);
  RateControlFigures figures;
  const uint32_t imageBytes = DibRowBytes(clip.width) * (uint32_t)clip.height;
  if (!ComputeRateControl(settings.bitrate, settings.keyInterval, (uint32_t)clip.rate, (uint32_t)clip.scale,
                          imageBytes, &figures))
    return 0;
  return (int32_t)std::min<uint32_t>(figures.keyIntervalFrames, 0x7FFFFFFF);
}

}  // namespace

int32_t WarmUpFrames(const Segment& segment) {
  return segment.count == 0 ? 0 : std::min(kWarmUpFrames, segment.first);
}

const char* SplitReasonName(SplitReason reason) {
  switch (reason) {
    case SplitReason::Start: return "start";
    case SplitReason::Planned: return "planned";
    case SplitReason::Cut: return "cut";
    case SplitReason::Periodic: return "periodic";
    case SplitReason::Even: return "even";
    case SplitReason::Given: return "given";
  }
  return "?";
}

int32_t ShortestSegmentFrames(int32_t rate, int32_t scale) {
  const int64_t frames = 5 * (int64_t)rate / (scale > 0 ? scale : 1);
  return (int32_t)std::max<int64_t>(1, std::min<int64_t>(frames, 0x7FFFFFFF));
}

namespace {

int32_t SegmentCount(int32_t frameCount, int32_t wanted, int32_t minFrames) {
  return std::max(1, std::min(wanted, frameCount / std::max(minFrames, 1)));
}

int32_t SplitTolerance(int32_t frameCount, int32_t count) { return frameCount / std::max(count, 1) / 10; }

// The estimated work of frames [0, frame): the frame count without a profile.
double WorkBefore(const WorkProfile* work, int32_t frameCount, int32_t frame) {
  if (work == nullptr || work->step <= 0 || work->work.empty()) return frame;
  double sum = 0;
  for (size_t k = 0; k < work->work.size(); k++) {
    const int64_t begin = (int64_t)k * work->step;
    const int64_t end = std::min<int64_t>({begin + work->step, frameCount, frame});
    if (end <= begin) break;
    sum += work->work[k] * (double)(end - begin);
  }
  return sum;
}

bool HasProfile(const WorkProfile* work) { return work != nullptr && work->step > 0 && !work->work.empty(); }

// The frame by which the estimated work reaches `target`.
int32_t FrameAtWork(const WorkProfile& work, int32_t frameCount, double target) {
  // Stretch k covers frames [k * step, min((k + 1) * step, frameCount)).
  const int64_t step = work.step;
  double before = 0;
  for (size_t k = 0; k < work.work.size(); k++) {
    const int64_t begin = (int64_t)k * step, end = std::min<int64_t>(begin + step, frameCount);
    if (end <= begin) break;
    const double stretch = work.work[k] * (double)(end - begin);
    if (before + stretch >= target || k + 1 == work.work.size()) {
      const double into = work.work[k] > 0 ? std::min((double)(end - begin), (target - before) / work.work[k]) : 0;
      return (int32_t)std::min<int64_t>(frameCount - 1, begin + (int64_t)(std::max(0.0, into) + 0.5));
    }
    before += stretch;
  }
  return frameCount - 1;
}

// Every segment but the first also encodes its warm-up frames: the work of
// those before `first`, and for a segment still to be placed, as many frames
// at the clip's mean work.
double WarmUpWork(const WorkProfile* work, int32_t frameCount, int32_t first) {
  return WorkBefore(work, frameCount, first) - WorkBefore(work, frameCount, std::max(0, first - kWarmUpFrames));
}
double MeanWarmUpWork(const WorkProfile* work, int32_t frameCount, int32_t count) {
  return WorkBefore(work, frameCount, frameCount) / frameCount * std::min(kWarmUpFrames, frameCount / count);
}

// Where segment j (from 1) of `count` should end for the segments from
// `first` on to take as long as each other, warm-up frames included.
int32_t IdealEnd(const WorkProfile& work, int32_t frameCount, int32_t count, int32_t j, int32_t first) {
  const double before = WorkBefore(&work, frameCount, first), warmUp = WarmUpWork(&work, frameCount, first);
  const double left = WorkBefore(&work, frameCount, frameCount) - before + warmUp +
                      (count - j) * MeanWarmUpWork(&work, frameCount, count);
  return FrameAtWork(work, frameCount, before - warmUp + left / (count - j + 1));
}

// The split points before any is moved to a key frame anyway.
std::vector<int32_t> IdealSplitPoints(int32_t frameCount, int32_t count, const WorkProfile* work) {
  std::vector<int32_t> points;
  for (int32_t j = 1; j < count; j++)
    points.push_back(HasProfile(work) ? IdealEnd(*work, frameCount, count, j, j > 1 ? points.back() : 0)
                                      : (int32_t)((int64_t)frameCount * j / count));
  return points;
}

}  // namespace

std::vector<uint32_t> PredictedKeyFrames(int32_t frameCount, int32_t interval, const std::vector<uint32_t>& plan) {
  std::vector<uint32_t> keys;
  interval = std::max(interval, 1);
  size_t next = 0;
  for (int64_t frame = 0; frame < frameCount;) {
    keys.push_back((uint32_t)frame);
    while (next < plan.size() && (int64_t)plan[next] <= frame) next++;
    const int64_t periodic = frame + interval;
    frame = next < plan.size() && (int64_t)plan[next] < periodic ? (int64_t)plan[next] : periodic;
  }
  return keys;
}

bool ChooseSegments(int32_t frameCount, int32_t wanted, int32_t minFrames, const std::vector<uint32_t>& plan,
                    const CutFinder& findCuts, std::vector<Segment>* segments, std::string* error,
                    const WorkProfile* work, const std::vector<uint32_t>* keysAnyway) {
  segments->clear();
  minFrames = std::max(minFrames, 1);
  const int32_t count = SegmentCount(frameCount, wanted, minFrames);
  const std::vector<int32_t> ideals = IdealSplitPoints(frameCount, count, work);
  std::vector<int32_t> starts{0};
  std::vector<SplitReason> reasons{SplitReason::Start};
  const int32_t tolerance = SplitTolerance(frameCount, count);
  const double workTolerance = WorkBefore(work, frameCount, frameCount) / count / 10;
  for (int32_t j = 1; keysAnyway != nullptr && j < count; j++) {
    const int32_t point = Nearest(*keysAnyway, starts.back() + minFrames, frameCount - minFrames, ideals[(size_t)(j - 1)]);
    if (point < 0) break;
    starts.push_back(point);
    reasons.push_back(InPlan(plan, point) ? SplitReason::Planned : SplitReason::Periodic);
  }
  for (int32_t j = 1; keysAnyway == nullptr && j < count; j++) {
    // Each point where the segments from the last one chosen share what is
    // left: a point moved to a key frame anyway moves the later ones too.
    const int32_t ideal = HasProfile(work) ? IdealEnd(*work, frameCount, count, j, starts.back()) : ideals[(size_t)(j - 1)];
    // Room for the segments still to come, each at least minFrames long.
    const int32_t least = starts.back() + minFrames, most = frameCount - (count - j) * minFrames;
    const int32_t centre = std::min(std::max(ideal, least), most);
    const int32_t low = std::max(least, centre - tolerance), high = std::min(most, centre + tolerance);
    // A key frame anyway is taken only where the work it moves from one
    // segment to the next is within the same tenth of a segment: in a
    // costly scene a few frames are worth more than the key frame a split
    // point of its own adds.
    const double centreWork = WorkBefore(work, frameCount, centre);
    auto near = [&](const std::vector<uint32_t>& candidates) {
      std::vector<uint32_t> kept;
      for (uint32_t c : candidates)
        if ((int32_t)c >= low && (int32_t)c <= high &&
            std::abs(WorkBefore(work, frameCount, (int32_t)c) - centreWork) <= workTolerance)
          kept.push_back(c);
      return Nearest(kept, low, high, centre);
    };
    int32_t point = near(plan);
    SplitReason reason = SplitReason::Planned;
    if (point < 0) {
      std::vector<uint32_t> cuts;
      if (!findCuts(low, high, &cuts, error)) return false;
      point = near(cuts);
      reason = SplitReason::Cut;
    }
    if (point < 0) {
      point = centre;
      reason = SplitReason::Even;
    }
    starts.push_back(point);
    reasons.push_back(reason);
  }
  starts.push_back(frameCount);
  for (size_t j = 0; j + 1 < starts.size(); j++)
    segments->push_back(Segment{starts[j], starts[j + 1] - starts[j], reasons[j]});
  return true;
}

std::vector<Segment> SegmentsAtPoints(int32_t frameCount, const std::vector<int32_t>& points,
                                      const std::vector<uint32_t>& plan) {
  std::vector<Segment> segments;
  int32_t first = 0;
  SplitReason reason = SplitReason::Start;
  for (size_t j = 0; j <= points.size(); j++) {
    const int32_t end = j < points.size() ? std::min(points[j], frameCount) : frameCount;
    segments.push_back(Segment{first, std::max(0, end - first), reason});
    first = std::max(first, end);
    if (j < points.size()) reason = InPlan(plan, points[j]) ? SplitReason::Planned : SplitReason::Given;
  }
  return segments;
}

bool FindClipCuts(Clip* clip, int32_t from, int32_t to, std::vector<uint32_t>* cuts, std::string* error) {
  cuts->clear();
  // A compressed source is decoded from its start to reach a frame; its own
  // key frames are where its encoder saw new scenes, and they cost nothing.
  if (clip->kind == ClipKind::Media) {
    for (uint32_t key : clip->sourceKeyFrames)
      if ((int32_t)key >= from && (int32_t)key <= to && key != 0) cuts->push_back(key);
    return true;
  }
  // Differences between frame i and i - 1, for i from from - 1 -
  // kFramesBefore to to + 1.
  const int32_t first = std::max(0, from - kFramesBefore - 2), last = std::min(clip->frameCount - 1, to + 1);
  std::vector<uint32_t> cellChange;
  std::vector<double> levelChange;
  Thumbnail previous;
  // The thumbnails' rows alone are read: a tenth of each frame and less.
  const std::vector<int32_t> rows = GridRows(clip->width, clip->height);
  for (int32_t i = first; i <= last; i++) {
    // A few frames ahead at a time: a whole window asked for at once came
    // from the disk at half the speed (seven windows of 80 720p frames).
    if ((i - first) % 4 == 0) WillReadClipFrames(clip, i, 8);
    const uint8_t* dib = ReadClipRows(clip, i, rows, error);
    if (dib == nullptr) return false;
    Thumbnail thumbnail = MakeThumbnail(dib, clip->width, clip->height);
    const bool any = i > first;
    cellChange.push_back(any ? CellDifference(previous, thumbnail) : 0);
    levelChange.push_back(any ? LevelShift(previous, thumbnail) : 0.0);
    previous = std::move(thumbnail);
  }
  auto cellsAt = [&](int32_t i) { return i > first && i <= last ? cellChange[(size_t)(i - first)] : 0u; };
  auto levelsAt = [&](int32_t i) { return i > first && i <= last ? levelChange[(size_t)(i - first)] : 0.0; };
  auto isCut = [&](int32_t i) {
    const uint32_t cells = cellsAt(i);
    if (cells >= kCutLeastDifference && cells >= kCutOverNeighbours * std::max(cellsAt(i - 1), cellsAt(i + 1)))
      return true;
    double before = 0;
    for (int32_t j = i - kFramesBefore; j < i; j++) before = std::max(before, levelsAt(j));
    return levelsAt(i) >= kCutLeastShift && levelsAt(i) >= kCutOverNeighbours * before;
  };
  for (int32_t i = std::max(from, first + 1); i <= std::min(to, last); i++)
    if (isCut(i) && !isCut(i - 1)) cuts->push_back((uint32_t)i);
  return true;
}

bool PlanSegmentedJob(const HostOptions& options, Clip* clip, const std::vector<uint32_t>& marks, int32_t wanted,
                      SegmentedJob* job, int* code, std::string* error) {
  *job = SegmentedJob();
  if (!BuildWholeJobPlan(options, clip->frameCount, marks, &job->plan)) {
    *code = ExitJobFailed;
    *error = "the plug-in would refuse the key-frame plan of this job (an empty plan, or a list out of order)";
    return false;
  }
  const SegmentOptions& s = options.segmenting;
  if (s.splitAtGiven) {
    job->segments = SegmentsAtPoints(clip->frameCount, s.splitAt, job->plan);
    return true;
  }
  // The work each stretch of the clip takes moves the split points, so that
  // the segments take about as long as each other; the hard cuts near them
  // are looked for on several threads at once, then the choice is made in
  // order (each point leaves room for the segments after it).
  const int32_t minFrames = ShortestSegmentFrames(clip->rate, clip->scale);
  const int32_t count = SegmentCount(clip->frameCount, wanted, minFrames);
  WorkProfile work;
  if (count > 1 && !EstimateClipWork(options, *clip, kWorkSamples, &work, error)) {
    *code = ExitInput;
    return false;
  }
  // A still clip codes far below any request, so that nothing in the rate
  // control pays for a key frame added at a split point, and each weighs as
  // much as tens of its deltas: it is cut only where the whole job places a
  // key frame anyway. On 720p colour bars with a moving box (3000 frames, 12
  // key frames, 27 KB each against deltas of 0.45 KB) eight segments at even
  // points came out 6.2 % larger than the whole job; at its periodic key
  // frames, of the same size to the byte.
  const int32_t interval = KeyIntervalFrames(options, *clip);
  if (interval > 0 && IsStillClip(work)) {
    const std::vector<uint32_t> keys = PredictedKeyFrames(clip->frameCount, interval, job->plan);
    ChooseSegments(clip->frameCount, wanted, minFrames, job->plan, CutFinder(), &job->segments, error, &work, &keys);
    return true;
  }
  struct Window {
    int32_t from, to;
    std::vector<uint32_t> cuts;
  };
  std::vector<Window> windows;
  // A point moved to a key frame anyway moves those after it by up to as
  // much again: the windows reach that far, so that no point looks for cuts
  // on its own, one frame after another.
  const int32_t reach = 2 * SplitTolerance(clip->frameCount, count);
  for (int32_t ideal : IdealSplitPoints(clip->frameCount, count, &work)) {
    const int32_t from = std::max(1, ideal - reach), to = std::min(clip->frameCount - 1, ideal + reach);
    if (Nearest(job->plan, from, to, ideal) < 0) windows.push_back(Window{from, to, {}});
  }
  if (clip->kind != ClipKind::Media &&
      !RunOnClipCopies(options, *clip, (int32_t)windows.size(), LookThreads(),
                       [&](int32_t i, Clip* copy, std::string* why) {
                         Window& window = windows[(size_t)i];
                         return FindClipCuts(copy, window.from, window.to, &window.cuts, why);
                       },
                       error)) {
    *code = ExitInput;
    return false;
  }
  const CutFinder finder = [&](int32_t from, int32_t to, std::vector<uint32_t>* cuts, std::string* why) {
    for (const Window& window : windows) {
      if (clip->kind == ClipKind::Media || from < window.from || to > window.to) continue;
      cuts->clear();
      for (uint32_t cut : window.cuts)
        if ((int32_t)cut >= from && (int32_t)cut <= to) cuts->push_back(cut);
      return true;
    }
    return FindClipCuts(clip, from, to, cuts, why);
  };
  if (!ChooseSegments(clip->frameCount, wanted, minFrames, job->plan, finder, &job->segments, error, &work)) {
    *code = ExitInput;
    return false;
  }
  return true;
}

int PrepareSegmentJob(HostOptions* options, Clip* clip, std::vector<uint32_t>* marks, FrameWindow* window,
                      std::string* error) {
  SegmentedJob job;
  int code = ExitOk;
  SegmentOptions& s = options->segmenting;
  if (!PlanSegmentedJob(*options, clip, *marks, s.of, &job, &code, error)) return code;
  Segment segment{clip->frameCount, 0, SplitReason::Even};
  if (s.index <= (int32_t)job.segments.size()) {
    segment = job.segments[(size_t)(s.index - 1)];
  } else {
    std::fprintf(stderr, "tr8k: note: the clip makes only %zu segments of at least %d frames; segment %d/%d is empty\n",
                 job.segments.size(), ShortestSegmentFrames(clip->rate, clip->scale), s.index, s.of);
  }
  s.warmUp = WarmUpFrames(segment);
  window->first = segment.first - s.warmUp;
  window->count = segment.count + s.warmUp;
  marks->clear();
  for (uint32_t frame : job.plan)
    if ((int32_t)frame >= window->first && (int32_t)frame < window->first + window->count)
      marks->push_back(frame - (uint32_t)window->first);
  if (s.warmUp > 0) {
    marks->push_back((uint32_t)s.warmUp);
    std::sort(marks->begin(), marks->end());
    marks->erase(std::unique(marks->begin(), marks->end()), marks->end());
  }
  // The plan reaches the plug-in as the host's marks; a segment without
  // planned frames runs without a plan, which decides every frame as a plan
  // with no entry left would.
  options->marks = marks->empty() ? MarksKind::None : MarksKind::File;
  options->keyInfoSource.set = true;
  options->keyInfoSource.value = marks->empty() ? 0 : 1;
  options->listPath.clear();
  std::fprintf(stderr, "tr8k: segment %d/%d: frames %d to %d (%d frames), starting at a %s frame", s.index, s.of,
               segment.first, segment.first + segment.count - 1, segment.count, SplitReasonName(segment.reason));
  if (s.warmUp > 0) std::fprintf(stderr, ", after %d frames of warm-up", s.warmUp);
  std::fprintf(stderr, "\n");
  return ExitOk;
}

bool DropWarmUpFrames(const HostOptions& options, FrameWindow* window, KeyCauseTracker* causes, std::string* error) {
  const int32_t warmUp = options.segmenting.warmUp;
  // A child of a --jobs run leaves them in its part, which its parent copies
  // into the output from the segment's first frame on: the copy here, of a
  // whole part, held the end of each child up by 30-80 ms on 720p clips.
  if (warmUp <= 0 || options.segmenting.warmUpInPart) return true;
  window->first += warmUp;
  window->count -= warmUp;
  if (causes != nullptr)
    causes->frames.erase(causes->frames.begin(),
                         causes->frames.begin() + std::min<size_t>((size_t)warmUp, causes->frames.size()));
  // The job's own file and log are copied, from the segment's first frame
  // on, to where the job was asked to write them.
  const std::string avi = options.output + ".warm-up.avi";
  const std::string log = options.logPath.empty() ? std::string() : options.output + ".warm-up.txt";
  if (std::rename(options.output.c_str(), avi.c_str()) != 0 ||
      (!log.empty() && std::rename(options.logPath.c_str(), log.c_str()) != 0)) {
    *error = "cannot set the segment's warm-up frames aside beside '" + options.output + "'";
    return false;
  }
  JoinedFile joined;
  AVIFileInit();
  const bool ok = JoinParts({JoinPart{avi, log, (size_t)warmUp}}, options.output, options.logPath, &joined, error);
  AVIFileExit();
  std::remove(avi.c_str());
  if (!log.empty()) std::remove(log.c_str());
  if (!ok) *error = "cannot drop the segment's warm-up frames: " + *error;
  return ok;
}

int PlanClipSegments(const HostOptions& options, int32_t wanted, Clip* clip, SegmentedJob* job, std::string* error) {
  if (!CheckListFile(options, error)) return ExitInput;
  Clip opened;
  if (!OpenClip(options, &opened, error)) return ExitInput;
  std::vector<uint32_t> marks;
  int code = ExitInput;
  const bool planned = ReadHostMarks(options, opened, &marks, error) &&
                       PlanSegmentedJob(options, &opened, marks, wanted, job, &code, error);
  CloseClip(&opened);
  *clip = Clip();
  clip->kind = opened.kind;
  clip->name = opened.name;
  clip->width = opened.width, clip->height = opened.height;
  clip->rate = opened.rate, clip->scale = opened.scale;
  clip->frameCount = opened.frameCount;
  return planned ? ExitOk : code;
}

int RunSegmentsCommand(const HostOptions& options) {
  std::string error;
  Clip clip;
  SegmentedJob job;
  if (const int code = PlanClipSegments(options, options.segmenting.count, &clip, &job, &error))
    return FailWith(code, error);
  const size_t count = job.segments.size();
  for (size_t j = 0; j < count; j++) {
    const Segment& segment = job.segments[j];
    std::printf("%zu/%zu %d %d %s\n", j + 1, count, segment.first, segment.count, SplitReasonName(segment.reason));
  }
  if ((int32_t)count < options.segmenting.count)
    std::fprintf(stderr, "tr8k: note: %zu segments, not %d: none is shorter than %d frames\n", count,
                 options.segmenting.count, ShortestSegmentFrames(clip.rate, clip.scale));
  return ExitOk;
}
