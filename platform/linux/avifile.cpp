// AVIFile for the Linux build, over libavformat's AVI muxer. A file holds one
// video stream; the muxer's header is written at the first sample (or at the
// end, for a file without samples), because the stream's format is only set
// after the stream is created.
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/linux/test_hooks.h"
#include "platform/platform.h"

namespace {

int failNextAviCall = 0;  // see PlatformFailNextAviCall

bool FailsNow(int which) {
  if (failNextAviCall != which) return false;
  failNextAviCall = 0;
  return true;
}

// Header fields that the AVI muxer cannot write as given, put into the
// finished file afterwards: the exact rate and scale (the muxer reduces them
// by their common divisor and replaces very high rates), the frame rectangle
// and the 40-byte format as the caller set it (the muxer computes the image
// size from width, height and depth, which is wrong for padded rows).
struct AviHeaderFields {
  DWORD scale;
  DWORD rate;
  DWORD quality;  // the muxer writes -1, "unknown", whatever was asked
  RECT frame;
  const BITMAPINFOHEADER* format;  // null leaves the muxer's format alone
};

// Offsets inside the main header and the stream header chunks' data.
const long kMainMicroSecondsPerFrame = 0;
const long kStreamScale = 20;
const long kStreamRate = 24;
const long kStreamQuality = 40;
const long kStreamFrame = 48;
const DWORD kStreamHeaderSize = 56;
const DWORD kMainHeaderSize = 56;

DWORD ReadLe32(const unsigned char* bytes) {
  return (DWORD)bytes[0] | (DWORD)bytes[1] << 8 | (DWORD)bytes[2] << 16 | (DWORD)bytes[3] << 24;
}

void WriteLe32(unsigned char* bytes, DWORD value) {
  for (int i = 0; i < 4; i++) bytes[i] = (unsigned char)(value >> (8 * i));
}

void WriteLe16(unsigned char* bytes, WORD value) {
  bytes[0] = (unsigned char)value;
  bytes[1] = (unsigned char)(value >> 8);
}

struct Chunk {
  char id[4];
  DWORD size;
  long data;  // file offset of the chunk's data
};

bool ReadChunk(FILE* file, long at, Chunk& chunk) {
  unsigned char head[8];
  if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) return false;
  std::memcpy(chunk.id, head, 4);
  chunk.size = ReadLe32(head + 4);
  chunk.data = at + 8;
  return true;
}

bool IsList(const Chunk& chunk, FILE* file, const char* type) {
  char listType[4];
  if (std::memcmp(chunk.id, "LIST", 4) != 0 || chunk.size < 4) return false;
  if (std::fseek(file, chunk.data, SEEK_SET) != 0 || std::fread(listType, 1, 4, file) != 4) return false;
  return std::memcmp(listType, type, 4) == 0;
}

// Finds the first chunk (or list, when listType is set) with the id in the
// list whose data runs from begin to end.
bool FindChunk(FILE* file, long begin, long end, const char* id, const char* listType, Chunk& found) {
  for (long at = begin; at + 8 <= end;) {
    Chunk chunk;
    if (!ReadChunk(file, at, chunk)) return false;
    bool match = listType ? IsList(chunk, file, listType) : std::memcmp(chunk.id, id, 4) == 0;
    if (match) {
      found = chunk;
      return true;
    }
    at = chunk.data + (long)chunk.size + (long)(chunk.size & 1);
  }
  return false;
}

// Reads size bytes at offset, lets change edit them, writes them back if changed.
template <typename Change>
bool Rewrite(FILE* file, long offset, size_t size, Change change) {
  unsigned char before[64], after[64];
  if (size > sizeof before) return false;
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(before, 1, size, file) != size) return false;
  std::memcpy(after, before, size);
  change(after);
  if (std::memcmp(before, after, size) == 0) return true;
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(after, 1, size, file) == size;
}

