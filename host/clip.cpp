#include "host/clip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encode/dib_layout.h"
#include "host/host_system.h"
#include "host/media_input.h"
#include "host/pixels.h"
#include "host/sample_clip.h"

namespace {

const size_t MaxHeaderLine = 4096;

// One line up to its line feed; false at the end of the file or when the line
// is longer than any header this host expects.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') return true;
    if (line->size() >= MaxHeaderLine) return false;
    line->push_back((char)c);
  }
  return false;
}

bool HasY4mSignature(FILE* file) {
  char start[10] = {0};
  const size_t got = std::fread(start, 1, 9, file);
  std::rewind(file);
  return got == 9 && std::memcmp(start, "YUV4MPEG2", 9) == 0;
}

bool OpenY4m(Clip* clip, std::string* error) {
  std::string line;
  if (!ReadLine(clip->file, &line)) {
    *error = "the YUV4MPEG2 header line is missing its end or is too long";
    return false;
  }
  if (!ParseY4mHeader(line, &clip->y4m, error)) return false;
  clip->width = clip->y4m.width;
  clip->height = clip->y4m.height;
  clip->rate = clip->y4m.rateNumerator;
  clip->scale = clip->y4m.rateDenominator;
  // The header alone decides the size of every buffer the job makes, so a
  // geometry the file cannot hold one frame of is refused before any of them
  // exists: a few bytes of header must not cost gigabytes.
  const uint64_t frameBytes = Y4mFrameBytes(clip->y4m);
  const int64_t size = FileSize(clip->file), start = TellFile(clip->file);
  const uint64_t left = size >= start && start >= 0 ? (uint64_t)(size - start) : 0;
  if (frameBytes > left) {
    *error = "a frame of " + std::to_string(clip->width) + "x" + std::to_string(clip->height) + " takes " +
             std::to_string(frameBytes) + " bytes, more than the " + std::to_string(left) +
             " left in the file after its header";
    return false;
  }
  if (!IndexY4mFrames(clip->file, frameBytes, &clip->frameOffsets, error)) return false;
  if (clip->frameOffsets.size() > 0x7FFFFFFF) {
    *error = "more frames than a job can take";
    return false;
  }
  clip->frameCount = (int32_t)clip->frameOffsets.size();
  // The stream header names no matrix; BT.601 is what such clips mean.
  clip->planes.matrix = YuvMatrix::Bt601;
  clip->planes.range = clip->y4m.fullRange ? YuvRange::Full : YuvRange::Limited;
  if (clip->y4m.interlacing != 'p' && clip->y4m.interlacing != '?')
    std::fprintf(stderr, "tr8k: warning: %s is interlaced (%s); its frames are encoded as they are, fields "
                 "woven together (--deinterlace makes them progressive)\n", clip->name.c_str(),
                 clip->y4m.interlacing == 't' ? "top field first" :
                 clip->y4m.interlacing == 'b' ? "bottom field first" : "mixed fields");
  return true;
}

bool OpenRaw(const HostOptions& options, Clip* clip, std::string* error) {
  clip->width = options.rawWidth;
  clip->height = options.rawHeight;
  clip->rawFrameBytes = 3 * (int64_t)clip->width * clip->height;
  const int64_t size = FileSize(clip->file);
  if (size < 0) {
    *error = "cannot tell the size of the raw input";
    return false;
  }
  if (size % clip->rawFrameBytes != 0)
    std::fprintf(stderr, "tr8k: warning: %s ends in a partial frame (%lld bytes), which is left out\n",
                 clip->name.c_str(), (long long)(size % clip->rawFrameBytes));
  if (size / clip->rawFrameBytes > 0x7FFFFFFF) {
    *error = "more frames than a job can take";
    return false;
  }
  clip->frameCount = (int32_t)(size / clip->rawFrameBytes);
  return true;
}

