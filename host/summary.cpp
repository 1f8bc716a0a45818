/*
 * Gathers the figures of an ended job from its AVI, its source clip and the cause tracker, then
 * prints them and writes the requested report files. CollectJobStats comes first; the caller then
 * sets encodeSeconds, which is not filled here, and passes the record to FinishJob.
 */
#include "host/summary.h"

#include <cstdio>

#include "host/plugin_host.h"
#include "host/report.h"
#include "host/report_svg.h"

int CollectJobStats(const HostOptions& options, const std::string& avi, Clip* clip, const KeyCauseTracker* tracker,
                    JobStats* stats, std::string* error) {
  AviContents contents;
  if (!ReadAviContents(avi, &contents, error)) {
    *error = "the job ended, but its AVI cannot be read back: " + *error;
    return ExitJobFailed;
  }
  *stats = MakeJobStats(contents, tracker != nullptr && tracker->seen ? tracker->frames : std::vector<FrameCause>());
  stats->output = avi;
  stats->requestedFrames = clip->frameCount;
  stats->requestKbps = RequestedKbps(options, tracker);
  // The size is only informative: if the file cannot be opened, fileBytes stays 0 and the job
  // still counts as done.
  FILE* file = std::fopen(avi.c_str(), "rb");
  if (file != nullptr) {
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    stats->fileBytes = end > 0 ? (uint64_t)end : 0;
    std::fclose(file);
  }
  // Without a report to write, the costly comparison is skipped; psnr then stays negative and the
  // summary leaves its PSNR line out.
  if (options.statsPath.empty() && options.svgPath.empty()) return ExitOk;
  std::vector<FrameError> errors;
  const int code = CompareAviWithClip(avi, contents, clip, &errors, error);
  if (code != ExitOk) return code;
  // Errors are pooled over all compared samples before the one PSNR is taken, so it is not a mean
  // of per-frame values.
  double squared = 0;
  uint64_t samples = 0;
  for (size_t i = 0; i < errors.size() && i < stats->frames.size(); ++i) {
    stats->frames[i].worstBlock = errors[i].worstBlock;
    squared += errors[i].squaredError;
    samples += errors[i].samples;
  }
  if (samples > 0) stats->psnr = PsnrOf(squared, samples);
  return ExitOk;
}

double RequestedKbps(const HostOptions& options, const KeyCauseTracker* tracker) {
  // Dividing by 128 is multiplying by 8 and dividing by 1024: a dataRate of 128000 gives 1000
  // kbit/s.
  if (tracker != nullptr && tracker->seen && tracker->dataRate > 0) return tracker->dataRate / 128.0;
  return options.bitrate.set ? (double)options.bitrate.value : 0;
}

int FinishJob(const HostOptions& options, const JobStats& stats) {
  std::fputs(FormatSummary(stats).c_str(), stdout);
  // Flushed so that the summary comes before the warning when both streams share one destination.
  std::fflush(stdout);
  std::fputs(RateWarning(stats).c_str(), stderr);
  std::string error;
  // A failure here returns before the picture is tried.
  if (!options.statsPath.empty() && !WriteTextFile(options.statsPath, FormatStatsJson(stats), &error)) {
    std::fprintf(stderr, "tr8k: %s\n", error.c_str());
    return ExitInput;
  }
  if (!options.svgPath.empty()) {
    ReportPicture picture;
    picture.codec = stats.codec;
    picture.width = stats.width;
    picture.height = stats.height;
    picture.rate = stats.rate;
    picture.scale = stats.scale;
    picture.requestKbps = stats.requestKbps;
    for (const FrameStat& f : stats.frames) {
      PictureFrame frame;
      frame.size = f.size;
      frame.key = f.key;
      frame.cause = f.cause;
      frame.worstBlock = f.worstBlock;
      picture.frames.push_back(frame);
    }
    if (!WriteTextFile(options.svgPath, RenderReportSvg(picture), &error)) {
      std::fprintf(stderr, "tr8k: %s\n", error.c_str());
      return ExitInput;
    }
  }
  return ExitOk;
}
