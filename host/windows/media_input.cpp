#include "host/media_input.h"

MediaInput* OpenMediaInput(const std::string& path, MediaInfo*, std::string* error) {
  *error = "'" + path + "' is neither a YUV4MPEG2 stream nor raw bgr24 frames (--size WxH); this build "
           "reads only those";
  return nullptr;
}

bool ReadMediaFrame(MediaInput*, int32_t, uint8_t*, std::string* error) {
  *error = "no media library in this build";
  return false;
}

void CloseMediaInput(MediaInput*) {}
