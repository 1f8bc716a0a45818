#include "host/audio_mux.h"

// tr8k.exe reads no compressed media, so it has no sound to keep.
bool MuxAudio(const std::string&, const std::string&, const AudioOptions&, std::string* summary, std::string*) {
  *summary = "none: tr8k.exe writes video only";
  return true;
}
