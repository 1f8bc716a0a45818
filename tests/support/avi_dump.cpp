// Prints what the host's AVI reader finds in a file's first video stream: the
// stream header, the format, the stream name and one line per sample in index
// order, for the Wine suite's shell checks.
//
//   avi_dump FILE.avi
//
// Header lines are "field value"; sample lines are "sample I SIZE KEY" (KEY 1
// or 0). Exits 1 when the file cannot be read as an AVI with a video stream.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/avi_index.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: avi_dump FILE.avi\n");
    return 2;
  }
  AviContents contents;
  std::string error;
  if (!ReadAviContents(argv[1], &contents, &error)) {
    std::fprintf(stderr, "avi_dump: %s\n", error.c_str());
    return 1;
  }
  if (contents.format.size() < sizeof(BITMAPINFOHEADER)) {
    std::fprintf(stderr, "avi_dump: the video stream has no format\n");
    return 1;
  }
  BITMAPINFOHEADER format;
  std::memcpy(&format, contents.format.data(), sizeof(format));
  std::printf("fccType %s\n", FourCCText(contents.type).c_str());
  std::printf("fccHandler %s\n", FourCCText(contents.handler).c_str());
  std::printf("dwFlags %u\n", contents.flags);
  std::printf("dwScale %u\n", contents.scale);
  std::printf("dwRate %u\n", contents.rate);
  std::printf("dwStart %u\n", contents.start);
  std::printf("dwLength %u\n", contents.length);
  std::printf("dwSampleSize %u\n", contents.sampleSize);
  std::printf("rcFrame %d %d %d %d\n", contents.frameLeft, contents.frameTop, contents.frameRight,
              contents.frameBottom);
  std::printf("strfSize %zu\n", contents.format.size());
  std::printf("biSize %u\n", (unsigned)format.biSize);
  std::printf("biWidth %d\n", (int)format.biWidth);
  std::printf("biHeight %d\n", (int)format.biHeight);
  std::printf("biPlanes %u\n", (unsigned)format.biPlanes);
  std::printf("biBitCount %u\n", (unsigned)format.biBitCount);
  std::printf("biCompression %s\n", FourCCText(format.biCompression).c_str());
  std::printf("biSizeImage %u\n", (unsigned)format.biSizeImage);
  std::printf("strn %s\n", contents.name.c_str());
  for (size_t i = 0; i < contents.samples.size(); ++i)
    std::printf("sample %zu %u %d\n", i, contents.samples[i].size, contents.samples[i].key ? 1 : 0);
  std::printf("indexEntries %zu\n", contents.samples.size());
  return 0;
}
