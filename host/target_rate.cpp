/*
 * Encodes the clip repeatedly at different requested bitrates until the rate measured in the AVI
 * is close enough to a target, then keeps one pass under the real output name. Each pass adds a
 * request and its achieved rate to a list, from which NextTargetBitrate picks the next request or
 * ends the search with 0. Passes write to numbered files beside the output; the chosen one is
 * renamed and the others are removed. Statistics are collected only after that, since they are
 * read from the final path.
 */
#include "host/target_rate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/avi_index.h"
#include "host/host_system.h"
#include "host/failure_reasons.h"
#include "host/job_run.h"
#include "host/key_cause_watch.h"
#include "host/progress.h"
#include "host/stats.h"
#include "host/summary.h"

namespace {

const int32_t LowestBitrate = 1, HighestBitrate = 16777215;  // the range --bitrate takes
// One step changes the request at most eightfold: from 1000 it can reach 125 to 8000.
const double LargestStep = 8.0;

bool Tried(const std::vector<RatePass>& passes, int32_t bitrate) {
  for (const RatePass& pass : passes)
    if (pass.bitrate == bitrate) return true;
  return false;
}

int32_t Clamped(double bitrate) {
  // Written as a negation so that NaN also ends at the lowest bitrate. Both limits are tested
  // before rounding, so lround never gets a value too large for the result.
  if (!(bitrate >= LowestBitrate)) return LowestBitrate;
  if (bitrate >= HighestBitrate) return HighestBitrate;
  return (int32_t)std::lround(bitrate);
}

// Distance as a log ratio, so twice the target and half of it are equally far (0.69). A pass
// without a rate gets a huge miss and loses to passes that have one.
double Miss(const RatePass& pass, int32_t target) {
  return pass.achieved > 0 ? std::fabs(std::log(pass.achieved / target)) : 1e9;
}

}  // namespace

// Measures the linear relative error, unlike Miss, and a rate exactly at the tolerance still
// passes.
bool MeetsTarget(double achieved, int32_t target) {
  return achieved > 0 && std::fabs(achieved / target - 1.0) <= TargetTolerance;
}

// Returns an index into passes. An empty list gives 0 as well, so callers must hold at least one
// pass before they use it.
size_t ChooseTargetPass(int32_t target, const std::vector<RatePass>& passes) {
  // Rates within half a percent of each other are as near; the smaller
  // request then stands for what the settings really need.
  const double same = 0.005;
  size_t best = 0;
  for (size_t i = 1; i < passes.size(); ++i) {
    const double miss = Miss(passes[i], target), bestMiss = Miss(passes[best], target);
    // With a target of 1000, a pass at 998 from request 950 loses to one at 1004 from request 900:
    // the misses, 0.002 and 0.004, lie within 0.005 of each other, and the second request is
    // smaller.
    if (miss < bestMiss - same || (miss <= bestMiss + same && passes[i].bitrate < passes[best].bitrate)) best = i;
  }
  return best;
}

