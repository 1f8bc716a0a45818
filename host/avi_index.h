// Reads back the AVI a job wrote: the video stream's header and format, and
// every sample's place, size and key flag from the file's index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AviSample {
  int64_t offset = 0;  // of the sample's data in the file
  uint32_t size = 0;
  bool key = false;
};

struct AviContents {
  uint32_t handler = 0;      // fccHandler of the video stream
  uint32_t compression = 0;  // biCompression of its format
  int32_t width = 0, height = 0;
  uint32_t rate = 0, scale = 0;
  std::vector<uint8_t> format;  // the stream format chunk
  std::vector<AviSample> samples;
};

// Reads the first video stream. The large-file (OpenDML) index is used when
// the file has one, else the classic idx1 index. False with *error when the
// file is not an AVI this reader understands.
bool ReadAviContents(const std::string& path, AviContents* contents, std::string* error);

size_t CountKeyFrames(const AviContents& contents);

std::string FourCCText(uint32_t fourCC);
