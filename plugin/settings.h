// The module-wide encoder settings and the codec table.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct EncoderSettings {
  uint8_t codecIndex;     // row of CodecTable, 0..4
  int32_t bitrate;        // kbit/s, 1 kbit = 1024 bits
  int32_t keyInterval;    // seconds between the codec's periodic key frames
  uint8_t compress;       // written into the codec's state block
  uint8_t checkEngine;    // 0 none, 1 plain, 2 MMX
  uint8_t yDifference;    // luma difference from which a pixel counts as changed
  uint8_t pixelCount;     // changed pixels from which an 8x8 block is noisy
  uint8_t sceneLevel;     // 0..10, 0 switches scene-change detection off
  uint8_t keyInfoSource;  // 0 none, 1 host marks, 2 list file, 3 both
  uint8_t createLog;      // 1: write the job's key frames to logOutputPath
  char listInputPath[260];
  char logOutputPath[260];
};

extern EncoderSettings encoderSettings;

// Fills every field with its default; paths become empty.
void SetDefaultSettings(EncoderSettings* settings);

struct CodecEntry {
  DWORD fourCC;       // first character in the lowest byte
  const char* label;  // what the dialog shows
};

const int CodecCount = 5;
extern const CodecEntry CodecTable[CodecCount];
