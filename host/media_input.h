// Clips in any container and codec the system's media libraries read,
// decoded to DIB frames at the clip's own size and frame rate. Builds that
// have no such library refuse every file with a message saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pixels.h"

struct MediaInput;

struct MediaInfo {
  int32_t width = 0, height = 0;
  int32_t rate = 0, scale = 0;
  int32_t frameCount = 0;
  std::vector<uint32_t> keyFrames;  // indices of the frames the source itself stores as key frames
  // What the stream says of its colours; BT.601 limited range when it says nothing.
  YuvMatrix matrix = YuvMatrix::Bt601;
  YuvRange range = YuvRange::Limited;
  // A variable frame rate is placed on the grid of rate/scale by time
  // stamps: frameCount is then the grid's count, storedFrames the file's.
  int32_t storedFrames = 0;
  int32_t repeatedFrames = 0, droppedFrames = 0;  // 0 and 0: the frames are taken as stored
  double seconds = 0;                             // the real duration, where frames were placed
  bool interlaced = false;                        // the stream says its frames hold two fields
};

// Opens the file and counts its video frames; with deinterlace, every
// picture is made progressive (one frame for each frame). Null, with
// *error, when it cannot be read.
MediaInput* OpenMediaInput(const std::string& path, bool deinterlace, MediaInfo* info, std::string* error);
// Reads the pictures with this matrix and range instead of the stream's.
void SetMediaColours(MediaInput* input, YuvMatrix matrix, YuvRange range);
// Takes the frames as stored, one per index, whatever their time stamps
// (for a rate given by hand); info's counts and key frames follow.
void KeepStoredFrames(MediaInput* input, MediaInfo* info);
// Decodes frame index into dib (DibImageBytes of the clip's size). Frames
// come fastest in ascending order. Where the decoded picture is 8-bit
// planar Y'CbCr, *planes shows it (valid until the next call; its matrix
// and range are left as they are) and *havePlanes is set.
bool ReadMediaFrame(MediaInput* input, int32_t index, uint8_t* dib, YuvPicture* planes, bool* havePlanes,
                    std::string* error);
void CloseMediaInput(MediaInput* input);

// Standard input made ready for reading bytes, where the system tells text
// from binary streams.
void PrepareStandardInput();
