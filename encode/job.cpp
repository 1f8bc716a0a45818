// One output job, from the host's call to the closed AVI file.
#include "encode/job.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encode/dib_layout.h"
#include "keylist/key_frame_plan.h"
#include "keylist/list_file.h"

WriterState writerState;
JobContext jobContext;

namespace {

// Requests the job can carry out without overflowing a size or a rate-control
// figure; anything else fails before a buffer is sized from it.
bool IsSupportedJob(const OutputRequest* request, const EncoderSettings* settings) {
  if (request->width <= 0 || request->height <= 0 || request->rate <= 0 || request->scale <= 0) return false;
  if (request->frameCount < 0 || settings->codecIndex >= CodecCount) return false;
  const uint64_t imageBytes = (uint64_t)DibRowBytes(request->width) * (uint64_t)request->height;
  if ((uint64_t)request->width * 3u + 3u > 0x7FFFFFFFu || imageBytes > 0x7FFFFFFFu) return false;
  RateControlFigures figures;
  return ComputeRateControl(settings->bitrate, settings->keyInterval, (uint32_t)request->rate,
                            (uint32_t)request->scale, (uint32_t)imageBytes, &figures) != 0;
}

BITMAPINFOHEADER* CreateSourceFormat(const OutputRequest* request) {
  BITMAPINFOHEADER* format = (BITMAPINFOHEADER*)std::malloc(sizeof(BITMAPINFOHEADER));
  if (format != nullptr) *format = DibFormat(request->width, request->height);
  return format;
}

void FillStreamInfoTemplate(AVISTREAMINFOA* info, const OutputRequest* request, const char* savePath) {
  std::memset(info, 0, sizeof(*info));
  info->fccType = streamtypeVIDEO;
  info->dwScale = (DWORD)request->scale;
  info->dwRate = (DWORD)request->rate;
  info->dwLength = (DWORD)request->frameCount;
  info->rcFrame.right = request->width;
  info->rcFrame.bottom = request->height;
  std::strncpy(info->szName, savePath, sizeof(info->szName) - 1);
}

void FreeSourceFormat() {
  std::free(jobContext.frameFormat);
  jobContext.frameFormat = nullptr;
}

// Releases the plan and writes the log; the writer is closed by the caller.
void FinishPlanAndLog(bool hasPlan) {
  if (hasPlan) {
    GlobalUnlock(jobContext.planHandle);
    GlobalFree(jobContext.planHandle);
    jobContext.planHandle = nullptr;
    jobContext.planCursor = nullptr;
  }
  if (encoderSettings.createLog != 0) {
    if (jobContext.logHandle != nullptr) GlobalUnlock(jobContext.logHandle);
    WriteKeyFrameLog();
    if (jobContext.logHandle != nullptr) GlobalFree(jobContext.logHandle);
    jobContext.logHandle = nullptr;
    jobContext.logCursor = nullptr;
    jobContext.logEnd = nullptr;
  }
}

}  // namespace

extern "C" int32_t PluginOutput(OutputRequest* request) {
  // Without these the job could not run a single frame; refuse before the
  // save path is touched.
  if (request == nullptr || request->getFrame == nullptr || request->checkAbort == nullptr ||
      request->reportProgress == nullptr)
    return 0;
  const char* savePath = request->savePath != nullptr ? request->savePath : "";
  if (savePath[0] != '\0') {
    // Create or empty the file first, so a failed job leaves no stale movie.
    FILE* file = std::fopen(savePath, "wb");
    if (file != nullptr) std::fclose(file);
  }
  if (!IsSupportedJob(request, &encoderSettings)) return 0;

  jobContext.request = request;
  const DWORD fourCC = CodecTable[encoderSettings.codecIndex].fourCC;
  jobContext.frameFormat = CreateSourceFormat(request);
  if (jobContext.frameFormat == nullptr) return 0;
  FillStreamInfoTemplate(&jobContext.streamInfoTemplate, request, savePath);
  InitWriter(&writerState, &jobContext.streamInfoTemplate, jobContext.frameFormat, fourCC);

  if (!OpenWriter(savePath, &writerState, &encoderSettings, fourCC)) {
    std::free(writerState.sourceFormat);
    std::free(writerState.streamFormat);
    writerState.sourceFormat = nullptr;
    writerState.streamFormat = nullptr;
    FreeSourceFormat();
    return 0;
  }

  const bool hasPlan = encoderSettings.keyInfoSource >= 1 && encoderSettings.keyInfoSource <= 3;
  if (hasPlan) {
    if (!BuildKeyFramePlan()) {
      CloseWriter(&writerState);
      FreeSourceFormat();
      return 0;
    }
    jobContext.planCursor = (uint32_t*)GlobalLock(jobContext.planHandle);
    jobContext.planCountdown = (int32_t)*jobContext.planCursor;
  }
  if (encoderSettings.createLog != 0) {
    jobContext.logCursor = nullptr;
    jobContext.logEnd = nullptr;
    if (AllocKeyFrameLog()) {
      jobContext.logCursor = (uint32_t*)GlobalLock(jobContext.logHandle);
      if (jobContext.logCursor != nullptr) {
        *jobContext.logCursor = ListTerminator;
        jobContext.logEnd = jobContext.logCursor + jobContext.streamInfoTemplate.dwLength + 1;
      }
    }
  }

  int32_t result = 1;
  for (int32_t i = 0; i < request->frameCount; ++i) {
    if (request->checkAbort() != 0) break;
    request->reportProgress(i, request->frameCount);
    const void* frame = request->getFrame(i);
    // Without pixels there is nothing to encode; a job that lost frames must
    // not be reported as a success.
    if (frame == nullptr) {
      result = 0;
      break;
    }
    jobContext.currentFrame = i;
    // A codec that fails a frame leaves nothing worth writing; the job ends
    // as after a failed write, with what came before it kept.
    if (!EncodeFrame(&writerState, frame, jobContext.frameFormat, encoderSettings.yDifference,
                     encoderSettings.pixelCount)) {
      result = 0;
      break;
    }
    const DWORD flags = writerState.lastKeyFlag != 0 ? AVIIF_KEYFRAME : 0;
    if (AVIStreamWrite(writerState.aviStream, i, 1, writerState.compressedData, (LONG)writerState.lastSize, flags,
                       nullptr, nullptr) != 0) {
      result = 0;
      break;
    }
    Sleep(0);
  }

  FinishPlanAndLog(hasPlan);
  CloseWriter(&writerState);
  FreeSourceFormat();
  return result;
}
