// One output job played through the plug-in's table: the request, the
// callbacks that serve frames, marks, progress and Ctrl-C.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/clip.h"
#include "host/progress.h"
#include "plugin/host_records.h"

struct JobRun {
  int32_t result = 0;        // what outputEntry returned
  bool interrupted = false;  // a stop from outside asked the job to stop
  int stopSignal = 0;        // which: SIGINT, SIGTERM or SIGHUP
  bool frameFailed = false;  // getFrame could not read a frame
  std::string frameError;
};

// The frames of the clip that a job covers; a segment of a longer job starts
// further in. A count of -1 runs to the clip's end.
struct FrameWindow {
  int32_t first = 0;
  int32_t count = -1;
};

// First Ctrl-C, SIGTERM or SIGHUP: the job is asked to stop at the next
// frame. Second: ignored while the job finishes. Third: the program ends.
void InstallInterruptHandler();

JobRun RunOutputJob(OutputPluginTable* table, Clip* clip, const std::vector<uint32_t>* marks,
                    const std::string& output, ProgressDisplay* progress,
                    const FrameWindow& window = FrameWindow());


// "Ctrl-C" for 2, "SIGTERM" for 15, "SIGHUP" for 1: what stopped the job.
std::string StopSignalName(int signal);