// Returns the next request to try, or 0 when another pass would teach nothing. The step starts at
// the nearest pass so far, while the slope comes from the last two, which need not include it. The
// first request is the target itself.
int32_t NextTargetBitrate(int32_t target, const std::vector<RatePass>& passes) {
  if (passes.empty()) return target;
  const RatePass& last = passes.back();
  const size_t nearest = ChooseTargetPass(target, passes);
  const RatePass& from = passes[nearest];
  if (from.achieved <= 0) return 0;
  const double goal = std::log((double)target);

  // The slope of log rate over log request: from the last two passes when
  // they differ and say something sensible, else 1 (rate follows request).
  double slope = 1.0;
  bool flat = false;
  if (passes.size() >= 2) {
    const RatePass& before = passes[passes.size() - 2];
    const double run = std::log((double)last.bitrate) - std::log((double)before.bitrate);
    if (run != 0 && last.achieved > 0 && before.achieved > 0) {
      // If doubling the request from 1000 to 2000 raises the rate from 800 to 1131, the slope is
      // about 0.5: the rate grows with the square root of the request.
      const double measured = (std::log(last.achieved) - std::log(before.achieved)) / run;
      // A rate that hardly moves with the request, on one side of the
      // target, is as large (or small) as these settings make it.
      const bool sameSide = (last.achieved > target) == (before.achieved > target);
      // The request must have changed at least twofold before the search gives up; after a smaller
      // change, a still rate proves little and the flat case below takes a large step instead.
      if (std::fabs(measured) < 0.1 && sameSide && std::fabs(run) >= std::log(2.0)) return 0;
      // A rate that falls as the request rises (forced key frames) is
      // followed the other way; a flat one would send the step anywhere.
      if (std::fabs(measured) >= 0.1 && std::fabs(measured) <= 10) slope = measured;
      flat = std::fabs(measured) < 0.1;
    }
  }
  // Follows the line in log space to the target. From request 2000 at rate 1131, a target of 1600
  // with slope 0.5 needs the request times (1600/1131) squared, which is about 4000.
  double next = std::exp(std::log((double)from.bitrate) + (goal - std::log(from.achieved)) / slope);
  // Where the rate barely moved, the largest step finds out soonest whether
  // it moves at all.
  if (flat) next = from.achieved > target ? from.bitrate / LargestStep : from.bitrate * LargestStep;
  next = std::min(std::max(next, from.bitrate / LargestStep), from.bitrate * LargestStep);

  // Once passes lie on both sides of the target at neighbouring requests,
  // stay between them: halve the bracket (in log) when the step leaves it.
  int32_t below = 0, above = 0;  // nearest requests under and over the target rate, around from
  // Nearness is the log distance between requests, measured from the starting pass. A pass exactly
  // on the target belongs to neither side.
  for (const RatePass& pass : passes) {
    if (pass.achieved < target && (below == 0 || std::fabs(std::log((double)pass.bitrate / from.bitrate)) <
                                                     std::fabs(std::log((double)below / from.bitrate))))
      below = pass.bitrate;
    if (pass.achieved > target && (above == 0 || std::fabs(std::log((double)pass.bitrate / from.bitrate)) <
                                                     std::fabs(std::log((double)above / from.bitrate))))
      above = pass.bitrate;
  }
  if (below != 0 && above != 0) {
    // Sorted by request and not by rate, because the rate may fall as the request rises. A step
    // that leaves a bracket of 500 to 2000 is replaced by the geometric mean, 1000.
    const double low = std::min(below, above), high = std::max(below, above);
    if (!(next > low && next < high)) next = std::sqrt(low * high);
  }
  // Whole settings, rounded towards the pass the step starts from so that
  // rounding never stretches the step.
  const int32_t chosen = Clamped(next < from.bitrate ? std::ceil(next) : std::floor(next));
  // This also ends a closed bracket: between 100 and 101 the mean is 100.5, which rounds back to
  // the starting request, already tried.
  return Tried(passes, chosen) ? 0 : chosen;
}

