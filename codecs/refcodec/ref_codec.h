// One open instance of the reference codec and what it does for the Video
// Compression Manager's requests. The functions take the records that come
// with each request, already cast; they know nothing of message numbers,
// which stay in the driver's dispatch.
#pragma once

#include <cstdint>

#include "codecs/refcodec/ref_frame.h"
#include "platform/platform.h"

// The state block the codec hands out and takes back: 32 bytes,
// little-endian.
//   0..3   'T','8','R','S'
//   4..7   layout version (1)
//   8..15  bitrate in kbit/s, an IEEE-754 double (kept, not used for coding)
//   16..19 compress 1..100: higher lets the quantiser go finer
//   20..23 key-frame interval in seconds (kept)
//   24..27 scene change: percent of strongly changed blocks that turns a
//          delta request into a key frame; 0 never does
//   28..31 reserved, 0
const uint32_t kRefStateBytes = 32;
const uint32_t kRefSmallestStateBytes = 24;

struct RefCodecState {
  double bitrate;
  uint32_t compress;
  uint32_t keyInterval;
  uint32_t sceneChangePercent;
};

struct RefFramesInfo {
  bool received;
  int32_t frameCount;
  int32_t quality;
  int32_t dataRate;
  int32_t keyRate;
  uint32_t rate;
  uint32_t scale;
};

struct RefCodec {
  DWORD fourCC;
  DWORD mode;
  RefCodecState state;
  RefFramesInfo framesInfo;
  bool compressing;
  RefEncoder encoder;
  bool decompressing;
  RefDecoder decoder;
};

// The five FourCCs the codec answers to, compared without regard to case.
bool RefIsServedFourCC(DWORD fourCC);
RefCodecState RefDefaultState();
void RefEncodeState(const RefCodecState& state, uint8_t block[kRefStateBytes]);

// A null `open` is a driver-level open, which always succeeds. Null when
// the type is not video or memory runs out (the reason in open->dwError).
RefCodec* RefOpenCodec(ICOPEN* open);
// Ends any compression or decompression the host left running, then frees.
void RefCloseCodec(RefCodec* codec);

LRESULT RefGetInfo(const RefCodec* codec, ICINFO* info, DWORD size);
LRESULT RefGetState(const RefCodec* codec, void* block, DWORD size);
LRESULT RefSetState(RefCodec* codec, const void* block, DWORD size);

LRESULT RefCompressQuery(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT RefCompressGetFormat(const RefCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT RefCompressGetSize(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT RefCompressFramesInfo(RefCodec* codec, const ICCOMPRESSFRAMES* info);
LRESULT RefCompressBegin(RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT RefCompress(RefCodec* codec, ICCOMPRESS* request);
LRESULT RefCompressEnd(RefCodec* codec);

LRESULT RefDecompressQuery(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT RefDecompressGetFormat(const RefCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT RefDecompressBegin(RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT RefDecompress(RefCodec* codec, const ICDECOMPRESS* request);
LRESULT RefDecompressEnd(RefCodec* codec);
