// What the host learns of a clip before cutting it into segments, read on
// several threads at once, each with its own copy of the clip: how much
// work each stretch of frames is likely to take to encode, so that the
// segments take about as long as each other, and the hard cuts near the
// points where the clip may be cut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/clip.h"
#include "host/options.h"

// Frames [i * step, (i + 1) * step) weigh work[i] (the last stretch may be
// shorter); no work figures means every frame weighs the same. change[i] is
// how much the picture changes from frame to frame there (mean luma
// difference on a sparse grid, 0..255).
struct WorkProfile {
  int32_t step = 0;
  std::vector<double> work;
  std::vector<double> change;
};

// A clip that hardly changes from frame to frame (most of its stretches
// change by less than half a luma step): a key frame of it weighs as much as
// tens of its deltas, so that one added where it is cut weighs much in its
// file.
bool IsStillClip(const WorkProfile& profile);

// A frame's detail: the mean luma step between neighbouring pixels on a
// sparse grid (0..510).
double FrameDetail(const uint8_t* dib, int32_t width, int32_t height);

// The work of encoding a frame of a stretch, in units of a flat frame's,
// from the stretch's mean detail and motion residual: a share that any frame
// costs (colour conversion, the check's decode and compare), a share that
// grows with the detail the motion search does not find again (up to the
// detail of a busy scene), and the residual itself (up to a scene whose
// pixels all change in place).
double StretchWork(double detail, double residual);

// The spacing of the sparse grid the look samples a frame on, in pixels
// both ways.
int32_t LookGridStep(int32_t width, int32_t height);
// The DIB rows (ascending) that FrameDetail, MotionBlocks and the change
// measure read of a frame of this size; GridRows those of the grid alone.
std::vector<int32_t> WorkRows(int32_t width, int32_t height);
std::vector<int32_t> GridRows(int32_t width, int32_t height);

// What is left of a picture's change from the frame before once its blocks
// are matched again there, moved by a pixel or two: the mean luma
// difference per sample (0..255). A picture that scrolls or pans leaves
// little, one whose pixels change in place (a game of life, a cut) much; the
// encoder's deltas, and the time they take, follow it. MotionBlocks takes
// the pixels it compares from a frame; both frames are the same size.
std::vector<uint8_t> MotionBlocks(const uint8_t* dib, int32_t width, int32_t height);
double MotionResidual(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now);

// Samples about `samples` stretches spread over the clip, each by the mean
// work of its first few frames and the mean motion residual between them
// (in the same units as detail: a picture that changes in place costs as
// much more as its change). A compressed source
// is decoded from its start to reach a frame, so it gets no profile (every
// frame weighs the same). False with *error when a frame cannot be read.
bool EstimateClipWork(const HostOptions& options, const Clip& clip, int32_t samples, WorkProfile* profile,
                      std::string* error);

// Runs task(i, clip) for every i below count on up to `threads` threads,
// each reading its own copy of the clip (opened from options, as clip was).
// False with the first failing task's *error.
bool RunOnClipCopies(const HostOptions& options, const Clip& clip, int32_t count, int threads,
                     const std::function<bool(int32_t, Clip*, std::string*)>& task, std::string* error);

// Threads for a look at a clip: as many as the machine has cores, up to 8.
int LookThreads();
