// Clips in any container and codec the system's media libraries read,
// decoded to DIB frames at the clip's own size and frame rate. Builds that
// have no such library refuse every file with a message saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MediaInput;

struct MediaInfo {
  int32_t width = 0, height = 0;
  int32_t rate = 0, scale = 0;
  int32_t frameCount = 0;
  std::vector<uint32_t> keyFrames;  // indices of the frames the source itself stores as key frames
};

// Opens the file and counts its video frames. Null, with *error, when it
// cannot be read.
MediaInput* OpenMediaInput(const std::string& path, MediaInfo* info, std::string* error);
// Decodes frame index into dib (DibImageBytes of the clip's size). Frames
// come fastest in ascending order.
bool ReadMediaFrame(MediaInput* input, int32_t index, uint8_t* dib, std::string* error);
void CloseMediaInput(MediaInput* input);
