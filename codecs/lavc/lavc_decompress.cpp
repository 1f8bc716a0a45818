// Decompression: one MS-MPEG4 frame in, the 24-bit DIB out.
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/lavc_codec.h"
#include "codecs/lavc/recent_packets.h"
#include "codecs/lavc/row_bands.h"
#include "encode/dib_layout.h"

static int AcceptsStream(const LavcCodec* codec, const BITMAPINFOHEADER* input) {
  LavcVariant variant;
  return input != nullptr && LavcVariantForFourCC(input->biCompression, &variant) && variant == codec->variant &&
         input->biWidth > 0 && input->biHeight > 0 && input->biWidth <= LargestDibSide &&
         input->biHeight <= LargestDibSide;
}

LRESULT LavcDecompressQuery(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (!AcceptsStream(codec, input)) return ICERR_BADFORMAT;
  if (!output) return ICERR_OK;
  if (!IsDib24(output) || output->biWidth != input->biWidth || output->biHeight != input->biHeight)
    return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT LavcDecompressGetFormat(const LavcCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (!output) return sizeof(BITMAPINFOHEADER);
  if (!AcceptsStream(codec, input)) return ICERR_BADFORMAT;
  std::memset(output, 0, sizeof(*output));
  output->biSize = sizeof(BITMAPINFOHEADER);
  output->biWidth = input->biWidth;
  output->biHeight = input->biHeight;
  output->biPlanes = 1;
  output->biBitCount = 24;
  output->biCompression = BI_RGB;
  output->biSizeImage = DibImageBytes(input->biWidth, input->biHeight);
  return ICERR_OK;
}

static AVCodecID DecoderFor(LavcVariant variant) {
  switch (variant) {
    case LavcMsMpeg4V1:
      return AV_CODEC_ID_MSMPEG4V1;
    case LavcMsMpeg4V2:
      return AV_CODEC_ID_MSMPEG4V2;
    case LavcMsMpeg4V3:
      break;
  }
  return AV_CODEC_ID_MSMPEG4V3;
}

static void FreeDecoder(LavcDecoder* decoder) {
  avcodec_free_context(&decoder->context);
  av_frame_free(&decoder->picture);
  av_packet_free(&decoder->packet);
  StopRowBands(decoder->bands);
  decoder->bands = nullptr;
  decoder->havePicture = 0;
  decoder->begun = 0;
}

// After a begin nothing decoded before it is left over. A begin for the
// stream already running (a job restarts its decoder at every key frame)
// flushes the decoder and keeps it; any other opens anew.
LRESULT LavcDecompressBegin(LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  LRESULT query = LavcDecompressQuery(codec, input, output);
  if (query != ICERR_OK) return query;
  LavcDecoder* decoder = &codec->decoder;
  if (decoder->begun && decoder->width == input->biWidth && decoder->height == input->biHeight &&
      decoder->context->codec_tag == input->biCompression) {
    avcodec_flush_buffers(decoder->context);
    av_frame_unref(decoder->picture);
    decoder->havePicture = 0;
    return ICERR_OK;
  }
  FreeDecoder(decoder);
  const AVCodec* found = avcodec_find_decoder(DecoderFor(codec->variant));
  if (!found) return IcErrorFromAv(AVERROR_DECODER_NOT_FOUND);
  decoder->context = avcodec_alloc_context3(found);
  decoder->picture = av_frame_alloc();
  decoder->packet = av_packet_alloc();
  if (!decoder->context || !decoder->picture || !decoder->packet) {
    FreeDecoder(decoder);
    return ICERR_MEMORY;
  }
  // The bitstream carries no picture size: it comes from the format.
  decoder->context->width = input->biWidth;
  decoder->context->height = input->biHeight;
  decoder->context->codec_tag = input->biCompression;
  decoder->context->thread_count = 1;
  int error = avcodec_open2(decoder->context, found, nullptr);
  if (error < 0) {
    FreeDecoder(decoder);
    return IcErrorFromAv(error);
  }
  decoder->bands = StartRowBands(BandsFor(input->biWidth, input->biHeight));
  decoder->width = input->biWidth;
  decoder->height = input->biHeight;
  decoder->begun = 1;
  return ICERR_OK;
}

LRESULT LavcDecompressEnd(LavcCodec* codec) {
  FreeDecoder(&codec->decoder);
  return ICERR_OK;
}

static int DecodePacket(LavcDecoder* decoder, const void* data, uint32_t bytes) {
  // libavcodec reads a little past the end of a packet: give it zeros there.
  decoder->input.resize((size_t)bytes + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(decoder->input.data(), data, bytes);
  std::memset(decoder->input.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_packet_unref(decoder->packet);
  decoder->packet->data = decoder->input.data();
  decoder->packet->size = (int)bytes;
  int error = avcodec_send_packet(decoder->context, decoder->packet);
  decoder->packet->data = nullptr;
  decoder->packet->size = 0;
  if (error < 0) return error;
  av_frame_unref(decoder->picture);
  decoder->havePicture = 0;
  error = avcodec_receive_frame(decoder->context, decoder->picture);
  if (error < 0) return error;
  decoder->havePicture = 1;
  return 0;
}

LRESULT LavcDecompress(LavcCodec* codec, const ICDECOMPRESS* call, DWORD size) {
  LavcDecoder* decoder = &codec->decoder;
  if (!call || size < sizeof(ICDECOMPRESS) || !call->lpbiInput || !call->lpbiOutput || !call->lpOutput)
    return ICERR_BADPARAM;
  if (!decoder->begun) return ICERR_ERROR;
  if (!AcceptsStream(codec, call->lpbiInput) || call->lpbiInput->biWidth != decoder->width ||
      call->lpbiInput->biHeight != decoder->height || !IsDib24(call->lpbiOutput) ||
      call->lpbiOutput->biWidth != decoder->width || call->lpbiOutput->biHeight != decoder->height)
    return ICERR_BADFORMAT;
  uint32_t bytes = call->lpbiInput->biSizeImage;
  if (bytes != 0 && !call->lpInput) return ICERR_BADPARAM;
  if (bytes != 0) {
    // A size as large as the raw frame is no compressed frame's size but the
    // job's stream format: look for the packet's true length.
    if (bytes >= (uint32_t)decoder->width * (uint32_t)decoder->height * 3u)
      bytes = RecognisedPacketSize(call->lpInput, bytes);
    NoteDecodedPacket(call->lpInput, bytes);
    int error = DecodePacket(decoder, call->lpInput, bytes);
    // The caller gets no picture this time; one that was never decoded is
    // not drawn either.
    if (error == AVERROR(EAGAIN)) return ICERR_DONTDRAW;
    if (error < 0) return IcErrorFromAv(error);
  }
  // An empty frame repeats the previous picture.
  if (!decoder->havePicture) return ICERR_DONTDRAW;
  if (decoder->picture->format != AV_PIX_FMT_YUV420P) return ICERR_BADFORMAT;
  // The decoder's picture is the stream's size, its chroma planes rounded up.
  const AVFrame* picture = decoder->picture;
  if (picture->width != decoder->width || picture->height != decoder->height) return ICERR_BADFORMAT;
  PictureToDib(picture->data, picture->linesize, decoder->width, decoder->height, call->lpOutput, nullptr,
               decoder->bands);
  return ICERR_OK;
}
