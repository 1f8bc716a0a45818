// The records exchanged with the host: its request for one output job, the
// plug-in table it reads, and the opaque configuration block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

extern "C" {

typedef void* (*GetFrameCallback)(int32_t frame);
typedef int32_t (*CheckAbortCallback)(void);
typedef int32_t (*ReportProgressCallback)(int32_t frame, int32_t frameCount);
typedef int32_t (*GetFrameMarkCallback)(int32_t frame);

// The host's layout: 32-bit words and pointers on the host's own target.
struct OutputRequest {
  int32_t flags;               // not read
  int32_t width;
  int32_t height;
  int32_t rate;
  int32_t scale;
  int32_t frameCount;
  int32_t notRead24[5];
  const char* savePath;
  GetFrameCallback getFrame;
  void* notRead52;
  CheckAbortCallback checkAbort;
  ReportProgressCallback reportProgress;
  GetFrameMarkCallback getFrameMark;
};

struct OutputPluginTable {
  int32_t flags;
  const char* pluginName;
  const char* saveFilter;
  const char* infoText;
  int32_t (*initEntry)(void);
  int32_t (*exitEntry)(void);
  int32_t (*outputEntry)(OutputRequest* request);
  int32_t (*configEntry)(HWND parent, HINSTANCE instance);
  int32_t (*configGetEntry)(void* data, int32_t size);
  int32_t (*configSetEntry)(void* data, int32_t size);
  int32_t reserved[16];
};

}  // extern "C"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(OutputRequest, savePath) == 44, "host layout");
static_assert(offsetof(OutputRequest, getFrameMark) == 64, "host layout");
static_assert(sizeof(OutputPluginTable) == 104, "host layout");
#endif

const int ConfigBlockSize = 256;
extern unsigned char configBlock[ConfigBlockSize];
