/*
 * Turns a command line into an exit code: the options are parsed once, then one of the report,
 * segment, join, parallel or single-job paths runs. A single job passes from the file guards
 * through opening the clip and marks to the plug-in run, and then to sound, summary and checks on
 * the finished AVI. Once a clip is open, the return paths close it, and the plug-in host before
 * it. The list, marks and sound steps are shared with other commands, so they report through their
 * arguments and leave the printing to the caller.
 */
#include "host/host_main.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/audio_mux.h"
#include "host/avi_index.h"
#include "host/clip.h"
#include "host/failure_reasons.h"
#include "host/host_system.h"
#include "host/job_run.h"
#include "host/key_cause_watch.h"
#include "host/marks.h"
#include "host/options.h"
#include "host/output_guard.h"
#include "host/part_causes.h"
#include "host/plugin_host.h"
#include "host/segment_commands.h"
#include "host/summary.h"
#include "host/target_rate.h"

namespace {

int Fail(int code, const std::string& message) { return FailWith(code, message); }

// A list path counts only when the key source was set explicitly to 2 or 3. With --list given but
// the source unset, or set to 1, the file is not looked at here, so a missing one does not stop
// the job.
bool UsesListFile(const HostOptions& o) {
  return !o.listPath.empty() && o.keyInfoSource.set && (o.keyInfoSource.value == 2 || o.keyInfoSource.value == 3);
}

}  // namespace

int FailWith(int code, const std::string& message) {
  std::fprintf(stderr, "tr8k: %s\n", message.c_str());
  return code;
}

// The plan's list file is an input like the clip: a missing one is said
// before the job starts.
bool CheckListFile(const HostOptions& o, std::string* error) {
  return !UsesListFile(o) || CheckListPath("the key-frame list --list", o.listPath, error);
}

// MarksKind::None leaves *marks untouched; RunJob then passes a null pointer instead of the empty
// list, so that no marks asked for stays distinct from a list without entries.
bool ReadHostMarks(const HostOptions& o, const Clip& clip, std::vector<uint32_t>* marks, std::string* error) {
  switch (o.marks) {
    case MarksKind::None:
      return true;
    case MarksKind::File:
      return ReadMarksFile(o.marksPath, marks, error);
    case MarksKind::Source:
      if (clip.kind != ClipKind::Media) {
        *error = "--marks source needs a compressed input with key frames of its own; " + clip.name +
                 " stores every frame whole";
        return false;
      }
      *marks = clip.sourceKeyFrames;
      return true;
  }
  return true;
}

// The sound goes into the AVI after the plug-in has finished it; the line
// says what became of it either way.
bool AddAudio(const HostOptions& options, const Clip& clip, std::string* line) {
  // A segment's sound comes with the joined file, not with each part.
  if (options.segmenting.index != 0) return true;
  std::string summary = "none in the input", error;
  AudioOptions audio;
  audio.keep = !options.noAudio;
  // YUV4MPEG2, raw frames and the sample carry no sound.
  if (clip.kind == ClipKind::Media && !MuxAudio(options.input, options.output, audio, &summary, &error)) {
    *line = "tr8k: audio: not added: " + error + "; the AVI holds the video only\n";
    return false;
  }
  *line = "tr8k: audio: " + summary + "\n";
  return true;
}

