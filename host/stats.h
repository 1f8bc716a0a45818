// The figures of a finished job: what the AVI holds, how it compares with
// the request, why each key frame was made, and how long it took; as the
// end summary and as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "host/key_causes.h"

struct FrameStat {
  uint32_t size = 0;
  bool key = false;
  KeyCause cause = KeyCause::None;
  uint32_t rejectedSize = 0;  // the delta a forced key frame replaced
  bool forced = false;
  double worstBlock = -1;  // mean |dY| of the worst 8x8 block; negative: not measured
};

struct JobStats {
  std::string output;
  std::string codec;  // FourCC text
  int32_t width = 0, height = 0;
  uint32_t rate = 0, scale = 0;
  int32_t requestedFrames = 0;  // frames the clip had
  uint64_t fileBytes = 0;       // the AVI on disk
  uint64_t videoBytes = 0;      // the video samples alone
  double requestKbps = 0;       // 0: not known
  double encodeSeconds = 0;     // wall time of the job
  bool causesSeen = false;      // false: every key frame after the first is of unknown cause
  double psnr = -1;             // luma, over the compared frames; negative: not measured
  std::vector<FrameStat> frames;
};

// Sizes and key flags from the AVI, causes from the tracker's frames where
// they agree with the file (an empty list: nobody watched).
JobStats MakeJobStats(const AviContents& contents, const std::vector<FrameCause>& causes);

double DurationSeconds(const JobStats& stats);
// Achieved rate of the video samples in kbit/s, 1 kbit = 1024 bits.
double AchievedKbps(const JobStats& stats);
size_t KeyFrameCount(const JobStats& stats);

// Lines for the end of a job, each starting "tr8k: ". The first is the one
// scripts read: "tr8k: wrote N of M frames, K key frames, CODE WxH, to OUT".
std::string FormatSummary(const JobStats& stats);
// A warning when forced key frames took the rate past 1.5 times the
// request, else empty.
std::string RateWarning(const JobStats& stats);

std::string FormatStatsJson(const JobStats& stats);

// Writes text to path whole; false with *error.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);
