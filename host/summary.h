// What the host says and writes once a job has ended: the summary on
// standard output, a warning when forced key frames blew the rate, the
// --stats JSON and the --svg picture.
#pragma once

#include <string>

#include "host/clip.h"
#include "host/key_causes.h"
#include "host/options.h"
#include "host/stats.h"

// Reads the job's AVI back into *stats (with the causes the tracker saw,
// null where nobody watched), and, when --stats or --svg asks for them,
// decodes it again to compare every frame with the clip (a second read of
// the source). ExitOk, or an exit code with *error.
int CollectJobStats(const HostOptions& options, const std::string& avi, Clip* clip, const KeyCauseTracker* tracker,
                    JobStats* stats, std::string* error);

// The request as the plug-in took it: what the codec was told, else
// --bitrate, else 0 (not known).
double RequestedKbps(const HostOptions& options, const KeyCauseTracker* tracker);

// Prints the summary and the warning, and writes --stats and --svg.
// ExitOk, or ExitInput when a file cannot be written (said on stderr).
int FinishJob(const HostOptions& options, const JobStats& stats);