// One frame as stored in the file.
bool ReadStored(Clip* clip, int64_t offset, size_t bytes, std::vector<uint8_t>* stored, std::string* error) {
  stored->resize(bytes);
  if (!SeekFile(clip->file, offset) || std::fread(stored->data(), 1, bytes, clip->file) != bytes) {
    *error = "cannot read a frame of " + clip->name;
    return false;
  }
  return true;
}

// A ring frame's DIB starts on a 64-byte boundary inside its buffer, so that
// a whole row can be written around the caches (see YuvToDibStreamed).
const size_t DibAlignment = 64;
size_t DibOffset(const std::vector<uint8_t>& buffer) {
  return (DibAlignment - (uintptr_t)buffer.data() % DibAlignment) % DibAlignment;
}
uint8_t* AlignedDib(std::vector<uint8_t>& buffer) { return buffer.data() + DibOffset(buffer); }
const uint8_t* AlignedDib(const std::vector<uint8_t>& buffer) { return buffer.data() + DibOffset(buffer); }

// Frame index of a YUV4MPEG2 or raw file into a frame of the ring, on the
// ring's thread: what it reads of the clip does not change once frames are
// read (the matrix and range of clip->planes included).
bool ReadFileFrame(void* source, int32_t index, RingFrame* into, std::string* error) {
  Clip* clip = static_cast<Clip*>(source);
  into->dib.resize((size_t)DibRowBytes(clip->width) * (size_t)clip->height + DibAlignment - 1);
  into->havePlanes = false;
  if (clip->kind == ClipKind::Raw) {
    if (!ReadStored(clip, index * clip->rawFrameBytes, (size_t)clip->rawFrameBytes, &into->stored, error))
      return false;
    TopDownBgrToDib(into->stored.data(), clip->width, clip->height, AlignedDib(into->dib));
    return true;
  }
  if (!ReadStored(clip, clip->frameOffsets[(size_t)index], (size_t)Y4mFrameBytes(clip->y4m), &into->stored, error))
    return false;
  into->planes = PackedYuvPicture(into->stored.data(), clip->width, clip->height, clip->y4m.chromaShiftX,
                                  clip->y4m.chromaShiftY);
  into->planes.matrix = clip->planes.matrix;
  into->planes.range = clip->planes.range;
  into->havePlanes = true;
  // Read ahead, the frame is the encoding thread's to read next.
  if (clip->readAhead)
    YuvToDibStreamed(into->planes, AlignedDib(into->dib));
  else
    YuvToDib(into->planes, AlignedDib(into->dib));
  return true;
}

// The planes of a frame from the ring shown through clip->planes, whose
// matrix and range the ring's thread reads and which therefore stay.
void ShowPlanes(const YuvPicture& from, YuvPicture* shown) {
  for (int i = 0; i < 3; ++i) {
    shown->planes[i] = from.planes[i];
    shown->strides[i] = from.strides[i];
  }
  shown->width = from.width;
  shown->height = from.height;
  shown->shiftX = from.shiftX;
  shown->shiftY = from.shiftY;
}

