#include "host/media_input.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

MediaInput* OpenMediaInput(const std::string& path, MediaInfo*, std::string* error) {
  *error = "'" + path + "' is neither a YUV4MPEG2 stream nor raw bgr24 frames (--size WxH); this build "
           "reads only those";
  return nullptr;
}

void KeepStoredFrames(MediaInput*, MediaInfo*) {}

bool ReadMediaFrame(MediaInput*, int32_t, uint8_t*, YuvPicture*, bool*, std::string* error) {
  *error = "no media library in this build";
  return false;
}

void CloseMediaInput(MediaInput*) {}

void PrepareStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
