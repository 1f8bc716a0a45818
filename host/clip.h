// The clip the host hands the plug-in, frame by frame, as DIBs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/frame_ring.h"
#include "host/host_system.h"
#include "host/options.h"
#include "host/pixels.h"
#include "host/y4m.h"

struct MediaInput;

enum class ClipKind { Sample, Y4m, Raw, Media };

struct Clip {
  ClipKind kind = ClipKind::Sample;
  std::string name;
  int32_t width = 0, height = 0;
  int32_t rate = 0, scale = 0;
  int32_t frameCount = 0;
  std::vector<uint8_t> frame;  // the DIB of the frame read last (the sample, media files, ReadClipRows)
  int32_t frameIndex = -1;     // which frame that is
  // The frame read last as the source stores it, where it is Y'CbCr; the
  // matrix and range it is read with are set when the clip is opened, and
  // stay as they are while frames are read.
  YuvPicture planes;
  bool havePlanes = false;
  bool fromStandardInput = false;

  // Files are read one frame at a time into the few buffers of a ring (a
  // frame or two ahead of the job), so memory stays the same whatever the
  // clip's length. Once frames are read, only the ring's thread uses file.
  FILE* file = nullptr;
  Y4mHeader y4m;
  std::vector<int64_t> frameOffsets;  // where each frame's pixels start (YUV4MPEG2)
  int64_t rawFrameBytes = 0;
  FrameRing* ring = nullptr;  // from the first frame read on, until CloseClip
  // A segment's job runs beside the other segments' jobs, which have the
  // other processors: its frames are read in line, unless its parent saw
  // processors to spare (--read-ahead), and then one frame ahead, so that
  // all of them together hold no more than as many whole jobs.
  bool readAhead = true;
  int ringSlots = 0;
  MediaInput* media = nullptr;
  std::vector<uint32_t> sourceKeyFrames;  // the input's own key frames (media files)
  std::vector<uint8_t> rowsStored;        // what ReadClipRows read of the file
};

// Opens what the options name: the sample, a YUV4MPEG2 file, raw bgr24
// frames (--size) or any other video (where the build can read it); "-" is
// YUV4MPEG2 or raw frames on standard input, which is first copied to a
// temporary file because the job must know its frame count before it
// starts. Applies --rate and --frames. False with *error when the input
// cannot be used.
bool OpenClip(const HostOptions& options, Clip* clip, std::string* error);

// The DIB of frame index, valid until the next call; null with *error when
// the frame cannot be read. Frames asked for in ascending order come
// fastest; any order is served.
const uint8_t* ReadClipFrame(Clip* clip, int32_t index, std::string* error);

// Frame index as ReadClipFrame gives it, but only in the DIB rows listed
// (bottom-up, ascending), for a look that measures a few rows of each
// frame; other rows hold what they held. Valid until the next call. A
// YUV4MPEG2 or raw file is read only where those rows are stored; other
// clips read whole frames. Ends a read-ahead ring of the clip's (the next
// ReadClipFrame starts another). Null with *error when the frame cannot be
// read.
const uint8_t* ReadClipRows(Clip* clip, int32_t index, const std::vector<int32_t>& rows, std::string* error);
// Frames first to first + count - 1 will be read soon, by rows: a file not
// yet in the system's cache is read from the disk in large pieces, not a
// row at a time.
void WillReadClipFrames(const Clip* clip, int32_t first, int32_t count);

void CloseClip(Clip* clip);

// Reads frame offsets of a YUV4MPEG2 file already past its header line.
// Stops quietly at a truncated last frame; false only on a damaged frame header.
bool IndexY4mFrames(FILE* file, uint64_t frameBytes, std::vector<int64_t>* offsets, std::string* error);