// Standard input into an anonymous temporary file that goes when it is closed.
FILE* SpoolStandardInput(std::string* error) {
  PrepareStandardInput();
  FILE* spool = std::tmpfile();
  if (spool == nullptr) {
    *error = std::string("cannot make a temporary file for standard input: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> buffer(1 << 20);
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    if (std::fwrite(buffer.data(), 1, got, spool) != got) {
      *error = std::string("cannot keep standard input in a temporary file: ") + std::strerror(errno);
      std::fclose(spool);
      return nullptr;
    }
  }
  if (std::ferror(stdin) || std::fflush(spool) != 0) {
    *error = "cannot read standard input";
    std::fclose(spool);
    return nullptr;
  }
  std::rewind(spool);
  return spool;
}

// --input-matrix and --input-range over what the clip says of itself.
void ApplyColourOptions(const HostOptions& options, Clip* clip) {
  if (options.inputMatrix < 0 && options.inputRange < 0) return;
  if (clip->kind == ClipKind::Raw) {
    std::fprintf(stderr, "tr8k: note: %s is RGB; --input-matrix and --input-range do not apply\n",
                 clip->name.c_str());
    return;
  }
  if (options.inputMatrix >= 0) clip->planes.matrix = (YuvMatrix)options.inputMatrix;
  if (options.inputRange >= 0) clip->planes.range = options.inputRange ? YuvRange::Full : YuvRange::Limited;
  if (clip->media != nullptr) SetMediaColours(clip->media, clip->planes.matrix, clip->planes.range);
}

// What the host does with a variable frame rate and with fields, said once.
void ReportMediaTiming(const HostOptions& options, Clip* clip, MediaInfo* info) {
  if (info->storedFrames > 0 && options.rateNumerator.set) {
    KeepStoredFrames(clip->media, info);
    std::fprintf(stderr, "tr8k: note: %s has a variable frame rate; --rate takes its %d frames as they are\n",
                 clip->name.c_str(), info->frameCount);
  } else if (info->storedFrames > 0) {
    std::fprintf(stderr, "tr8k: note: %s has a variable frame rate: its %d frames are placed by their time "
                 "stamps at %d/%d fps (%d repeated, %d dropped), keeping its %.2f s\n", clip->name.c_str(),
                 info->storedFrames, info->rate, info->scale, info->repeatedFrames, info->droppedFrames,
                 info->seconds);
  }
  if (info->interlaced && !options.deinterlace)
    std::fprintf(stderr, "tr8k: warning: %s is interlaced; its frames are encoded as they are, fields woven "
                 "together (--deinterlace makes them progressive)\n", clip->name.c_str());
}

}  // namespace

bool IndexY4mFrames(FILE* file, uint64_t frameBytes, std::vector<int64_t>* offsets, std::string* error) {
  offsets->clear();
  const int64_t size = FileSize(file);
  std::string line;
  for (;;) {
    const int64_t start = TellFile(file);
    if (start < 0 || start >= size) return true;
    if (!ReadLine(file, &line)) {
      std::fprintf(stderr, "tr8k: warning: the clip ends inside a frame header; the rest is left out\n");
      return true;
    }
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
      *error = "frame " + std::to_string(offsets->size()) + " does not start with a FRAME header";
      return false;
    }
    const int64_t pixels = TellFile(file);
    if ((uint64_t)(size - pixels) < frameBytes) {
      std::fprintf(stderr, "tr8k: warning: frame %zu is cut short; it is left out\n", offsets->size());
      return true;
    }
    offsets->push_back(pixels);
    if (!SeekFile(file, pixels + (int64_t)frameBytes)) return true;
  }
}

