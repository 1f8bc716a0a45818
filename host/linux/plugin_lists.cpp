// The plug-in's own key-frame plan builder and log writer, run outside a
// job so that a job in segments follows the plan the whole job would, and
// its joined log reads as the whole job's. The Linux host links the plug-in,
// so these are the very functions a job calls; the job's module-wide state
// they work through is set up here and put back as it was.
#include <algorithm>
#include <cstring>

#include "encode/job.h"
#include "host/segments.h"
#include "keylist/key_frame_plan.h"
#include "keylist/list_file.h"
#include "platform/platform.h"
#include "plugin/settings.h"

namespace {

const std::vector<uint32_t>* planMarks = nullptr;

extern "C" int32_t PlanFrameMark(int32_t frame) {
  return frame >= 0 && std::binary_search(planMarks->begin(), planMarks->end(), (uint32_t)frame) ? 1 : 0;
}

// Holds the plug-in's settings and job context for the length of a call.
struct SavedModuleState {
  EncoderSettings settings = encoderSettings;
  JobContext context = jobContext;
  ~SavedModuleState() {
    encoderSettings = settings;
    jobContext = context;
  }
};

void CopyPath(char* field, const std::string& path) {
  std::memset(field, 0, 260);
  std::strncpy(field, path.c_str(), 259);
}

}  // namespace

bool BuildWholeJobPlan(const HostOptions& options, int32_t frameCount, const std::vector<uint32_t>& marks,
                       std::vector<uint32_t>* plan) {
  plan->clear();
  // The settings' default source is no plan.
  const int source = options.keyInfoSource.set ? options.keyInfoSource.value : 0;
  if (source == 0) return true;
  SavedModuleState saved;
  encoderSettings.keyInfoSource = (uint8_t)source;
  CopyPath(encoderSettings.listInputPath, options.listPath);
  OutputRequest request;
  std::memset(&request, 0, sizeof request);
  request.frameCount = frameCount;
  request.getFrameMark = PlanFrameMark;
  planMarks = &marks;
  std::memset(&jobContext, 0, sizeof jobContext);
  jobContext.request = &request;
  jobContext.streamInfoTemplate.dwLength = (DWORD)frameCount;
  const int built = BuildKeyFramePlan();
  planMarks = nullptr;
  if (!built) return false;
  const uint32_t* entries = (const uint32_t*)GlobalLock(jobContext.planHandle);
  for (size_t i = 0; entries != nullptr && entries[i] != ListTerminator; i++) plan->push_back(entries[i]);
  GlobalUnlock(jobContext.planHandle);
  GlobalFree(jobContext.planHandle);
  return entries != nullptr;
}

bool WriteKeyFrameListFile(const std::string& path, const std::vector<uint32_t>& frames) {
  SavedModuleState saved;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (frames.size() + 1) * sizeof(uint32_t));
  uint32_t* entries = block != nullptr ? (uint32_t*)GlobalLock(block) : nullptr;
  if (entries == nullptr) {
    if (block != nullptr) GlobalFree(block);
    return false;
  }
  std::copy(frames.begin(), frames.end(), entries);
  entries[frames.size()] = ListTerminator;
  GlobalUnlock(block);
  CopyPath(encoderSettings.logOutputPath, path);
  jobContext.logHandle = block;
  const int written = WriteKeyFrameLog();
  GlobalFree(block);
  return written != 0;
}
