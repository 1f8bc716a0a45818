/*
 * Plays the host for one output job: RunJob fills a request from the clip, points it at the
 * callbacks here and calls the plug-in's output entry. The callbacks get no context argument, so
 * they find the clip, the run and the request through file-level pointers, which are set only
 * while RunJob runs. Jobs therefore cannot overlap.
 */
#include "tests/support/job_runner.h"

#include <unistd.h>

#include <cstdlib>

#include "encode/dib_layout.h"
#include "plugin/entry.h"
#include "tests/support/scratch_folder.h"

namespace {

const TestClip* activeClip = nullptr;
JobRun* activeRun = nullptr;
OutputRequest* activeRequest = nullptr;
// Holds the pixels behind the pointer GetFrame returned last; the next painted frame replaces
// them.
std::vector<unsigned char> currentFrame;

void* GetFrame(int32_t frame) {
  activeRun->fetched.push_back(frame);
  if (activeClip->frameCountOnceStarted >= 0) activeRequest->frameCount = activeClip->frameCountOnceStarted;
  if (frame == activeClip->nullFrameAt) return nullptr;
  currentFrame = PaintFrame(*activeClip, frame);
  return currentFrame.data();
}

int32_t CheckAbort() {
  // Counts the frames asked for so far: with abortBefore 3, the answer turns nonzero once three
  // have been fetched.
  int32_t next = (int32_t)activeRun->fetched.size();
  activeRun->abortChecks += 1;
  return activeClip->abortBefore >= 0 && next >= activeClip->abortBefore;
}

int32_t ReportProgress(int32_t frame, int32_t total) {
  activeRun->progress.emplace_back(frame, total);
  return 1;
}

int32_t GetFrameMark(int32_t frame) {
  activeRun->markQueries.push_back(frame);
  for (int mark : activeClip->marks)
    if (mark == frame) return 1;
  return 0;
}

}  // namespace

std::vector<unsigned char> PaintFrame(const TestClip& clip, int frame) {
  const int rowBytes = (int)DibRowBytes(clip.width);
  std::vector<unsigned char> dib((size_t)rowBytes * clip.height, 0);
  if (clip.paint) {
    clip.paint(frame, dib.data(), rowBytes);
    return dib;
  }
  // Frame 1 at x 0 equals frame 0 at x 1, and values wrap at 256.
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x)
      for (int c = 0; c < 3; ++c)
        dib[(size_t)y * rowBytes + x * 3 + c] = (unsigned char)((x + frame) * 8 + y * 3 + c * 50);
  return dib;
}

JobRun RunJob(const TestClip& clip, const std::string& savePath) {
  JobRun run;
  activeClip = &clip;
  activeRun = &run;
  OutputRequest request{};
  request.width = clip.width;
  request.height = clip.height;
  request.rate = clip.rate;
  request.scale = clip.scale;
  request.frameCount = clip.frameCount;
  request.savePath = savePath.c_str();
  request.getFrame = GetFrame;
  request.checkAbort = CheckAbort;
  request.reportProgress = ReportProgress;
  request.getFrameMark = GetFrameMark;
  // Runs after the defaults are filled in, so it can replace any field, callbacks included.
  if (clip.editRequest) clip.editRequest(&request);
  activeRequest = &request;
  run.result = GetOutputPluginTable()->outputEntry(&request);
  activeClip = nullptr;
  activeRun = nullptr;
  activeRequest = nullptr;
  return run;
}

std::string TempPath(const std::string& name) { return ScratchFolder() + name; }
