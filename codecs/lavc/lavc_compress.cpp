// Compression: DIB in, one MS-MPEG4 frame out per call, sized by the
// quantiser model, key frames where the caller asks for them.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "codecs/lavc/lavc_codec.h"
#include "codecs/lavc/rate_control.h"
#include "codecs/lavc/recent_packets.h"
#include "encode/dib_layout.h"

// The encoders' longest group of pictures: the caller places key frames, the
// encoder inserts one on its own only at a cut or past this many frames.
static const int LongestGop = 600;
// An encoder's scene-change threshold that no picture reaches.
static const int NoSceneChanges = 1000000000;
// The frame header carries the bitrate in 11 bits of kbit/s.
static const int64_t LargestHeaderBitrate = 2047 * 1024;

static int SameFourCCFamily(const LavcCodec* codec, DWORD fourCC) {
  LavcVariant variant;
  return LavcVariantForFourCC(fourCC, &variant) && variant == codec->variant;
}

LRESULT LavcCompressQuery(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (!LavcHasEncoder(codec->variant)) return ICERR_BADFORMAT;
  if (!IsDib24(input) || !LavcEncodableSize(input->biWidth, input->biHeight, codec->fourCC)) return ICERR_BADFORMAT;
  if (!output) return ICERR_OK;
  if (!SameFourCCFamily(codec, output->biCompression)) return ICERR_BADFORMAT;
  if (output->biWidth != input->biWidth || output->biHeight != input->biHeight) return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT LavcCompressGetFormat(const LavcCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (!output) return sizeof(BITMAPINFOHEADER);
  LRESULT query = LavcCompressQuery(codec, input, nullptr);
  if (query != ICERR_OK) return query;
  std::memset(output, 0, sizeof(*output));
  output->biSize = sizeof(BITMAPINFOHEADER);
  output->biWidth = input->biWidth;
  output->biHeight = input->biHeight;
  output->biPlanes = 1;
  output->biBitCount = 24;
  output->biCompression = codec->fourCC;
  output->biSizeImage = DibImageBytes(input->biWidth, input->biHeight);
  return ICERR_OK;
}

// Compressed frames never exceed the raw frame, which is what hosts allocate.
LRESULT LavcCompressGetSize(const LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (LavcCompressQuery(codec, input, output) != ICERR_OK) return 0;
  return DibImageBytes(input->biWidth, input->biHeight);
}

static void FreeEncoderContext(LavcEncoder* encoder) { avcodec_free_context(&encoder->context); }

// The frame header stores the rate as a small integer; the time base is
// reduced so that its denominator fits what the encoder accepts.
static AVRational EncoderTimeBase(const LavcCodec* codec) {
  int num = 1, den = 30;
  av_reduce(&num, &den, codec->scale, codec->rate, 65535);
  if (num <= 0 || den <= 0) num = 1, den = 30;
  return AVRational{num, den};
}

static int64_t HeaderBitrate(const LavcCodec* codec) {
  int64_t bitrate = (int64_t)(codec->state.bitrate * 1024.0);
  return bitrate > LargestHeaderBitrate ? LargestHeaderBitrate : bitrate;
}

// What an open encoder wrote into its headers still holds.
static int EncoderMatchesSettings(const LavcCodec* codec) {
  const AVCodecContext* context = codec->encoder.context;
  return context && context->bit_rate == HeaderBitrate(codec) &&
         av_cmp_q(context->time_base, EncoderTimeBase(codec)) == 0;
}

static int OpenEncoderContext(LavcCodec* codec) {
  LavcEncoder* encoder = &codec->encoder;
  FreeEncoderContext(encoder);
  AVCodecID id = codec->variant == LavcMsMpeg4V2 ? AV_CODEC_ID_MSMPEG4V2 : AV_CODEC_ID_MSMPEG4V3;
  const AVCodec* found = avcodec_find_encoder(id);
  if (!found) return AVERROR_ENCODER_NOT_FOUND;
  AVCodecContext* context = avcodec_alloc_context3(found);
  if (!context) return AVERROR(ENOMEM);
  context->width = encoder->width;
  context->height = encoder->height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = EncoderTimeBase(codec);
  context->gop_size = LongestGop;
  context->max_b_frames = 0;
  context->thread_count = 1;  // one frame in, one out, the same bits every run
  context->flags |= AV_CODEC_FLAG_QSCALE;
  context->qmin = 1;
  context->qmax = 31;
  context->bit_rate = HeaderBitrate(codec);
  // The encoder's own scene-change test: where its motion search finds most
  // of the picture cheaper coded intra, it codes a delta call as an intra
  // frame, flagged key, which the caller takes as it is; the delta there is
  // mostly intra macroblocks, worse than a key frame of its size. It weighs
  // each macroblock after motion search, so a pan, a scroll or a zoom does
  // not set it off, where a measure of the picture's change alone saw a
  // scrolling automaton as a cut every frame. It is on or off picture by
  // picture (CutsComeIntra).
  AVDictionary* options = nullptr;
  av_dict_set(&options, "last_pred", "2", 0);  // set again for each picture (SearchFor)
  int error = avcodec_open2(context, found, &options);
  av_dict_free(&options);
  if (error < 0) {
    avcodec_free_context(&context);
    return error;
  }
  encoder->context = context;
  return 0;
}

static void FreeEncoder(LavcEncoder* encoder) {
  FreeEncoderContext(encoder);
  av_frame_free(&encoder->pictures[0]);
  av_frame_free(&encoder->pictures[1]);
  av_packet_free(&encoder->packet);
  ReleaseDibConverter(&encoder->converter);
  encoder->begun = 0;
}

LRESULT LavcCompressBegin(LavcCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  LRESULT query = LavcCompressQuery(codec, input, output);
  if (query != ICERR_OK) return query;
  LavcEncoder* encoder = &codec->encoder;
  int sameJob = encoder->begun && encoder->width == input->biWidth && encoder->height == input->biHeight;
  if (!sameJob) {
    FreeEncoder(encoder);
    encoder->width = input->biWidth;
    encoder->height = input->biHeight;
    encoder->capacity = DibImageBytes(input->biWidth, input->biHeight);
    encoder->nextPts = 0;
    ResetQuantiserModel(&encoder->model, input->biWidth, input->biHeight);
    ResetRateControl(&encoder->rate);
    encoder->packet = av_packet_alloc();
    encoder->pictures[0] = av_frame_alloc();
    encoder->pictures[1] = av_frame_alloc();
    if (!encoder->packet || !encoder->pictures[0] || !encoder->pictures[1]) {
      FreeEncoder(encoder);
      return ICERR_MEMORY;
    }
  }
  // A begin during a job starts the stream afresh on the same encoder: the
  // next frame is coded intra, and once it is, nothing coded before it is
  // referenced again, so the delta frame a caller has just thrown away
  // leaves no trace in the stream. A new encoder per restart would cost an
  // open per forced key frame and forget nothing more. Only new settings for
  // the headers need a new encoder.
  if (!EncoderMatchesSettings(codec)) {
    int error = OpenEncoderContext(codec);
    if (error < 0) {
      FreeEncoder(encoder);
      return IcErrorFromAv(error);
    }
  }
  encoder->needIntra = 1;
  NoteKeyInterval(&encoder->rate, codec->keyRate);
  NoteRestart(&encoder->rate);
  encoder->begun = 1;
  return ICERR_OK;
}

LRESULT LavcCompressEnd(LavcCodec* codec) {
  FreeEncoder(&codec->encoder);
  return ICERR_OK;
}

// A picture the converter may write: the encoder may still hold a reference
// to the one it was given last, so the two alternate and a held one is
// replaced rather than copied. libavcodec copies these pictures into its
// own, whose strides differ, and reconstructs the frame in that copy;
// pictures laid out for it to take by reference were measured no faster,
// as the encoder then needs a reconstruction picture of its own besides.
static AVFrame* WritablePicture(LavcEncoder* encoder, int* error) {
  encoder->currentPicture ^= 1;
  AVFrame* picture = encoder->pictures[encoder->currentPicture];
  if (picture->buf[0] && av_frame_is_writable(picture)) {
    *error = 0;
    return picture;
  }
  av_frame_unref(picture);
  *error = AllocatePicture(picture, encoder->width, encoder->height);
  return *error < 0 ? nullptr : picture;
}

// libavcodec reads the count afresh for every macroblock, so it is set per
// picture (WideSearch).
static void SearchFor(LavcEncoder* encoder, const FrameActivity* picture) {
  av_opt_set_int(encoder->context, "last_pred", WideSearch(&encoder->rate, picture) ? 2 : 0,
                 AV_OPT_SEARCH_CHILDREN);
}

static int EncodePicture(LavcEncoder* encoder, AVFrame* picture, int intra, int qp) {
  picture->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  picture->quality = qp * FF_QP2LAMBDA;
  picture->pts = encoder->nextPts++;
  av_packet_unref(encoder->packet);
  int error = avcodec_send_frame(encoder->context, picture);
  if (error < 0) return error;
  error = avcodec_receive_packet(encoder->context, encoder->packet);
  // Without B-frames every frame sent gives its packet at once.
  return error == AVERROR(EAGAIN) ? AVERROR_BUG : error;
}

// The size to aim for: the call's request, else the bitrate of the state
// block or of the frames information spread over the frame rate; 0 for none.
static uint32_t FrameTarget(const LavcCodec* codec, DWORD requested) {
  if (requested != 0) return requested;
  double bytesPerSecond = codec->state.bitrate > 0 ? codec->state.bitrate * 128.0 : (double)codec->dataRate;
  if (bytesPerSecond <= 0 || codec->rate == 0) return 0;
  double perFrame = bytesPerSecond * codec->scale / codec->rate;
  return perFrame >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)perFrame;
}