bool OpenClip(const HostOptions& options, Clip* clip, std::string* error) {
  *clip = Clip();
  if (options.sample) {
    clip->kind = ClipKind::Sample;
    clip->name = "the built-in sample";
    clip->width = SampleWidth;
    clip->height = SampleHeight;
    clip->rate = SampleRate;
    clip->scale = 1;
    clip->frameCount = SampleFrameCount;
  } else {
    clip->name = options.input;
    clip->fromStandardInput = options.input == "-";
    if (clip->fromStandardInput) {
      clip->name = "standard input";
      clip->file = SpoolStandardInput(error);
      if (clip->file == nullptr) return false;
    } else {
      clip->file = std::fopen(options.input.c_str(), "rb");
      if (clip->file == nullptr) {
        *error = "cannot open '" + options.input + "': " + std::strerror(errno);
        return false;
      }
    }
    bool opened;
    if (options.rawWidth > 0) {
      clip->kind = ClipKind::Raw;
      opened = OpenRaw(options, clip, error);
    } else if (HasY4mSignature(clip->file) && !(options.deinterlace && !clip->fromStandardInput)) {
      // Deinterlacing needs the media library's filters, which read the file
      // themselves; the clip is the same clip either way.
      clip->kind = ClipKind::Y4m;
      opened = OpenY4m(clip, error);
      if (opened && options.deinterlace) {
        *error = "--deinterlace reads a file, not standard input";
        opened = false;
      }
    } else if (clip->fromStandardInput) {
      *error = "standard input is not a YUV4MPEG2 stream (for raw bgr24 frames give --size and --rate)";
      opened = false;
    } else {
      std::fclose(clip->file);
      clip->file = nullptr;
      clip->kind = ClipKind::Media;
      MediaInfo info;
      clip->media = OpenMediaInput(options.input, options.deinterlace, &info, error);
      opened = clip->media != nullptr;
      if (opened) ReportMediaTiming(options, clip, &info);
      clip->width = info.width;
      clip->height = info.height;
      clip->rate = info.rate;
      clip->scale = info.scale;
      clip->frameCount = info.frameCount;
      clip->sourceKeyFrames = info.keyFrames;
      clip->planes.matrix = info.matrix;
      clip->planes.range = info.range;
    }
    if (!opened) {
      CloseClip(clip);
      return false;
    }
    ApplyColourOptions(options, clip);
  }
  clip->readAhead = options.segmenting.index == 0 || options.segmenting.readAhead;
  if (options.segmenting.index != 0) clip->ringSlots = 2;
  if (options.rateNumerator.set) {
    clip->rate = options.rateNumerator.value;
    clip->scale = options.rateDenominator.value;
  }
  if (clip->rate <= 0 || clip->scale <= 0) {
    CloseClip(clip);
    *error = "the clip gives no frame rate; give one with --rate N/D";
    return false;
  }
  if (options.frameLimit.set && options.frameLimit.value < clip->frameCount)
    clip->frameCount = options.frameLimit.value;
  const uint64_t dibBytes = (uint64_t)DibRowBytes(clip->width) * (uint64_t)clip->height;
  if (dibBytes > 0x7FFFFFFF) {
    CloseClip(clip);
    *error = "frames of " + std::to_string(clip->width) + "x" + std::to_string(clip->height) + " are too large";
    return false;
  }
  // Files are read into the ring's own frames.
  if (clip->kind == ClipKind::Sample || clip->kind == ClipKind::Media) clip->frame.assign((size_t)dibBytes, 0);
  return true;
}

const uint8_t* ReadClipFrame(Clip* clip, int32_t index, std::string* error) {
  if (index < 0 || index >= clip->frameCount) {
    *error = "frame " + std::to_string(index) + " is outside the clip";
    return nullptr;
  }
  clip->frameIndex = -1;
  clip->havePlanes = false;
  switch (clip->kind) {
    case ClipKind::Sample:
      RenderSampleFrame(index, clip->frame.data());
      break;
    case ClipKind::Raw:
    case ClipKind::Y4m: {
      if (clip->ring == nullptr)
        clip->ring = StartFrameRing(ReadFileFrame, clip, clip->frameCount, clip->readAhead, clip->ringSlots);
      const RingFrame* frame = TakeRingFrame(clip->ring, index, error);
      if (frame == nullptr) return nullptr;
      if (frame->havePlanes) ShowPlanes(frame->planes, &clip->planes);
      clip->havePlanes = frame->havePlanes;
      clip->frameIndex = index;
      return AlignedDib(frame->dib);
    }
    case ClipKind::Media:
      if (!ReadMediaFrame(clip->media, index, clip->frame.data(), &clip->planes, &clip->havePlanes, error))
        return nullptr;
      break;
  }
  clip->frameIndex = index;
  return clip->frame.data();
}

