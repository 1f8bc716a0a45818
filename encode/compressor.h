// The job's compressor: one codec instance in compress mode and the rate
// control that drives it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct Compressor {
  HIC handle;
  uint32_t framesSinceKey;
  unsigned char* previousFrame;
  uint32_t imageBytes;
  uint32_t dataRate;
  BITMAPINFOHEADER outputFormat;
  BITMAPINFOHEADER inputFormat;
  uint32_t keyFrameBudget;
  uint32_t frameBudget;
  uint32_t keyIntervalFrames;
};

struct RateControlFigures {
  uint32_t dataRate;
  uint32_t keyIntervalFrames;
  uint32_t frameBudget;
  uint32_t keyFrameBudget;
};

// 1 with the figures filled, 0 when the settings lie outside what the rate
// control can represent (negative values, scale 0, results beyond 31 bits).
int ComputeRateControl(int32_t bitrate, int32_t keyInterval, uint32_t rate, uint32_t scale, uint32_t imageBytes,
                       RateControlFigures* figures);

// timeBase points at two values: scale, then rate.
int OpenCompressor(Compressor* compressor, const BITMAPINFOHEADER* sourceFormat, DWORD fourCC, int32_t bitrate,
                   int32_t keyInterval, int32_t compress, const DWORD* timeBase);
int SendFramesInfo(Compressor* compressor, const DWORD* timeBase);
int PatchCodecState(HIC handle, int32_t bitrate, int32_t keyInterval, int32_t compress);
int RestartCompressor(Compressor* compressor);
// 0 when the codec answers the compression call with an error: output then
// holds no frame.
int CompressFrame(const void* frame, void* output, Compressor* compressor, int32_t* isKey, uint32_t* size);
int CloseCompressor(Compressor* compressor);