// Rewrites the fields of the first stream of a finished AVI file where they
// differ. Returns false when the file is not an AVI it can find them in.
bool PatchAviHeader(const char* path, const AviHeaderFields& fields) {
  FILE* file = std::fopen(path, "r+b");
  if (file == nullptr) return false;
  bool done = false;
  Chunk riff, headers, mainHeader, streamList, streamHeader, streamFormat;
  char riffType[4];
  if (ReadChunk(file, 0, riff) && std::memcmp(riff.id, "RIFF", 4) == 0 && std::fread(riffType, 1, 4, file) == 4 &&
      std::memcmp(riffType, "AVI ", 4) == 0 &&
      FindChunk(file, riff.data + 4, riff.data + (long)riff.size, nullptr, "hdrl", headers) &&
      FindChunk(file, headers.data + 4, headers.data + (long)headers.size, "avih", nullptr, mainHeader) &&
      mainHeader.size >= kMainHeaderSize &&
      FindChunk(file, headers.data + 4, headers.data + (long)headers.size, nullptr, "strl", streamList) &&
      FindChunk(file, streamList.data + 4, streamList.data + (long)streamList.size, "strh", nullptr, streamHeader) &&
      streamHeader.size >= kStreamHeaderSize &&
      FindChunk(file, streamList.data + 4, streamList.data + (long)streamList.size, "strf", nullptr, streamFormat) &&
      streamFormat.size >= sizeof(BITMAPINFOHEADER)) {
    done = Rewrite(file, streamHeader.data, kStreamHeaderSize, [&](unsigned char* header) {
      WriteLe32(header + kStreamScale, fields.scale);
      WriteLe32(header + kStreamRate, fields.rate);
      WriteLe32(header + kStreamQuality, fields.quality);
      // The stream header keeps the rectangle in 16-bit fields.
      WriteLe16(header + kStreamFrame + 0, (WORD)fields.frame.left);
      WriteLe16(header + kStreamFrame + 2, (WORD)fields.frame.top);
      WriteLe16(header + kStreamFrame + 4, (WORD)fields.frame.right);
      WriteLe16(header + kStreamFrame + 6, (WORD)fields.frame.bottom);
    });
    done = done && Rewrite(file, mainHeader.data, 4, [&](unsigned char* header) {
      unsigned long long microSeconds = 1000000ull * fields.scale / fields.rate;
      WriteLe32(header + kMainMicroSecondsPerFrame, (DWORD)microSeconds);
    });
    if (done && fields.format != nullptr) {
      done = Rewrite(file, streamFormat.data, sizeof(BITMAPINFOHEADER), [&](unsigned char* format) {
        // The size field stays the muxer's: it counts the extra bytes it wrote.
        DWORD writtenSize = ReadLe32(format);
        std::memcpy(format, fields.format, sizeof(BITMAPINFOHEADER));
        WriteLe32(format, writtenSize);
      });
    }
  }
  if (std::fclose(file) != 0) done = false;
  return done;
}

}  // namespace

struct IAVIStream;

struct IAVIFile {
  ULONG references;
  std::string path;
  AVFormatContext* muxer;
  IAVIStream* stream;
};

struct IAVIStream {
  ULONG references;
  IAVIFile* file;
  AVStream* muxerStream;
  AVISTREAMINFOA info;
  BITMAPINFOHEADER format;
  bool formatSet;
  bool headerWritten;
  bool failed;
  LONG nextSample;
  AVRational muxerTimeBase;
};