namespace {

// Row stretches closer than this in the file are read in one call: a
// system call costs about what copying this many bytes does. Every 11th row
// of a 720p frame (what the look reads) then comes in three calls, one a
// plane, where one call a plane and stretch took twice as long; the rows of
// a 4K frame are far enough apart to be read alone.
const int64_t ReadTogetherGap = 16384;

// One stretch of DIB rows first..last (a stretch the file stores together,
// bottom-up), as the file's rows top..bottom; a YUV4MPEG2 stretch starts on
// a chroma row, so that it is a picture of its own whose rows share chroma
// rows as the frame's do.
struct RowStretch {
  int32_t first, top, bottom;
};

RowStretch StretchOf(const Clip& clip, int32_t first, int32_t last) {
  RowStretch stretch{first, clip.height - 1 - last, clip.height - 1 - first};
  if (clip.kind == ClipKind::Y4m) stretch.top &= ~((1 << clip.y4m.chromaShiftY) - 1);
  return stretch;
}

// The planes' bytes for stored rows top..bottom: {offset in the plane, bytes}
// of luma (or of the packed rows) and of each chroma plane.
struct PlaneSpan {
  int64_t luma, lumaBytes, chroma, chromaBytes;
};

PlaneSpan SpanOf(const Clip& clip, int32_t top, int32_t bottom) {
  const int64_t width = clip.width;
  if (clip.kind == ClipKind::Raw) return PlaneSpan{top * 3 * width, (bottom - top + 1) * 3 * width, 0, 0};
  const int shiftX = clip.y4m.chromaShiftX, shiftY = clip.y4m.chromaShiftY;
  const int64_t chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
  const int64_t chromaTop = top >> shiftY, chromaRows = (bottom >> shiftY) - chromaTop + 1;
  return PlaneSpan{top * width, (bottom - top + 1) * width, chromaTop * chromaWidth, chromaRows * chromaWidth};
}

// Stored rows top..bottom of frame index into clip->rowsStored: the luma (or
// packed) rows, then each chroma plane's.
bool ReadStoredRows(Clip* clip, int32_t index, int32_t top, int32_t bottom, std::string* error) {
  const PlaneSpan span = SpanOf(*clip, top, bottom);
  clip->rowsStored.resize((size_t)(span.lumaBytes + 2 * span.chromaBytes));
  uint8_t* into = clip->rowsStored.data();
  bool read;
  if (clip->kind == ClipKind::Raw) {
    read = ReadFileAt(clip->file, index * clip->rawFrameBytes + span.luma, into, (size_t)span.lumaBytes);
  } else {
    const int64_t start = clip->frameOffsets[(size_t)index], lumaPlane = (int64_t)clip->width * clip->height;
    const int64_t chromaPlane = SpanOf(*clip, 0, clip->height - 1).chromaBytes;
    read = ReadFileAt(clip->file, start + span.luma, into, (size_t)span.lumaBytes) &&
           ReadFileAt(clip->file, start + lumaPlane + span.chroma, into + span.lumaBytes, (size_t)span.chromaBytes) &&
           ReadFileAt(clip->file, start + lumaPlane + chromaPlane + span.chroma, into + span.lumaBytes + span.chromaBytes,
                      (size_t)span.chromaBytes);
  }
  if (!read) *error = "cannot read a frame of " + clip->name;
  return read;
}

// A stretch's rows, from stored rows top..bottom that hold them, into the
// DIB, converted as a whole frame's would be.
void ConvertStretch(const Clip& clip, const RowStretch& stretch, int32_t top, int32_t bottom, uint8_t* dib) {
  const PlaneSpan held = SpanOf(clip, top, bottom), wanted = SpanOf(clip, stretch.top, stretch.bottom);
  const uint8_t* stored = clip.rowsStored.data();
  const int32_t rows = stretch.bottom - stretch.top + 1;
  const size_t rowBytes = DibRowBytes(clip.width);
  if (clip.kind == ClipKind::Raw) {
    TopDownBgrToDib(stored + (wanted.luma - held.luma), clip.width, rows, dib + (size_t)stretch.first * rowBytes);
    return;
  }
  YuvPicture picture;
  picture.planes[0] = stored + (wanted.luma - held.luma);
  picture.planes[1] = stored + held.lumaBytes + (wanted.chroma - held.chroma);
  picture.planes[2] = picture.planes[1] + held.chromaBytes;
  picture.strides[0] = clip.width;
  picture.strides[1] = picture.strides[2] =
      (ptrdiff_t)((clip.width + (1 << clip.y4m.chromaShiftX) - 1) >> clip.y4m.chromaShiftX);
  picture.width = clip.width;
  picture.height = rows;
  picture.shiftX = clip.y4m.chromaShiftX;
  picture.shiftY = clip.y4m.chromaShiftY;
  picture.matrix = clip.planes.matrix;
  picture.range = clip.planes.range;
  YuvToDib(picture, dib + (size_t)(clip.height - 1 - stretch.bottom) * rowBytes);
}

}  // namespace

