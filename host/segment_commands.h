// The ways into a job in segments, as the program's entry calls them. The
// Linux host has them all; the Windows host refuses them with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/job_run.h"

struct Clip;
struct HostOptions;

// "tr8k segments IN -n K": prints the segments, one a line.
int RunSegmentsCommand(const HostOptions& options);
// "tr8k join PART... -o OUT.avi [--log FILE]".
int RunJoinCommand(const HostOptions& options);
// "tr8k IN --jobs N ...": the segments in child processes, then the join.
int RunParallelJobs(const HostOptions& options, int argc, const char* const* argv);

// For --segment I/K: narrows the job to its segment. The plan's entries in
// the segment, shifted to it, become the host's marks (the plug-in then
// forces exactly those frames, as the whole job would); options, marks and
// window are changed to match. Returns 0, or the exit code with *error.
int PrepareSegmentJob(HostOptions* options, Clip* clip, std::vector<uint32_t>* marks, FrameWindow* window,
                      std::string* error);
