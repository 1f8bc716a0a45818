// The plug-in tells a failed job only by its result 0. The host finds the
// reason itself, with the plug-in's own rules: the same list reader, the same
// rate-control function, the same codec query, and the system's word on writes.
#pragma once

#include <string>
#include <vector>

#include "host/clip.h"
#include "host/job_run.h"
#include "host/options.h"
#include "keylist/list_reader.h"
#include "plugin/settings.h"

// The settings the job runs with: the module's defaults, changed by the options.
EncoderSettings JobSettings(const HostOptions& options);

// "'keys.txt' line 4: 7 is not greater than 10", "'keys.txt': no end line ...".
std::string DescribeListFault(const std::string& path, const ListWalk& walk);

// The first refusal of the plug-in that the request and the settings explain,
// or empty when none does. frameCount: the frames the job asked for (a part
// of the clip, for a segment); marks: the host's marks, where it had some.
std::string ExplainRefusedJob(const HostOptions& options, const Clip& clip, int32_t frameCount,
                              const std::vector<uint32_t>* marks);

// Why the file at path did not take the job's bytes: the system's reason, or
// empty when writing to it works now.
std::string ExplainWriteFailure(const std::string& path);

// What is wrong with the key-frame log a job was asked to write, or empty
// when it is there with its end line.
std::string CheckWrittenLog(const std::string& path);

// After a job the plug-in ran to its end or to a stop, and its summary
// (which ended with code): the exit code, with the reason printed when the
// AVI falls short of the request or the log is not whole.
int CheckFinishedJob(const HostOptions& options, int32_t requested, const JobRun& run, int code);