namespace {

// The muxer turns rates above this many frames per second into 600/1.
const int64_t kMuxerFastestRate = 1000;

AVRational MuxerTimeBase(DWORD scale, DWORD rate) {
  int64_t divisor = av_gcd(scale, rate);
  int64_t reducedScale = scale / divisor;
  int64_t reducedRate = rate / divisor;
  if (reducedRate > kMuxerFastestRate * reducedScale || reducedScale > INT32_MAX || reducedRate > INT32_MAX) {
    // One tick per sample keeps the sample numbering exact; the real rate goes
    // into the header once the muxer is done with it.
    return AVRational{1, 1};
  }
  return AVRational{(int)reducedScale, (int)reducedRate};
}

bool WriteHeader(IAVIStream* stream) {
  if (stream->headerWritten) return !stream->failed;
  stream->headerWritten = true;
  AVCodecParameters* codec = stream->muxerStream->codecpar;
  const BITMAPINFOHEADER& format = stream->format;
  codec->codec_type = AVMEDIA_TYPE_VIDEO;
  DWORD fourCC = stream->formatSet ? format.biCompression : stream->info.fccHandler;
  if (fourCC == 0) fourCC = stream->info.fccHandler;
  codec->codec_tag = fourCC;
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  codec->codec_id = av_codec_get_id(tables, fourCC);
  if (stream->formatSet) {
    codec->width = format.biWidth;
    codec->height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    codec->bits_per_coded_sample = format.biBitCount;
  } else {
    codec->width = stream->info.rcFrame.right - stream->info.rcFrame.left;
    codec->height = stream->info.rcFrame.bottom - stream->info.rcFrame.top;
    codec->bits_per_coded_sample = 24;
  }
  stream->muxerStream->time_base = stream->muxerTimeBase;

  AVFormatContext* muxer = stream->file->muxer;
  if (avformat_write_header(muxer, nullptr) < 0 || muxer->pb->error != 0) {
    stream->failed = true;
    return false;
  }
  return true;
}

void FinishFile(IAVIFile* file) {
  AVFormatContext* muxer = file->muxer;
  IAVIStream* stream = file->stream;
  bool complete = false;
  if (stream != nullptr && WriteHeader(stream)) {
    complete = av_write_trailer(muxer) == 0 && muxer->pb->error == 0;
  }
  avio_closep(&muxer->pb);
  avformat_free_context(muxer);
  if (complete) {
    AviHeaderFields fields{};
    fields.scale = stream->info.dwScale;
    fields.rate = stream->info.dwRate;
    fields.quality = stream->info.dwQuality;
    fields.frame = stream->info.rcFrame;
    fields.format = stream->formatSet ? &stream->format : nullptr;
    PatchAviHeader(file->path.c_str(), fields);
  }
  delete stream;
  delete file;
}

ULONG ReleaseFileReference(IAVIFile* file) {
  ULONG left = --file->references;
  if (left == 0) FinishFile(file);
  return left;
}

}  // namespace

void PlatformFailNextAviCall(int which) { failNextAviCall = which; }

void AVIFileInit(void) {}