void WillReadClipFrames(const Clip* clip, int32_t first, int32_t count) {
  first = std::max(first, 0);
  count = std::min(count, clip->frameCount - first);
  if (count <= 0 || clip->file == nullptr) return;
  if (clip->kind == ClipKind::Raw) {
    WillReadFile(clip->file, first * clip->rawFrameBytes, count * clip->rawFrameBytes);
  } else if (clip->kind == ClipKind::Y4m) {
    const int64_t start = clip->frameOffsets[(size_t)first];
    WillReadFile(clip->file, start, clip->frameOffsets[(size_t)(first + count - 1)] + (int64_t)Y4mFrameBytes(clip->y4m) - start);
  }
}

const uint8_t* ReadClipRows(Clip* clip, int32_t index, const std::vector<int32_t>& rows, std::string* error) {
  if (clip->kind != ClipKind::Raw && clip->kind != ClipKind::Y4m) return ReadClipFrame(clip, index, error);
  if (index < 0 || index >= clip->frameCount) {
    *error = "frame " + std::to_string(index) + " is outside the clip";
    return nullptr;
  }
  // The ring's thread would read the file beside these reads.
  StopFrameRing(clip->ring);
  clip->ring = nullptr;
  clip->frameIndex = -1;
  clip->havePlanes = false;
  clip->frame.resize((size_t)DibRowBytes(clip->width) * (size_t)clip->height);
  // The stretches of consecutive rows, the file's topmost first.
  std::vector<RowStretch> stretches;
  for (size_t i = 0; i < rows.size();) {
    size_t end = i + 1;
    while (end < rows.size() && rows[end] == rows[end - 1] + 1) end++;
    const int32_t first = std::max(rows[i], 0), last = std::min(rows[end - 1], clip->height - 1);
    if (first <= last) stretches.push_back(StretchOf(*clip, first, last));
    i = end;
  }
  std::sort(stretches.begin(), stretches.end(), [](const RowStretch& a, const RowStretch& b) { return a.top < b.top; });
  // Stretches near each other are read together, then converted one by one.
  const int64_t storedRow = (clip->kind == ClipKind::Raw ? 3 : 1) * (int64_t)clip->width;
  for (size_t i = 0; i < stretches.size();) {
    size_t end = i + 1;
    int32_t bottom = stretches[i].bottom;
    while (end < stretches.size() && (int64_t)(stretches[end].top - bottom - 1) * storedRow <= ReadTogetherGap) {
      bottom = std::max(bottom, stretches[end].bottom);
      end++;
    }
    if (!ReadStoredRows(clip, index, stretches[i].top, bottom, error)) return nullptr;
    for (size_t k = i; k < end; k++) ConvertStretch(*clip, stretches[k], stretches[i].top, bottom, clip->frame.data());
    i = end;
  }
  return clip->frame.data();
}

void CloseClip(Clip* clip) {
  // The ring's thread reads the file: it stops first.
  StopFrameRing(clip->ring);
  clip->ring = nullptr;
  if (clip->file != nullptr) std::fclose(clip->file);
  clip->file = nullptr;
  if (clip->media != nullptr) CloseMediaInput(clip->media);
  clip->media = nullptr;
}