namespace {

// Passes count from 1, so the third pass of out.avi is out.avi.pass3.
std::string PassPath(const std::string& path, int pass) { return path + ".pass" + std::to_string(pass); }

// Kept for each pass until the search ends, because the chosen pass still needs its causes, time
// and stop signal for the final report.
struct PassRun {
  JobRun run;
  KeyCauseTracker causes;
  bool watched = false;
  double seconds = 0;
  double achieved = 0;
};

// ExitOk, or the exit code a single job would end with, and *error.
int RunPass(const HostOptions& options, PluginHost* host, Clip* clip, const std::vector<uint32_t>* marks,
             int pass, int32_t bitrate, PassRun* out, std::string* error) {
  // Works on a copy, so the caller's options keep the real paths and the next pass starts from
  // them again.
  HostOptions passOptions = options;
  passOptions.bitrate.set = true;
  passOptions.bitrate.value = bitrate;
  passOptions.output = PassPath(options.output, pass);
  if (!options.logPath.empty()) passOptions.logPath = PassPath(options.logPath, pass);
  if (!ApplyHostSettings(host, passOptions, error)) return ExitJobFailed;
  std::fprintf(stderr, "tr8k: pass %d of at most %d: --bitrate %d\n", pass, TargetPassLimit, bitrate);
  // The watch fills out->causes while the job runs, so *out must stay in place until
  // StopKeyCauseWatch below.
  out->watched = StartKeyCauseWatch(&out->causes, clip->width, clip->height, marks != nullptr ? *marks : std::vector<uint32_t>());
  const auto started = std::chrono::steady_clock::now();
  ProgressDisplay progress;
  StartProgress(&progress, StderrIsTerminal(), TerminalColumns());
  out->run = RunOutputJob(host->table, clip, marks, passOptions.output, &progress);
  EndProgress(&progress);
  StopKeyCauseWatch();
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (out->run.frameFailed) {
    *error = "the job stopped: " + out->run.frameError;
    return ExitInput;
  }
  if (out->run.result == 0) {
    const std::string why = ExplainRefusedJob(passOptions, *clip, clip->frameCount, marks);
    *error = "the plug-in could not run the job" + (why.empty() ? std::string(".") : ": " + why);
    return ExitJobFailed;
  }
  AviContents contents;
  if (!ReadAviContents(passOptions.output, &contents, error)) return ExitJobFailed;
  // Only the sample sizes matter for the rate, so no causes are passed; the full statistics are
  // made once, for the pass that is kept.
  JobStats stats = MakeJobStats(contents, std::vector<FrameCause>());
  out->achieved = AchievedKbps(stats);
  std::fprintf(stderr, "tr8k: pass %d: %.0f kbit/s, %.1f%% of the target\n", pass, out->achieved,
               100.0 * out->achieved / options.targetBitrate.value);
  // An interrupted pass also ends here with its partial rate; the caller checks run.interrupted.
  return ExitOk;
}

// A kept of 0 matches no pass, so all of them go. Results of remove are ignored, since a pass that
// stopped early may have left no file.
void RemovePassFiles(const HostOptions& options, int passes, int kept) {
  for (int pass = 1; pass <= passes; ++pass) {
    if (pass == kept) continue;
    std::remove(PassPath(options.output, pass).c_str());
    if (!options.logPath.empty()) std::remove(PassPath(options.logPath, pass).c_str());
  }
}

}  // namespace