// Encodes the picture and settles its size. An inter frame cannot be encoded
// again, since the encoder has already taken it as the next reference; an
// intra frame can, as the decoder needs nothing before it. So a key frame
// that misses its request by far, and any frame too large for the caller's
// buffer, is encoded again as an intra frame with a coarser quantiser, a
// bounded number of times; the last try for the buffer is at the coarsest
// quantiser, which every size the driver takes fits.
static int EncodeSized(LavcCodec* codec, AVFrame* picture, int intraCall, uint32_t request) {
  LavcEncoder* encoder = &codec->encoder;
  QuantiserLimits limits = LimitsForCompress(codec->state.compress);
  FrameActivity activity =
      MeasureActivity(&encoder->model, picture->data[0], picture->linesize[0], encoder->width, encoder->height);
  int samePicture = activity.haveTemporal && activity.temporal == 0;
  int lastDecoded = PacketWasDecoded(encoder->rate.lastPacket);
  NoteLatestDecoded(&encoder->rate, lastDecoded, intraCall);
  SearchFor(encoder, &activity);
  LavcFrameKind kind = ClassifyFrame(&encoder->rate, intraCall, samePicture, lastDecoded);
  uint32_t threshold = 0;
  int qp = PlanQuantiser(&encoder->rate, &encoder->model, &limits, kind, &activity, request, &threshold);
  // The threshold is read afresh for every picture.
  av_opt_set_int(encoder->context->priv_data, "sc_threshold", CutsComeIntra(&encoder->rate) ? 0 : NoSceneChanges, 0);
  int error = EncodePicture(encoder, picture, kind != LavcDeltaFrame, qp);
  for (int retries = 0; error >= 0; ++retries) {
    uint32_t bytes = (uint32_t)encoder->packet->size;
    int key = (encoder->packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (key && kind == LavcDeltaFrame) {
      kind = LavcCutFrame;
      ForgetInterFrames(&encoder->model);
    }
    // A refining delta's bytes are mostly its reference's coarseness made
    // good, once: learnt, they would make the deltas after it coarse again.
    if (!key && encoder->rate.refining)
      NoteReferenceQuantiser(&encoder->model, qp);
    else
      LearnQuantiser(&encoder->model, key, &activity, qp, bytes);
    int tooLarge = bytes > encoder->capacity;
    int finest = kind == LavcCutFrame && !tooLarge ? CoarsestUncheckedCut(&encoder->rate) : 0;
    if (finest > 0 && qp > finest) {
      qp = finest;
      threshold = 0;
      error = EncodePicture(encoder, picture, 1, qp);
      continue;
    }
    int overshoot = key && threshold != 0 && bytes > threshold;
    int last = retries >= MaxIntraRetries || qp >= limits.maximum;
    if (!tooLarge && (!overshoot || last)) {
      SettleFrame(&encoder->rate, kind, qp, bytes, request);
      NoteSearchWorth(&encoder->rate, key, bytes, PredictedBytes(&encoder->model, 1, &activity, qp));
      return 0;
    }
    if (last) return AVERROR(ENOBUFS);
    uint32_t fits = tooLarge && (request == 0 || request > encoder->capacity) ? encoder->capacity / 4 * 3
                    : kind == LavcCutFrame                                    ? encoder->rate.lastTarget
                                                                              : request;
    int coarser = ChooseQuantiser(&encoder->model, 1, &activity, fits, &limits);
    qp = std::min(limits.maximum, std::max(qp + 1, coarser));
    if (tooLarge && retries + 1 >= MaxIntraRetries) qp = limits.maximum;
    if (kind == LavcDeltaFrame) kind = LavcKeyFrame;
    error = EncodePicture(encoder, picture, 1, qp);
  }
  return error;
}

LRESULT LavcCompress(LavcCodec* codec, ICCOMPRESS* call, DWORD size) {
  LavcEncoder* encoder = &codec->encoder;
  if (!call || size < sizeof(ICCOMPRESS)) return ICERR_BADPARAM;
  // A refused call leaves no frame behind for a host that reads the size
  // without looking at the result.
  if (call->lpbiOutput) call->lpbiOutput->biSizeImage = 0;
  if (!call->lpbiInput || !call->lpInput || !call->lpbiOutput || !call->lpOutput) return ICERR_BADPARAM;
  if (!encoder->begun || !encoder->context) return ICERR_ERROR;
  if (!IsDib24(call->lpbiInput) || call->lpbiInput->biWidth != encoder->width ||
      call->lpbiInput->biHeight != encoder->height)
    return ICERR_BADFORMAT;
  int error = 0;
  AVFrame* picture = WritablePicture(encoder, &error);
  if (picture)
    error = ConvertDibToPicture(&encoder->converter, call->lpInput, encoder->width, encoder->height, picture);
  if (error >= 0) {
    int intra = (call->dwFlags & ICCOMPRESS_KEYFRAME) != 0 || encoder->needIntra;
    error = EncodeSized(codec, picture, intra, FrameTarget(codec, call->dwFrameSize));
  }
  if (error < 0) {
    // Whatever the encoder took in, the caller gets no frame: the chain of
    // references is broken and the next frame must not depend on it.
    encoder->needIntra = 1;
    call->lpbiOutput->biSizeImage = 0;
    if (call->lpdwFlags) *call->lpdwFlags = 0;
    return error == AVERROR(ENOBUFS) ? ICERR_BADSIZE : IcErrorFromAv(error);
  }
  AVPacket* packet = encoder->packet;
  std::memcpy(call->lpOutput, packet->data, (size_t)packet->size);
  encoder->rate.lastPacket = RememberPacket(packet->data, (uint32_t)packet->size);
  encoder->needIntra = 0;
  call->lpbiOutput->biSizeImage = (DWORD)packet->size;
  if (call->lpdwFlags) *call->lpdwFlags = (packet->flags & AV_PKT_FLAG_KEY) ? AVIIF_KEYFRAME : 0;
  if (call->lpckid) *call->lpckid = mmioFOURCC('0', '0', 'd', 'c');
  return ICERR_OK;
}
