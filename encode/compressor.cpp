// The compressor wraps one codec instance in compress mode and owns the job's
// rate control: the codec is told a key-frame interval and a size request per
// frame, so that it is the plug-in, not the codec, that shapes the stream.
#include "encode/compressor.h"

#include <cstdlib>
#include <cstring>

#include "encode/frame_copy.h"

namespace {

const DWORD CompressQuality = 10000;
const uint32_t Max31 = 0x7FFFFFFFu;

// The state block's bytes are the codec's own layout: little-endian fields at
// fixed offsets, written byte by byte so the host's byte order does not matter.
void PutLittleEndian(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

// Bytes 8..23 of the state block; smaller blocks are left alone.
const LRESULT PatchedStateBytes = 24;

}  // namespace

int ComputeRateControl(int32_t bitrate, int32_t keyInterval, uint32_t rate, uint32_t scale, uint32_t imageBytes,
                       RateControlFigures* figures) {
  if (bitrate < 0 || keyInterval < 0 || scale == 0) return 0;
  const uint64_t b = (uint32_t)bitrate, k = (uint32_t)keyInterval, r = rate, s = scale;
  const uint64_t dataRate = b * 128u;
  const uint64_t keyIntervalFrames = (r * k) / s + 1u;
  if (dataRate > Max31 || keyIntervalFrames > Max31) return 0;
  // Within these bounds b * k * 128 and r * k stay below 2^63.
  const uint64_t f = (b * k * 128u) / (keyIntervalFrames + 4u);
  figures->dataRate = (uint32_t)dataRate;
  figures->keyIntervalFrames = (uint32_t)keyIntervalFrames;
  figures->frameBudget = (uint32_t)(f < imageBytes ? f : imageBytes);
  figures->keyFrameBudget = (uint32_t)(5u * f < imageBytes ? 5u * f : imageBytes);
  return 1;
}

int OpenCompressor(Compressor* compressor, const BITMAPINFOHEADER* sourceFormat, DWORD fourCC, int32_t bitrate,
                   int32_t keyInterval, int32_t compress, const DWORD* timeBase) {
  std::memset(compressor, 0, sizeof(*compressor));
  compressor->handle = ICOpen(ICTYPE_VIDEO, fourCC, ICMODE_COMPRESS);
  if (compressor->handle == nullptr) return 0;

  std::memcpy(&compressor->inputFormat, sourceFormat, sizeof(BITMAPINFOHEADER));
  std::memcpy(&compressor->outputFormat, sourceFormat, sizeof(BITMAPINFOHEADER));
  compressor->outputFormat.biCompression = fourCC;

  RateControlFigures figures;
  compressor->imageBytes = sourceFormat->biSizeImage;
  compressor->previousFrame = (unsigned char*)std::malloc(compressor->imageBytes);
  if (compressor->previousFrame == nullptr ||
      !ComputeRateControl(bitrate, keyInterval, timeBase[1], timeBase[0], compressor->imageBytes, &figures)) {
    // Compression never began, so the codec is closed without an end
    // message: some codecs take an end with no begin as a fault.
    std::free(compressor->previousFrame);
    ICClose(compressor->handle);
    std::memset(compressor, 0, sizeof(*compressor));
    return 0;
  }
  compressor->dataRate = figures.dataRate;
  compressor->keyIntervalFrames = figures.keyIntervalFrames;
  compressor->frameBudget = figures.frameBudget;
  compressor->keyFrameBudget = figures.keyFrameBudget;

  SendFramesInfo(compressor, timeBase);
  PatchCodecState(compressor->handle, bitrate, keyInterval, compress);
  RestartCompressor(compressor);
  return 1;
}

int SendFramesInfo(Compressor* compressor, const DWORD* timeBase) {
  ICCOMPRESSFRAMES info;
  std::memset(&info, 0, sizeof(info));
  info.dwFlags = 0;
  info.lpbiOutput = &compressor->outputFormat;
  info.lpbiInput = &compressor->inputFormat;
  info.lStartFrame = 0;
  // The codec is told one key-frame interval, not the clip's length.
  info.lFrameCount = (LONG)compressor->keyIntervalFrames;
  info.lQuality = CompressQuality;
  info.lDataRate = (LONG)compressor->dataRate;
  info.lKeyRate = (LONG)compressor->keyIntervalFrames;
  info.dwRate = timeBase[1];
  info.dwScale = timeBase[0];
  ICSendMessage(compressor->handle, ICM_COMPRESS_FRAMES_INFO, (DWORD_PTR)&info, sizeof(info));
  return 1;
}

int PatchCodecState(HIC handle, int32_t bitrate, int32_t keyInterval, int32_t compress) {
  const LRESULT size = ICSendMessage(handle, ICM_GETSTATE, 0, 0);
  // A codec without room for the three fields, or one that answers with an
  // error, keeps its state as it is.
  if (size < PatchedStateBytes) return 1;
  unsigned char* state = (unsigned char*)std::malloc((size_t)size);
  if (state == nullptr) return 1;
  ICSendMessage(handle, ICM_GETSTATE, (DWORD_PTR)state, (DWORD_PTR)size);

  const double rate = (double)bitrate;
  uint64_t rateBits;
  std::memcpy(&rateBits, &rate, sizeof(rateBits));
  PutLittleEndian(state + 8, rateBits, 8);
  PutLittleEndian(state + 16, (uint32_t)compress, 4);
  PutLittleEndian(state + 20, (uint32_t)keyInterval, 4);

  ICSendMessage(handle, ICM_SETSTATE, (DWORD_PTR)state, (DWORD_PTR)size);
  std::free(state);
  return 1;
}

int RestartCompressor(Compressor* compressor) {
  compressor->framesSinceKey = compressor->keyIntervalFrames + 1;
  // No end message first: a restart is a second begin on a running compression,
  // which is what makes the codec start its next frame afresh.
  ICSendMessage(compressor->handle, ICM_COMPRESS_BEGIN, (DWORD_PTR)&compressor->inputFormat,
                (DWORD_PTR)&compressor->outputFormat);
  return 1;
}

int CompressFrame(const void* frame, void* output, Compressor* compressor, int32_t* isKey, uint32_t* size) {
  DWORD returnedFlags = 0;
  const bool delta = compressor->framesSinceKey < compressor->keyIntervalFrames;
  void* pixels = const_cast<void*>(frame);
  DWORD result;
  if (delta) {
    result = ICCompress(compressor->handle, 0, &compressor->outputFormat, output, &compressor->inputFormat, pixels,
                        nullptr, &returnedFlags, (LONG)compressor->framesSinceKey, compressor->frameBudget,
                        CompressQuality, &compressor->inputFormat, compressor->previousFrame);
  } else {
    result = ICCompress(compressor->handle, ICCOMPRESS_KEYFRAME, &compressor->outputFormat, output,
                        &compressor->inputFormat, pixels, nullptr, &returnedFlags, 0, compressor->keyFrameBudget,
                        CompressQuality, &compressor->inputFormat, nullptr);
  }
  CopyFrameAside(compressor->previousFrame, frame, compressor->imageBytes);
  // Codecs are free to leave the x87 unit in any state.
  _fpreset();
  // An error leaves the output buffer and its size as they were before the
  // call: nothing of it is a frame, and the caller must not write it.
  if ((LONG)result < ICERR_OK) {
    *isKey = 0;
    *size = 0;
    return 0;
  }

  if (returnedFlags & AVIIF_KEYFRAME) {
    compressor->framesSinceKey = 1;
    *isKey = 1;
  } else {
    compressor->framesSinceKey += 1;
    *isKey = 0;
  }
  // The output buffer holds one image; a codec that claims more than that
  // must not make the writer read past the buffer.
  const uint32_t written = compressor->outputFormat.biSizeImage;
  *size = written <= compressor->imageBytes ? written : compressor->imageBytes;
  return 1;
}

int CloseCompressor(Compressor* compressor) {
  if (compressor->previousFrame != nullptr) {
    std::free(compressor->previousFrame);
    compressor->previousFrame = nullptr;
  }
  if (compressor->handle != nullptr) {
    ICSendMessage(compressor->handle, ICM_COMPRESS_END, 0, 0);
    ICClose(compressor->handle);
    compressor->handle = nullptr;
  }
  return 1;
}