int RunTargetBitrateJob(const HostOptions& options, PluginHost* host, Clip* clip, const std::vector<uint32_t>* marks) {
  const int32_t target = options.targetBitrate.value;
  // The plug-in keeps 260-byte paths: a pass's log path must fit one whole.
  if (!options.logPath.empty() && PassPath(options.logPath, TargetPassLimit).size() > 259) {
    std::fprintf(stderr, "tr8k: --log '%s' leaves no room for the passes' '.pass%d'; give a shorter path\n",
                 options.logPath.c_str(), TargetPassLimit);
    return ExitUsage;
  }
  // The passes write beside the output; nothing already there is replaced.
  for (int pass = 1; pass <= TargetPassLimit; ++pass) {
    for (const std::string& path : {options.output, options.logPath}) {
      if (path.empty()) continue;
      FILE* existing = std::fopen(PassPath(path, pass).c_str(), "rb");
      if (existing == nullptr) continue;
      std::fclose(existing);
      std::fprintf(stderr, "tr8k: '%s' exists; --target-bitrate writes its passes there\n", PassPath(path, pass).c_str());
      return ExitUsage;
    }
  }
  std::vector<RatePass> passes;
  std::vector<PassRun> runs;
  std::string error;
  bool interrupted = false;
  // Ends at the pass limit, when no useful request is left, on an interruption, or when the target
  // is met.
  while ((int)passes.size() < TargetPassLimit) {
    const int32_t bitrate = NextTargetBitrate(target, passes);
    if (bitrate == 0) break;
    // Growing the vector may move its elements. That is allowed here because no watch is running
    // between passes.
    runs.emplace_back();
    const int code = RunPass(options, host, clip, marks, (int)runs.size(), bitrate, &runs.back(), &error);
    if (code != ExitOk) {
      // One failed pass ends the whole search, and the finished passes before it are removed too.
      RemovePassFiles(options, (int)runs.size(), 0);
      std::fprintf(stderr, "tr8k: %s\n", error.c_str());
      return code;
    }
    // Recorded before the interruption test, so that passes and runs keep matching indices and the
    // interrupted pass can be chosen.
    passes.push_back(RatePass{bitrate, runs.back().achieved});
    if (runs.back().run.interrupted) {
      interrupted = true;
      break;
    }
    if (MeetsTarget(passes.back().achieved, target)) break;
  }
  // After an interruption the last pass is kept, however far its rate is from the target.
  const size_t chosen = interrupted ? passes.size() - 1 : ChooseTargetPass(target, passes);
  const int kept = (int)chosen + 1;
  RemovePassFiles(options, (int)runs.size(), kept);
  if (std::rename(PassPath(options.output, kept).c_str(), options.output.c_str()) != 0 ||
      (!options.logPath.empty() && std::rename(PassPath(options.logPath, kept).c_str(), options.logPath.c_str()) != 0)) {
    std::fprintf(stderr, "tr8k: cannot move the chosen pass to %s\n", options.output.c_str());
    return ExitJobFailed;
  }
  if (interrupted) {
    const int signal = runs[chosen].run.stopSignal;
    std::fprintf(stderr, "tr8k: stopped by %s; the AVI holds the frames before it\n", StopSignalName(signal).c_str());
    // The shell's convention for a process ended by a signal: SIGINT, 2, gives 130. No summary or
    // report is made on this path.
    return 128 + signal;
  }

  const RatePass& best = passes[chosen];
  if (MeetsTarget(best.achieved, target)) {
    std::fprintf(stderr, "tr8k: --bitrate %d meets the target of %d kbit/s (%.0f kbit/s) after %zu passes\n",
                 best.bitrate, target, best.achieved, passes.size());
  } else {
    // The extremes tell which warning fits. With a target of 1000, rates of 1300 and 1500 lie all
    // above it, so the smallest is named; 700 and 1300 lie on both sides, so the last message is
    // used.
    double lowest = best.achieved, highest = best.achieved;
    int32_t lowestAt = best.bitrate;
    for (const RatePass& pass : passes) {
      if (pass.achieved < lowest) lowest = pass.achieved, lowestAt = pass.bitrate;
      highest = std::max(highest, pass.achieved);
    }
    if (lowest > target)
      std::fprintf(stderr,
                   "tr8k: warning: the target of %d kbit/s is not reached: the smallest rate found with these "
                   "thresholds is %.0f kbit/s (--bitrate %d); kept the nearest, --bitrate %d\n",
                   target, lowest, lowestAt, best.bitrate);
    else if (highest < target)
      std::fprintf(stderr,
                   "tr8k: warning: the target of %d kbit/s is not reached: the largest rate found is %.0f kbit/s; "
                   "kept --bitrate %d\n",
                   target, highest, best.bitrate);
    else
      std::fprintf(stderr,
                   "tr8k: warning: %zu passes came no nearer the target of %d kbit/s than %.0f kbit/s "
                   "(--bitrate %d)\n",
                   passes.size(), target, best.achieved, best.bitrate);
  }

  // Carries the chosen bitrate, so that RequestedKbps has the right value to fall back on when the
  // tracker gives none.
  HostOptions finalOptions = options;
  finalOptions.bitrate.set = true;
  finalOptions.bitrate.value = best.bitrate;
  JobStats stats;
  PassRun& run = runs[chosen];
  // Reads the output under its final name, so it must follow the rename above.
  int code = CollectJobStats(finalOptions, options.output, clip, run.watched ? &run.causes : nullptr, &stats, &error);
  if (code != ExitOk) {
    std::fprintf(stderr, "tr8k: %s\n", error.c_str());
    return code;
  }
  // The time of the kept pass alone, not of the whole search.
  stats.encodeSeconds = run.seconds;
  return FinishJob(finalOptions, stats);
}
