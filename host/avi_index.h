// Reads back the AVI a job wrote: the video stream's header and format, and
// every sample's place, size and key flag from the file's index.
#pragma once

#include <cstdint>
#include <cstdio>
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
  // The rest of the stream header, as the file holds it.
  uint32_t type = 0, flags = 0, start = 0, length = 0, quality = 0, sampleSize = 0;
  int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  std::string name;             // the stream name chunk, up to its first NUL
  std::vector<uint8_t> format;  // the stream format chunk
  std::vector<AviSample> samples;
  // Where the headers lie, for putting them back after the file is remuxed:
  // the main header, the video stream's header and format (data offsets).
  std::vector<uint8_t> mainHeader, streamHeader;
  int64_t mainHeaderAt = -1, streamHeaderAt = -1, formatAt = -1;
};

// Reads the first video stream. The large-file (OpenDML) index is used when
// the file has one, else the classic idx1 index. False with *error when the
// file is not an AVI this reader understands, or when its sizes, counts or
// index entries point outside the file: nothing is sized from a number the
// file's length has not vouched for, so a crafted file costs at most a few
// times its own size in memory.
bool ReadAviContents(const std::string& path, AviContents* contents, std::string* error);
// The same for an open file, read from its start; name is for messages.
bool ReadAviStream(FILE* file, const std::string& name, AviContents* contents, std::string* error);

size_t CountKeyFrames(const AviContents& contents);

std::string FourCCText(uint32_t fourCC);