void AVIFileExit(void) {}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, LPCLSID) {
  if (file == nullptr) return AVIERR_BADPARAM;
  *file = nullptr;
  if (path == nullptr || path[0] == '\0') return AVIERR_FILEOPEN;
  // Only new files are made here: the plug-in never reads or edits an AVI.
  if ((mode & OF_CREATE) == 0 || (mode & (OF_WRITE | OF_READWRITE)) == 0) return AVIERR_UNSUPPORTED;

  AVFormatContext* muxer = nullptr;
  if (avformat_alloc_output_context2(&muxer, av_guess_format("avi", nullptr, nullptr), nullptr, path) < 0) {
    return AVIERR_MEMORY;
  }
  // No encoder name or version in the file: the same samples give the same file.
  muxer->flags |= AVFMT_FLAG_BITEXACT;
  if (avio_open(&muxer->pb, path, AVIO_FLAG_WRITE) < 0) {
    avformat_free_context(muxer);
    return AVIERR_FILEOPEN;
  }
  *file = new IAVIFile{1, path, muxer, nullptr};
  return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info) {
  if (stream == nullptr) return AVIERR_BADPARAM;
  *stream = nullptr;
  if (file == nullptr || info == nullptr) return AVIERR_BADPARAM;
  if (file->stream != nullptr || info->fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
  if (info->dwScale == 0 || info->dwRate == 0) return AVIERR_BADPARAM;
  if (FailsNow(1)) return AVIERR_MEMORY;

  AVStream* muxerStream = avformat_new_stream(file->muxer, nullptr);
  if (muxerStream == nullptr) return AVIERR_MEMORY;
  IAVIStream* created = new IAVIStream{};
  created->references = 1;
  created->file = file;
  created->muxerStream = muxerStream;
  created->info = *info;
  created->info.szName[sizeof created->info.szName - 1] = '\0';
  created->muxerTimeBase = MuxerTimeBase(info->dwScale, info->dwRate);
  if (created->info.szName[0] != '\0') av_dict_set(&muxerStream->metadata, "title", created->info.szName, 0);
  // The stream keeps its file alive, so either may be released first.
  file->references++;
  file->stream = created;
  *stream = created;
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize) {
  if (stream == nullptr || format == nullptr || formatSize < (LONG)sizeof(BITMAPINFOHEADER)) return AVIERR_BADPARAM;
  // The format is fixed once samples have been written.
  if (position != 0 || stream->headerWritten) return AVIERR_UNSUPPORTED;
  if (FailsNow(2)) return AVIERR_MEMORY;
  std::memcpy(&stream->format, format, sizeof(BITMAPINFOHEADER));
  stream->formatSet = true;
  AVCodecParameters* codec = stream->muxerStream->codecpar;
  av_freep(&codec->extradata);
  codec->extradata_size = 0;
  LONG extraSize = formatSize - (LONG)sizeof(BITMAPINFOHEADER);
  if (extraSize > 0) {
    codec->extradata = (uint8_t*)av_mallocz((size_t)extraSize + AV_INPUT_BUFFER_PADDING_SIZE);
    if (codec->extradata == nullptr) return AVIERR_MEMORY;
    std::memcpy(codec->extradata, (const BYTE*)format + sizeof(BITMAPINFOHEADER), (size_t)extraSize);
    codec->extradata_size = extraSize;
  }
  return AVIERR_OK;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) {
  if (samplesWritten != nullptr) *samplesWritten = 0;
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (stream == nullptr || samples < 1 || bufferSize < 0 || (buffer == nullptr && bufferSize > 0)) {
    return AVIERR_BADPARAM;
  }
  // -1 appends; a position past the end leaves empty samples in between; an
  // AVI being written cannot take a sample before its end.
  if (start == -1) start = stream->nextSample;
  if (start < stream->nextSample) return AVIERR_UNSUPPORTED;
  if (stream->failed || !WriteHeader(stream)) return AVIERR_FILEWRITE;

  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return AVIERR_MEMORY;
  packet->data = (uint8_t*)buffer;
  packet->size = bufferSize;
  packet->stream_index = stream->muxerStream->index;
  packet->pts = packet->dts = av_rescale_q(start, stream->muxerTimeBase, stream->muxerStream->time_base);
  packet->duration = 1;
  if (flags & AVIIF_KEYFRAME) packet->flags |= AV_PKT_FLAG_KEY;
  AVFormatContext* muxer = stream->file->muxer;
  int result = av_write_frame(muxer, packet);
  av_packet_free(&packet);
  // Each sample goes to the disk at once, so a full disk shows at this write
  // and not some frames later.
  if (result >= 0) avio_flush(muxer->pb);
  if (result < 0 || muxer->pb->error != 0) {
    stream->failed = true;
    return AVIERR_FILEWRITE;
  }
  stream->nextSample = start + 1;
  if (samplesWritten != nullptr) *samplesWritten = samples;
  if (bytesWritten != nullptr) *bytesWritten = bufferSize;
  return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
  if (stream == nullptr) return 0;
  ULONG left = --stream->references;
  if (left == 0) ReleaseFileReference(stream->file);
  return left;
}

ULONG AVIFileRelease(PAVIFILE file) {
  if (file == nullptr) return 0;
  return ReleaseFileReference(file);
}
