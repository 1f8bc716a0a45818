// The samples of a written AVI as an independent demuxer, ffprobe, sees them;
// the tree's own reading of AVI files is the host's (host/avi_index.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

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
