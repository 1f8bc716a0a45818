// Where a job is cut into segments that encode on their own: at frames that
// are key frames anyway where there are such frames near the even points,
// else at the even points; and how one segment's job is set up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/clip.h"
#include "host/job_run.h"
#include "host/options.h"
#include "host/segment_commands.h"

enum class SplitReason { Start, Planned, Cut, Periodic, Even, Given };

struct Segment {
  int32_t first = 0;
  int32_t count = 0;
  SplitReason reason = SplitReason::Start;  // why it starts where it does
};

// The hard cuts among frames from..to (both included): frames that differ
// from the one before far more than their neighbours do.
using CutFinder = std::function<bool(int32_t from, int32_t to, std::vector<uint32_t>* cuts, std::string* error)>;

// No segment is shorter than this, unless the whole clip is.
int32_t ShortestSegmentFrames(int32_t rate, int32_t scale);

struct WorkProfile;

// Cuts frameCount frames into at most `wanted` segments of at least
// minFrames each (fewer when the clip is too short). The ideal split points
// share the clip's work evenly (its frames evenly, without a profile). Each
// split point is searched for within a tenth of a mean segment's length,
// and of its work, of its ideal point: a frame of the key-frame plan first,
// then a hard cut, nearest first; else the ideal point itself. False only when the cut
// finder fails.
// With `keysAnyway` (ascending), the clip is cut at those frames alone: each
// ideal point moves to the nearest of them that leaves its segment
// minFrames long, and one with none left beyond that is dropped, so that
// there may be fewer segments, but none adds a key frame.
bool ChooseSegments(int32_t frameCount, int32_t wanted, int32_t minFrames, const std::vector<uint32_t>& plan,
                    const CutFinder& findCuts, std::vector<Segment>* segments, std::string* error,
                    const WorkProfile* work = nullptr, const std::vector<uint32_t>* keysAnyway = nullptr);

// The key frames a whole job places whatever its pictures show: the first
// frame and the plan's, and one wherever `interval` frames have passed since
// the last of those (a job whose check replaces a delta, or that meets a
// scene change, places more, and its later periodic key frames move with
// them). Ascending.
std::vector<uint32_t> PredictedKeyFrames(int32_t frameCount, int32_t interval, const std::vector<uint32_t>& plan);

// Frames a segment's job encodes before the segment itself, for the codec's
// rate control to warm up on.
int32_t WarmUpFrames(const Segment& segment);

// Segments from split points given on the command line.
std::vector<Segment> SegmentsAtPoints(int32_t frameCount, const std::vector<int32_t>& points,
                                      const std::vector<uint32_t>& plan);

// The hard cuts of a clip, judged on small thumbnails of its frames.
bool FindClipCuts(Clip* clip, int32_t from, int32_t to, std::vector<uint32_t>* cuts, std::string* error);

// The key-frame plan the whole job would follow, with the segments it is
// cut into for `wanted` segments (or at the points the options give).
struct SegmentedJob {
  std::vector<uint32_t> plan;
  std::vector<Segment> segments;
};
// Fails (exit code in *code) when the plan cannot be built or the clip read.
bool PlanSegmentedJob(const HostOptions& options, Clip* clip, const std::vector<uint32_t>& marks, int32_t wanted,
                      SegmentedJob* job, int* code, std::string* error);
// The first steps of both the segments command and a job on several
// processes: the clip opened, the host's marks read, the segments planned,
// and the clip closed again with its frame buffers let go, so that nothing
// of a frame's size is held while the parts run. *clip keeps the clip's name,
// geometry, rate and frame count. ExitOk, or the exit code with *error.
int PlanClipSegments(const HostOptions& options, int32_t wanted, Clip* clip, SegmentedJob* job, std::string* error);

const char* SplitReasonName(SplitReason reason);

// The key-frame plan the plug-in builds from these options' sources for a
// job of frameCount frames with these host marks: ascending frame indices.
// False when the plug-in would refuse the plan (and so the job).
bool BuildWholeJobPlan(const HostOptions& options, int32_t frameCount, const std::vector<uint32_t>& marks,
                       std::vector<uint32_t>* plan);
// Writes frames as a key-frame list in the plug-in's own log format.
bool WriteKeyFrameListFile(const std::string& path, const std::vector<uint32_t>& frames);
