// The AVI reader that the report and the tests read files with, on any
// bytes: it must neither crash nor believe a size or count that the file's
// length does not back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/avi_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  AviContents contents;
  std::string error;
  const bool read = ReadAviStream(file, "fuzz.avi", &contents, &error);
  std::fclose(file);
  if (!read) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // Every sample takes at least an 8-byte index entry in the file, and its
  // data lies inside the file.
  if (contents.samples.size() > size / 8 || contents.format.size() > size) __builtin_trap();
  for (const AviSample& sample : contents.samples)
    if (sample.offset < 0 || (uint64_t)sample.offset + sample.size > size) __builtin_trap();
  CountKeyFrames(contents);
  return 0;
}
