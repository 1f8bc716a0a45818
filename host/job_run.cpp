#include "host/job_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_system.h"
#include "host/marks.h"
#include "host/options.h"
#include "platform/platform.h"

namespace {

// The callbacks reach the running job through this; one job at a time.
struct CallbackState {
  Clip* clip;
  const std::vector<uint32_t>* marks;
  ProgressDisplay* progress;
  JobRun* run;
  int32_t firstFrame;
};
CallbackState current;

// The pixels stay as they are until the plug-in asks for another frame; it
// is done with them by then (frames read ahead go to other buffers).
extern "C" void* HostGetFrame(int32_t frame) {
  std::string error;
  const uint8_t* pixels = ReadClipFrame(current.clip, current.firstFrame + frame, &error);
  if (pixels == nullptr) {
    current.run->frameFailed = true;
    current.run->frameError = error;
  }
  return (void*)pixels;
}

extern "C" int32_t HostCheckAbort(void) { return StopSignal() != 0 ? 1 : 0; }

extern "C" int32_t HostReportProgress(int32_t frame, int32_t frameCount) {
  if (current.progress != nullptr) ShowProgress(current.progress, frame, frameCount);
  return 1;
}

extern "C" int32_t HostGetFrameMark(int32_t frame) {
  return current.marks != nullptr && frame >= 0 && IsMarked(*current.marks, (uint32_t)frame) ? 1 : 0;
}

}  // namespace

void InstallInterruptHandler() { InstallStopHandler(); }

JobRun RunOutputJob(OutputPluginTable* table, Clip* clip, const std::vector<uint32_t>* marks,
                    const std::string& output, ProgressDisplay* progress, const FrameWindow& window) {
  JobRun run;
  current = CallbackState{clip, marks, progress, &run, window.first};
  OutputRequest request;
  std::memset(&request, 0, sizeof request);
  request.width = clip->width;
  request.height = clip->height;
  request.rate = clip->rate;
  request.scale = clip->scale;
  request.frameCount = window.count < 0 ? clip->frameCount - window.first : window.count;
  request.savePath = output.c_str();
  request.getFrame = HostGetFrame;
  request.checkAbort = HostCheckAbort;
  request.reportProgress = HostReportProgress;
  request.getFrameMark = HostGetFrameMark;
  run.result = table->outputEntry(&request);
  run.stopSignal = StopSignal();
  run.interrupted = run.stopSignal != 0;
  current = CallbackState{nullptr, nullptr, nullptr, nullptr, 0};
  return run;
}

std::string StopSignalName(int signal) {
  // The numbers are the same on every system the host runs on.
  switch (signal) {
    case 1:
      return "SIGHUP";
    case 2:
      return "Ctrl-C";
    case 15:
      return "SIGTERM";
  }
  return "signal " + std::to_string(signal);
}
