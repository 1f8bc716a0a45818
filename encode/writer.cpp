// The AVI writer: the compressor, the output file with its one video stream,
// a decompressor for the same codec, and the two frame buffers of a job.
#include <cstdlib>
#include <cstring>

#include "encode/job.h"
#include "encode/key_frame_decision.h"

namespace {

BITMAPINFOHEADER* CopyFormat(const BITMAPINFOHEADER* format) {
  BITMAPINFOHEADER* copy = (BITMAPINFOHEADER*)std::malloc(sizeof(BITMAPINFOHEADER));
  if (copy != nullptr) std::memcpy(copy, format, sizeof(BITMAPINFOHEADER));
  return copy;
}

void FreeAndClear(void* pointerField) {
  void** field = (void**)pointerField;
  std::free(*field);
  *field = nullptr;
}

// Starts the decompressor afresh and feeds it the key frame just written, so
// that the delta frames after it decode against the right picture.
void RestartDecoderOnKeyFrame(WriterState* writer, const BITMAPINFOHEADER* format) {
  ICSendMessage(writer->decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)writer->streamFormat,
                (DWORD_PTR)writer->sourceFormat);
  DecodeCompressedFrame(writer, 0, format);
}

}  // namespace

int InitWriter(WriterState* writer, const AVISTREAMINFOA* streamInfoTemplate, const BITMAPINFOHEADER* format,
               DWORD fourCC) {
  std::memset(writer, 0, sizeof(*writer));
  writer->streamInfo = *streamInfoTemplate;
  writer->streamInfo.fccHandler = fourCC;
  writer->sourceFormat = CopyFormat(format);
  writer->streamFormat = CopyFormat(format);
  if (writer->streamFormat != nullptr) writer->streamFormat->biCompression = fourCC;
  return 1;
}

int OpenWriter(const char* savePath, WriterState* writer, const EncoderSettings* settings, DWORD fourCC) {
  if (writer->sourceFormat == nullptr || writer->streamFormat == nullptr) return 0;
  if (!OpenCompressor(&writer->compressor, writer->sourceFormat, fourCC, settings->bitrate, settings->keyInterval,
                      settings->compress, &writer->streamInfo.dwScale))
    return 0;
  if (AVIFileOpenA(&writer->aviFile, savePath, OF_WRITE | OF_CREATE, nullptr) != 0) {
    writer->aviFile = nullptr;
    CloseCompressor(&writer->compressor);
    return 0;
  }
  // A file without its stream or format could take no frame: give up now
  // rather than report a job whose frames all went nowhere.
  if (AVIFileCreateStreamA(writer->aviFile, &writer->aviStream, &writer->streamInfo) != 0) {
    writer->aviStream = nullptr;
    CloseWriter(writer);
    return 0;
  }
  if (AVIStreamSetFormat(writer->aviStream, 0, writer->streamFormat, (LONG)sizeof(BITMAPINFOHEADER)) != 0) {
    CloseWriter(writer);
    return 0;
  }
  writer->decompressor = ICOpen(ICTYPE_VIDEO, fourCC, ICMODE_DECOMPRESS);
  ICSendMessage(writer->decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)writer->streamFormat,
                (DWORD_PTR)writer->sourceFormat);
  const size_t imageBytes = writer->sourceFormat->biSizeImage;
  writer->decodedFrame = (unsigned char*)std::malloc(imageBytes);
  // Cleared once, so that no byte the codec did not write can be a stale
  // piece of the heap, whatever size a codec claims.
  writer->compressedData = (unsigned char*)std::calloc(imageBytes, 1);
  if (writer->decodedFrame == nullptr || writer->compressedData == nullptr) {
    CloseWriter(writer);
    return 0;
  }
  // The division comes first, as a per-pixel figure would; the product wraps
  // in 32 bits rather than overflow a signed value.
  const int32_t pixelsOver16 = (writer->streamFormat->biHeight * writer->streamFormat->biWidth) / 16;
  writer->sceneThreshold = (uint32_t)settings->sceneLevel * (uint32_t)pixelsOver16;
  return 1;
}

int CloseWriter(WriterState* writer) {
  if (writer->aviStream != nullptr) {
    AVIStreamRelease(writer->aviStream);
    writer->aviStream = nullptr;
  }
  if (writer->aviFile != nullptr) {
    AVIFileRelease(writer->aviFile);
    writer->aviFile = nullptr;
  }
  FreeAndClear(&writer->sourceFormat);
  FreeAndClear(&writer->streamFormat);
  FreeAndClear(&writer->compressedData);
  if (writer->compressor.handle != nullptr) CloseCompressor(&writer->compressor);
  FreeAndClear(&writer->decodedFrame);
  if (writer->decompressor != nullptr) {
    ICSendMessage(writer->decompressor, ICM_DECOMPRESS_END, 0, 0);
    ICClose(writer->decompressor);
    writer->decompressor = nullptr;
  }
  return 1;
}

void DecodeCompressedFrame(WriterState* writer, DWORD flags, const BITMAPINFOHEADER* format) {
  // A decoder learns the length of its input from the format's image size.
  // The stream format holds the raw frame's size there; handing it on would
  // make a codec read the stale bytes behind the frame as part of it, and
  // streams without an end marker then decode to the wrong picture.
  BITMAPINFOHEADER input = *writer->streamFormat;
  input.biSizeImage = writer->lastSize;
  ICDecompress(writer->decompressor, flags, &input, writer->compressedData, (LPBITMAPINFOHEADER)format,
               writer->decodedFrame);
}

int EncodeFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                int pixelCount) {
  if (!CompressFrame(frame, writer->compressedData, &writer->compressor, &writer->lastKeyFlag, &writer->lastSize))
    return 0;
  if (!DecideKeyFrame(writer, frame, format, yDifference, pixelCount)) return 0;
  if (writer->lastKeyFlag != 0) {
    // A job whose log block could not be had runs on without a log. The block
    // has a slot per frame the job was started with; a host that lets the
    // count grow mid-job gets no entries beyond them.
    if (encoderSettings.createLog != 0 && jobContext.logCursor != nullptr &&
        jobContext.logCursor + 1 < jobContext.logEnd) {
      *jobContext.logCursor++ = (uint32_t)jobContext.currentFrame;
      *jobContext.logCursor = ListTerminator;
    }
    RestartDecoderOnKeyFrame(writer, format);
  }
  return 1;
}
