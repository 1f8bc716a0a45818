// The Windows host runs one job in one process: the plug-in module it loads
// keeps its job state module-wide, and this host has no way yet to start
// copies of itself for segments. It says so instead of running a part.
#include "host/host_main.h"
#include "host/options.h"
#include "host/segment_commands.h"

namespace {

int Refuse(const char* what) {
  return FailWith(ExitUsage, std::string(what) + " is not available in the Windows host; run it with the Linux host");
}

}  // namespace

int RunSegmentsCommand(const HostOptions&) { return Refuse("'tr8k segments'"); }
int RunJoinCommand(const HostOptions&) { return Refuse("'tr8k join'"); }
int RunParallelJobs(const HostOptions&, int, const char* const*) { return Refuse("--jobs above 1"); }
bool IsWaitingSegmentChild(int, const char* const*) { return false; }
int RunWaitingSegmentChild() { return ExitUsage; }
int PrepareSegmentJob(HostOptions*, Clip*, std::vector<uint32_t>*, FrameWindow*, std::string* error) {
  *error = "--segment is not available in the Windows host; run it with the Linux host";
  return ExitUsage;
}
bool DropWarmUpFrames(const HostOptions&, FrameWindow*, KeyCauseTracker*, std::string*) { return true; }
