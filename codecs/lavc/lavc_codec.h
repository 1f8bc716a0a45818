// One open instance of the libavcodec MS-MPEG4 codec and the operations the
// driver procedure dispatches to. Results are ICERR_* codes (or the sizes the
// Video Compression Manager expects); the operations know nothing of messages.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/lavc/dib_picture.h"
#include "codecs/lavc/quantiser_model.h"
#include "codecs/lavc/rate_control.h"
#include "platform/platform.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

enum LavcVariant {
  LavcMsMpeg4V1,  // "MPG4": libavcodec decodes it but has no encoder
  LavcMsMpeg4V2,  // "MP42"
  LavcMsMpeg4V3,  // "MP43", "DIV3", "DIV4"
};

// The state block, 32 bytes; its fields at 8..23 are the ones hosts patch.
struct LavcState {
  uint32_t tag;        // LavcStateTag: a block from another driver is refused
  uint32_t size;       // sizeof(LavcState)
  double bitrate;      // kbit/s (1 kbit = 1024 bits); 0: none
  uint32_t compress;   // 0..100 bias towards smaller frames
  int32_t keyInterval; // seconds; kept for hosts that read it back
  uint32_t reserved[2];
};
static_assert(sizeof(LavcState) == 32, "the state block is 32 bytes");
const uint32_t LavcStateTag = mmioFOURCC('T', '8', 'L', 'V');

struct LavcEncoder {
  AVCodecContext* context;
  AVFrame* pictures[2];  // alternate, so one may still be held by the encoder
  int currentPicture;
  AVPacket* packet;
  DibConverter converter;
  int32_t width;
  int32_t height;
  uint32_t capacity;  // largest frame written: the ICM_COMPRESS_GET_SIZE answer
  int64_t nextPts;
  int needIntra;  // the last frame could not be delivered: restart the chain
  QuantiserModel model;
  LavcRateControl rate;
  int begun;
};

struct LavcDecoder {
  AVCodecContext* context;
  AVFrame* picture;
  int havePicture;  // picture holds the latest decoded frame
  AVPacket* packet;
  std::vector<unsigned char> input;  // the packet with libavcodec's zero padding
  RowBands* bands;  // the picture's conversion to rows; null: on the caller's thread
  int32_t width;
  int32_t height;
  int begun;
};

struct LavcCodec {
  DWORD fourCC;  // as opened, upper case
  LavcVariant variant;
  DWORD mode;
  LavcState state;
  DWORD rate;      // time base from the frames information; 30/1 until then
  DWORD scale;
  DWORD dataRate;  // bytes per second from the frames information
  DWORD keyRate;   // frames from one key frame to the next, the same; 0: none
  LavcEncoder encoder;
  LavcDecoder decoder;
};

// FourCC to variant, case-insensitively; 0 for a FourCC this driver lacks.
int LavcVariantForFourCC(DWORD fourCC, LavcVariant* variant);
int LavcHasEncoder(LavcVariant variant);

// 1 when this driver compresses frames of this size for the FourCC, 0 when
// it refuses them (at query and begin time). Every compressed frame must fit
// in the raw frame's size, which is what hosts allocate: MS-MPEG4 codes
// whole 16x16 macroblocks: at the coarsest quantiser a macroblock of the
// worst picture (noise, a one-pixel checkerboard) takes up to about 70 bytes
// of codes plus half a byte per pixel it covers, so pictures too narrow or
// too flat for their macroblocks (a side of 1 or 2, 16x3, 100x3) are
// refused. The largest side is LargestDibSide.
int LavcEncodableSize(int32_t width, int32_t height, DWORD fourCC);

// Null when the type is not video, the FourCC is unknown, or compression is
// asked of a variant without an encoder. error receives the reason.
LavcCodec* LavcOpen(DWORD fccType, DWORD fourCC, DWORD mode, LRESULT* error);
// Ends a compression or decompression left running, then frees the instance.
void LavcClose(LavcCodec* codec);

LRESULT LavcGetInfo(const LavcCodec* codec, ICINFO* info, DWORD size);
LRESULT LavcGetState(const LavcCodec* codec, void* block, DWORD size);
LRESULT LavcSetState(LavcCodec* codec, const void* block, DWORD size);
LRESULT LavcFramesInfo(LavcCodec* codec, const ICCOMPRESSFRAMES* frames, DWORD size);

LRESULT LavcCompressQuery(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT LavcCompressGetFormat(const LavcCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT LavcCompressGetSize(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT LavcCompressBegin(LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT LavcCompress(LavcCodec* codec, ICCOMPRESS* call, DWORD size);
LRESULT LavcCompressEnd(LavcCodec* codec);

LRESULT LavcDecompressQuery(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT LavcDecompressGetFormat(const LavcCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT LavcDecompressBegin(LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT LavcDecompress(LavcCodec* codec, const ICDECOMPRESS* call, DWORD size);
LRESULT LavcDecompressEnd(LavcCodec* codec);

// The one translation of libav error codes into the codec's results.
LRESULT IcErrorFromAv(int error);
