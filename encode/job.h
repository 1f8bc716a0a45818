// One output job: the AVI writer's state, the job's own context, and the
// per-frame step.
#pragma once

#include <cstdint>

#include "encode/compressor.h"
#include "platform/platform.h"
#include "plugin/host_records.h"
#include "plugin/settings.h"

struct WriterState {
  PAVIFILE aviFile;
  PAVISTREAM aviStream;
  AVISTREAMINFOA streamInfo;
  BITMAPINFOHEADER* sourceFormat;
  BITMAPINFOHEADER* streamFormat;
  Compressor compressor;
  unsigned char* compressedData;
  unsigned char* decodedFrame;
  int32_t lastKeyFlag;
  uint32_t lastSize;
  uint32_t sceneThreshold;
  HIC decompressor;
};

struct JobContext {
  OutputRequest* request;
  BITMAPINFOHEADER* frameFormat;
  AVISTREAMINFOA streamInfoTemplate;
  int32_t currentFrame;
  HGLOBAL planHandle;
  uint32_t* planCursor;
  int32_t planCountdown;
  HGLOBAL logHandle;
  uint32_t* logCursor;
  uint32_t* logEnd;  // one past the log block's last slot
};

extern WriterState writerState;
extern JobContext jobContext;

const uint32_t ListTerminator = 0xFFFFFFFFu;

int InitWriter(WriterState* writer, const AVISTREAMINFOA* streamInfoTemplate, const BITMAPINFOHEADER* format,
               DWORD fourCC);
int OpenWriter(const char* savePath, WriterState* writer, const EncoderSettings* settings, DWORD fourCC);
int CloseWriter(WriterState* writer);
// 0 when the codec failed to compress the frame: the frame is not to be
// written and the job ends.
int EncodeFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                int pixelCount);
// Decodes the frame in compressedData into decodedFrame.
void DecodeCompressedFrame(WriterState* writer, DWORD flags, const BITMAPINFOHEADER* format);
