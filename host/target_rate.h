// --target-bitrate: the job run again with other --bitrate settings until
// its file meets a rate. The plug-in's rate control and the codec's answer
// to it are not linear (forced key frames can even make a lower request give
// a larger file), so the search only assumes that the achieved rate moves
// roughly as a power of the request, and checks every step.
#pragma once

#include <cstdint>
#include <vector>

#include "host/clip.h"
#include "host/options.h"
#include "host/plugin_host.h"

constexpr int TargetPassLimit = 4;
constexpr double TargetTolerance = 0.05;

struct RatePass {
  int32_t bitrate = 0;   // the --bitrate given
  double achieved = 0;   // kbit/s of the file
};

// The --bitrate for the next pass, from those so far: the target itself
// first; then a secant step on log rate against log request, kept inside a
// bracket once one is known and within 8x of the pass it starts from. 0
// when nothing is left worth a pass: the step lands on a setting already
// tried, or the rate stayed put over a doubling of the request.
int32_t NextTargetBitrate(int32_t target, const std::vector<RatePass>& passes);

// Whether a rate is within the tolerance of the target.
bool MeetsTarget(double achieved, int32_t target);

// The pass to keep: the one nearest the target (in ratio); of passes as
// near as each other, the one with the smaller request.
size_t ChooseTargetPass(int32_t target, const std::vector<RatePass>& passes);

// Runs the passes with the host open, keeps the chosen pass's AVI (and log)
// at the paths asked for, and finishes as a single job does. An exit code.
int RunTargetBitrateJob(const HostOptions& options, PluginHost* host, Clip* clip, const std::vector<uint32_t>* marks);