namespace {

// The options are taken by value because PrepareSegmentJob gets them to change for a segment.
int RunJob(HostOptions options) {
  if (const int refused = GuardJobFiles(options)) return refused;
  std::string error;
  if (!CheckListFile(options, &error)) return Fail(ExitInput, error);
  Clip clip;
  if (!OpenClip(options, &clip, &error)) return Fail(ExitInput, error);
  std::vector<uint32_t> marks;
  if (!ReadHostMarks(options, clip, &marks, &error)) {
    CloseClip(&clip);
    return Fail(ExitInput, error);
  }
  // Without a segment the window keeps first 0 and count -1, which covers the whole clip.
  FrameWindow window;
  if (options.segmenting.index != 0) {
    const int code = PrepareSegmentJob(&options, &clip, &marks, &window, &error);
    if (code != ExitOk) {
      CloseClip(&clip);
      return Fail(code, error);
    }
  }
  const std::string note = PluginHostNotes(options);
  if (!note.empty()) std::fprintf(stderr, "tr8k: note: %s\n", note.c_str());
  if (options.driver == DriverKind::Reference && ThisHost().ownDrivers)
    std::fprintf(stderr, "tr8k: warning: --driver ref writes test data: its frames are tagged %s, but no player "
                 "decodes them\n", CodecNameFromIndex(options.codecIndex.set ? options.codecIndex.value : 1));

  PluginHost host;
  if (!OpenPluginHost(options, &host, &error)) {
    CloseClip(&clip);
    return Fail(ExitJobFailed, error);
  }
  if (!ApplyHostSettings(&host, options, &error)) {
    ClosePluginHost(&host);
    CloseClip(&clip);
    return Fail(ExitJobFailed, error);
  }

  // Ctrl-C is answered from here on; the line below says so to whoever waits for it.
  InstallInterruptHandler();
  std::fprintf(stderr, "tr8k: %s %dx%d, %d/%d fps, %d frames\n", clip.name.c_str(), clip.width, clip.height,
               clip.rate, clip.scale, clip.frameCount);
  // A target bitrate has a run of its own in place of the single pass below, with its summary and
  // checks. Sound is added only after ExitOk; otherwise audioLine stays empty and prints nothing.
  if (options.targetBitrate.set) {
    int targetCode = RunTargetBitrateJob(options, &host, &clip, options.marks != MarksKind::None ? &marks : nullptr);
    std::string audioLine;
    if (targetCode == ExitOk && !AddAudio(options, clip, &audioLine)) targetCode = ExitJobFailed;
    std::fputs(audioLine.c_str(), stderr);
    StopHandlerJobDone();
    ClosePluginHost(&host);
    CloseClip(&clip);
    return targetCode;
  }
  KeyCauseTracker causes;
  const bool watched = StartKeyCauseWatch(&causes, clip.width, clip.height, marks);
  const auto started = std::chrono::steady_clock::now();
  ProgressDisplay progress;
  StartProgress(&progress, StderrIsTerminal(), TerminalColumns());
  const JobRun run = RunOutputJob(host.table, &clip, options.marks != MarksKind::None ? &marks : nullptr,
                                  options.output, &progress, window);
  EndProgress(&progress);
  StopKeyCauseWatch();
  const double encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A segment's part holds the segment alone, not the frames it warmed up on.
  std::string partError;
  // A failed job skips the trimming and counts as trimmed, so that the branches below name the
  // job's own failure and not partError.
  const bool partTrimmed = run.frameFailed || run.result == 0 ||
                           DropWarmUpFrames(options, &window, watched ? &causes : nullptr, &partError);
  // For a clip of 100 frames, a window with first 40 and count -1 asks for 60; a count of 25 is
  // taken as it is.
  const int32_t requested = window.count >= 0 ? window.count : clip.frameCount - window.first;
  int code = ExitOk;
  // A frame that could not be read is tested first: it is the more exact reason, whatever result
  // the plug-in returned.
  if (run.frameFailed) {
    code = Fail(ExitInput, "the job stopped: " + run.frameError);
  } else if (run.result == 0) {
    const std::string why =
        ExplainRefusedJob(options, clip, requested, options.marks != MarksKind::None ? &marks : nullptr);
    code = Fail(ExitJobFailed, "the plug-in could not run the job" + (why.empty() ? std::string(".") : ": " + why));
  } else if (!partTrimmed) {
    code = Fail(ExitJobFailed, partError);
  } else {
    std::string audioLine;
    // The sound goes in before the statistics are collected from options.output. The line about it
    // is held back until after the summary, with stdout flushed in between, so that both streams
    // keep their order on a shared terminal.
    const bool audioAdded = AddAudio(options, clip, &audioLine);
    JobStats stats;
    std::string statsError;
    code = CollectJobStats(options, options.output, &clip, watched ? &causes : nullptr, &stats, &statsError);
    stats.encodeSeconds = encodeSeconds;
    if (window.count >= 0) stats.requestedFrames = window.count;
    code = code != ExitOk ? Fail(code, statsError) : FinishJob(options, stats);
    std::fflush(stdout);
    std::fputs(audioLine.c_str(), stderr);
    // Missing sound fails a job that was fine so far but does not replace an earlier failure code;
    // the causes file below follows the same rule.
    if (!audioAdded && code == ExitOk) code = ExitJobFailed;
    std::string causesError;
    if (!options.segmenting.causesPath.empty() && watched &&
        !WritePartCauses(options.segmenting.causesPath, causes, &causesError) && code == ExitOk)
      code = Fail(ExitJobFailed, causesError);
    code = CheckFinishedJob(options, requested, run, code);
  }
  StopHandlerJobDone();
  ClosePluginHost(&host);
  CloseClip(&clip);
  return code;
}

}  // namespace

int RunHost(int argc, const char* const* argv) {
  // Asked before the options are parsed: such a command line bypasses them altogether.
  if (IsWaitingSegmentChild(argc, argv)) return RunWaitingSegmentChild();
  HostOptions options;
  std::string error;
  const std::string program = argc > 0 ? argv[0] : "tr8k";
  if (ParseHostOptions(argc, argv, &options, &error) != ParseOk) {
    std::fprintf(stderr, "tr8k: %s\nTry '%s --help' for more information.\n", error.c_str(), program.c_str());
    return ExitUsage;
  }
  if (options.showHelp) {
    std::fputs(HostUsageText(program, ThisHost()).c_str(), stdout);
    return ExitOk;
  }
  if (options.showVersion) {
    std::printf("%s\n", HostVersionText().c_str());
    return ExitOk;
  }
  // The first command that applies wins, so a report request outranks segments, join and parallel
  // jobs. A job count of 1 or less falls through to RunJob.
  if (options.report) {
    if (const int refused = GuardJobFiles(options)) return refused;
    return RunReport(options);
  }
  if (options.segments) return RunSegmentsCommand(options);
  if (options.join) return RunJoinCommand(options);
  if (options.segmenting.jobs > 1) return RunParallelJobs(options, argc, argv);
  return RunJob(options);
}
