// The ways into a job in segments, as the program's entry calls them. The
// Linux host has them all; the Windows host refuses them with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/job_run.h"

struct Clip;
struct HostOptions;
struct KeyCauseTracker;

// "tr8k segments IN -n K": prints the segments, one a line.
int RunSegmentsCommand(const HostOptions& options);
// "tr8k join PART... -o OUT.avi [--log FILE]".
int RunJoinCommand(const HostOptions& options);
// "tr8k IN --jobs N ...": the segments in child processes, then the join.
int RunParallelJobs(const HostOptions& options, int argc, const char* const* argv);
// A --jobs child started before its segment was chosen: it reads its
// command line from its standard input and runs it.
bool IsWaitingSegmentChild(int argc, const char* const* argv);
int RunWaitingSegmentChild();

// For --segment I/K: narrows the job to its segment, and a segment after
// the first to a few frames before it besides, on which the codec's rate
// control warms up as it would have in the whole job. The plan's entries in
// that window, shifted to it, and the segment's first frame become the
// host's marks (the plug-in then forces exactly those frames, as the whole
// job would, and a key frame where the segment starts); options, marks and
// window are changed to match, options->segmenting.warmUp says how many
// frames come before the segment. Returns 0, or the exit code with *error.
int PrepareSegmentJob(HostOptions* options, Clip* clip, std::vector<uint32_t>* marks, FrameWindow* window,
                      std::string* error);
// After the segment's job: its part, its log and the key frames' causes
// without the warm-up frames, and the window narrowed to the segment alone.
// Nothing to do when there was no warm-up. False with *error.
bool DropWarmUpFrames(const HostOptions& options, FrameWindow* window, KeyCauseTracker* causes, std::string* error);
