/*
 * Refuses each request to open compressed media with a null handle and a message giving the
 * reason, so reading has nothing to deliver and the other stream calls do nothing.
 */
#include "host/media_input.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

MediaInput* OpenMediaInput(const std::string& path, bool deinterlace, MediaInfo*, std::string* error) {
  if (deinterlace) {
    *error = "--deinterlace needs the media library's filters, which this build lacks";
    return nullptr;
  }
  *error = "'" + path + "' is neither a YUV4MPEG2 stream nor raw bgr24 frames (--size WxH); this build "
           "reads only those";
  return nullptr;
}

void KeepStoredFrames(MediaInput*, MediaInfo*) {}

void SetMediaColours(MediaInput*, YuvMatrix, YuvRange) {}

bool ReadMediaFrame(MediaInput*, int32_t, uint8_t*, YuvPicture*, bool*, std::string* error) {
  *error = "no media library in this build";
  return false;
}

void CloseMediaInput(MediaInput*) {}

// In text mode the C runtime would turn CR LF pairs into LF and take byte 0x1A as the end of
// input, which would damage raw frames.
void PrepareStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
