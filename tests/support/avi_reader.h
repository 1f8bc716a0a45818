// Reads back what a job wrote: the stream header and format bytes from the
// file's own chunks, and the samples as an independent demuxer sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct AviHeaders {
  bool found = false;
  std::string fccType, fccHandler;
  uint32_t scale = 0, rate = 0, length = 0, quality = 0;
  int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  std::vector<unsigned char> format;  // the stream format chunk's bytes
  std::vector<uint32_t> indexFlags;   // per sample, from the file's index
  std::vector<uint32_t> indexSizes;
};

// Walks the RIFF chunks of the file itself.
AviHeaders ReadAviHeaders(const std::string& path);

struct ProbedPacket {
  int size = 0;
  bool key = false;
  std::string hash;
};

struct ProbedStream {
  std::string codecTag;
  int width = 0, height = 0;
  std::string frameRate;  // "rate/scale" as the demuxer reports it
  std::vector<ProbedPacket> packets;
};

// Runs ffprobe on the file; false when it cannot read it.
bool ProbeAvi(const std::string& path, ProbedStream* stream);
