// YUV4MPEG2 stream headers: the geometry, rate and chroma layout of a clip.
#pragma once

#include <cstdint>
#include <string>

struct Y4mHeader {
  int32_t width = 0, height = 0;
  int32_t rateNumerator = 0, rateDenominator = 0;  // 0/0 when the header has no F
  int chromaShiftX = 1, chromaShiftY = 1;           // 4:2:0 unless C444
  std::string chroma = "420jpeg";
  bool fullRange = false;  // XCOLORRANGE=FULL; limited unless said
  char interlacing = 'p';  // I: p progressive, t top field first, b bottom first, m mixed
};

// Parses the stream header line (without its line feed). False, with *error
// saying why, for anything this host cannot turn into 8-bit BGR frames.
bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error);

// Bytes of one frame's three planes.
uint64_t Y4mFrameBytes(const Y4mHeader& header);
