// Synthetic clips, DIB formats and an independent libavcodec decoder for the
// driver's tests. The codec is reached through the Video Compression Manager,
// as the plug-in reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encode/dib_layout.h"
#include "platform/platform.h"

struct AVCodecContext;
struct AVFrame;

// Scroll: a fine random pattern moving up one row a frame (an automaton that
// scrolls); Zoom: the landscape growing about the picture's centre.
enum ClipKind { MovingGradient, Noise, Pan, SceneCuts, Scroll, Zoom };

struct Clip {
  int32_t width;
  int32_t height;
  std::vector<std::vector<unsigned char>> frames;  // DIBs, bottom row first
};

Clip MakeClip(ClipKind kind, int32_t width, int32_t height, int frameCount);
const char* ClipName(ClipKind kind);

BITMAPINFOHEADER StreamFormat(DWORD fourCC, int32_t width, int32_t height);
DWORD FourCC(const char* text);

// Installs the driver once per process.
void InstallDriverOnce();

struct Encoded {
  std::vector<unsigned char> bytes;
  bool key;  // AVIIF_KEYFRAME in the returned flags
  LRESULT result;
};

// A compress-mode codec, begun for one clip size.
struct Compression {
  HIC codec = nullptr;
  BITMAPINFOHEADER input{};
  BITMAPINFOHEADER output{};
  std::vector<unsigned char> buffer;  // reused across calls, as the job does
  Compression(const char* fourCC, int32_t width, int32_t height);
  ~Compression();
  Encoded Compress(const std::vector<unsigned char>& frame, bool keyCall, DWORD requested);
};

// A decompress-mode codec, as the job's decoding of its own frames uses it.
struct Decompression {
  HIC codec = nullptr;
  BITMAPINFOHEADER stream{};
  BITMAPINFOHEADER picture{};
  Decompression(const char* fourCC, int32_t width, int32_t height);
  ~Decompression();
  LRESULT Begin();
  LRESULT Decompress(const void* data, DWORD bytes, bool key, std::vector<unsigned char>* out);
};

// libavcodec decoding of exact packets, beside the driver.
struct IndependentDecoder {
  AVCodecContext* context = nullptr;
  AVFrame* picture = nullptr;
  int32_t width;
  int32_t height;
  IndependentDecoder(const char* fourCC, int32_t width, int32_t height);
  ~IndependentDecoder();
  // 1 with the picture decoded, 0 on error.
  int Decode(const std::vector<unsigned char>& packet);
  bool PictureIsIntra() const;
  std::vector<unsigned char> PictureAsDib() const;
};

// Over the visible pixels only (row padding excluded).
double PsnrOfDibs(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                  int32_t height);
// Mean absolute difference of column x (or row y from the top) over all channels.
double ColumnError(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                   int32_t height, int32_t x);
double RowError(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                int32_t height, int32_t yFromTop);
