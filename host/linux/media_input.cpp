// Any clip libavformat opens, decoded with libavcodec and turned into DIB
// frames by libswscale.
#include "host/media_input.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include "encode/dib_layout.h"
#include "host/linux/field_filter.h"

struct MediaInput {
  std::string path;
  int32_t width = 0, height = 0;
  int32_t frameCount = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;  // the picture decoded last, kept until the next one comes
  AVFrame* next = nullptr;
  bool framePlanes = false;  // frame is shown through the caller's YuvPicture
  int stream = -1;
  int32_t nextFrame = 0;   // display index of the next decoded frame
  bool drained = false;    // the decoder has given its last frame
  bool haveLast = false;   // dib holds a decoded frame
  bool warnedShort = false;
  YuvMatrix matrix = YuvMatrix::Bt601;
  YuvRange range = YuvRange::Limited;
  bool scalerColours = false;  // the scaler has been told the source's colours
  std::vector<int64_t> stamps;     // presentation time stamps, in order
  std::vector<int32_t> sourceOf;   // stored frame shown at each index; empty: the same index
  int64_t lastStamp = 0, lastDuration = 0;  // of the frame shown last
  bool deinterlace = false;
  FieldFilter* fields = nullptr;  // where deinterlacing: decoded frames pass through it
  AVFrame* decoded = nullptr;
  bool fieldsFlushed = false;
};

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

void CloseDecoding(MediaInput* input) {
  CloseFieldFilter(input->fields);
  input->fields = nullptr;
  av_frame_free(&input->decoded);
  av_frame_free(&input->frame);
  av_frame_free(&input->next);
  av_packet_free(&input->packet);
  avcodec_free_context(&input->decoder);
  avformat_close_input(&input->format);
  sws_freeContext(input->scaler);
  input->scaler = nullptr;
}

bool OpenFormat(MediaInput* input, std::string* error) {
  int code = avformat_open_input(&input->format, input->path.c_str(), nullptr, nullptr);
  if (code < 0) {
    *error = "cannot read '" + input->path + "' as a video: " + AvError(code);
    return false;
  }
  code = avformat_find_stream_info(input->format, nullptr);
  if (code < 0) {
    *error = "cannot read the streams of '" + input->path + "': " + AvError(code);
    return false;
  }
  input->stream = av_find_best_stream(input->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (input->stream < 0) {
    *error = "'" + input->path + "' has no video stream";
    return false;
  }
  return true;
}

// From the start: a fresh demuxer and decoder.
bool StartDecoding(MediaInput* input, std::string* error) {
  CloseDecoding(input);
  if (!OpenFormat(input, error)) return false;
  const AVCodecParameters* parameters = input->format->streams[input->stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) {
    *error = "no decoder for the video of '" + input->path + "'";
    return false;
  }
  input->decoder = avcodec_alloc_context3(codec);
  input->packet = av_packet_alloc();
  input->frame = av_frame_alloc();
  input->next = av_frame_alloc();
  if (input->decoder == nullptr || input->packet == nullptr || input->frame == nullptr || input->next == nullptr ||
      avcodec_parameters_to_context(input->decoder, parameters) < 0 ||
      avcodec_open2(input->decoder, codec, nullptr) < 0) {
    *error = "cannot start the decoder for '" + input->path + "'";
    return false;
  }
  input->nextFrame = 0;
  input->drained = false;
  input->fieldsFlushed = false;
  if (input->deinterlace) {
    input->decoded = av_frame_alloc();
    input->fields = OpenFieldFilter(input->decoder->width, input->decoder->height, input->decoder->pix_fmt,
                                    input->format->streams[input->stream]->time_base, error);
    if (input->decoded == nullptr || input->fields == nullptr) return false;
  }
  return true;
}

// Counts the stream's packets and finds the key frames in display order,
// without decoding anything.
bool ScanPackets(MediaInput* input, MediaInfo* info, std::string* error) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) {
    *error = "out of memory";
    return false;
  }
  std::vector<int64_t> stamps, keyStamps;
  std::vector<size_t> keyPositions;
  bool stamped = true;
  while (av_read_frame(input->format, packet) >= 0) {
    if (packet->stream_index == input->stream) {
      const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (stamp == AV_NOPTS_VALUE) stamped = false;
      if (packet->flags & AV_PKT_FLAG_KEY) {
        keyStamps.push_back(stamp);
        keyPositions.push_back(stamps.size());
      }
      stamps.push_back(stamp);
      if (stamp != AV_NOPTS_VALUE && (stamps.size() == 1 || stamp >= input->lastStamp)) {
        input->lastStamp = stamp;
        input->lastDuration = packet->duration;
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (stamps.size() > 0x7FFFFFFF) {
    *error = "more frames than a job can take";
    return false;
  }
  info->frameCount = (int32_t)stamps.size();
  if (!stamped) {
    for (size_t position : keyPositions) info->keyFrames.push_back((uint32_t)position);
    return true;
  }
  // Packets come in decoding order; a key frame's place among the sorted
  // time stamps is its frame index.
  std::vector<int64_t> sorted = stamps;
  std::sort(sorted.begin(), sorted.end());
  for (int64_t stamp : keyStamps)
    info->keyFrames.push_back((uint32_t)(std::lower_bound(sorted.begin(), sorted.end(), stamp) - sorted.begin()));
  std::sort(info->keyFrames.begin(), info->keyFrames.end());
  info->keyFrames.erase(std::unique(info->keyFrames.begin(), info->keyFrames.end()), info->keyFrames.end());
  input->stamps = sorted;
  return true;
}

// Places the stored frames on the constant-rate grid by their time stamps,
// as a frame-rate filter does: each frame goes to the nearest grid slot, an
// empty slot repeats the frame before it, and of frames sharing a slot the
// last is kept. Nothing changes when every frame has a slot of its own.
void PlaceOnRateGrid(MediaInput* input, MediaInfo* info) {
  const std::vector<int64_t>& stamps = input->stamps;
  if (stamps.size() < 2 || info->rate <= 0 || info->scale <= 0) return;
  const AVRational base = input->format->streams[input->stream]->time_base;
  const AVRational slot = {info->scale, info->rate};
  std::vector<int64_t> slots(stamps.size());
  for (size_t i = 0; i < stamps.size(); ++i) slots[i] = av_rescale_q(stamps[i] - stamps[0], base, slot);
  bool identity = true;
  for (size_t i = 0; i < slots.size(); ++i) identity = identity && slots[i] == (int64_t)i;
  if (identity || slots.back() >= 0x7FFFFFFF) return;
  // The last frame lasts as long as it says (or, where the file does not
  // say, as long as the one before it), so the clip keeps its length.
  const int64_t lastDuration =
      input->lastDuration > 0 ? input->lastDuration : stamps.back() - stamps[stamps.size() - 2];
  const int64_t end = av_rescale_q(stamps.back() + lastDuration - stamps[0], base, slot);
  if (end >= 0x7FFFFFFF) return;
  std::vector<int32_t> sourceOf((size_t)std::max(end, slots.back() + 1), 0);
  size_t next = 0;
  for (size_t k = 0; k < sourceOf.size(); ++k) {
    while (next + 1 < slots.size() && slots[next + 1] <= (int64_t)k) ++next;
    sourceOf[k] = (int32_t)next;
  }
  info->storedFrames = info->frameCount;
  info->frameCount = (int32_t)sourceOf.size();
  std::vector<bool> shown(stamps.size(), false);
  for (int32_t source : sourceOf) shown[(size_t)source] = true;
  for (size_t k = 0; k < sourceOf.size(); ++k)
    if (k > 0 && sourceOf[k] == sourceOf[k - 1]) ++info->repeatedFrames;
  for (bool was : shown) info->droppedFrames += was ? 0 : 1;
  // The source's key frames move to the first slot that shows them.
  std::vector<uint32_t> keys;
  for (uint32_t key : info->keyFrames)
    for (size_t k = 0; k < sourceOf.size(); ++k)
      if (sourceOf[k] == (int32_t)key) {
        keys.push_back((uint32_t)k);
        break;
      }
  info->keyFrames.swap(keys);
  info->seconds = (double)sourceOf.size() * info->scale / info->rate;
  input->sourceOf.swap(sourceOf);
}

// Next decoded frame into into; false at the end of the stream.
bool DecodeRaw(MediaInput* input, AVFrame* into) {
  for (;;) {
    const int received = avcodec_receive_frame(input->decoder, into);
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN) || input->drained) return false;
    const int read = av_read_frame(input->format, input->packet);
    if (read < 0) {
      avcodec_send_packet(input->decoder, nullptr);
      input->drained = true;
      continue;
    }
    if (input->packet->stream_index == input->stream) avcodec_send_packet(input->decoder, input->packet);
    av_packet_unref(input->packet);
  }
}

// Next picture into input->frame, through the deinterlacer where there is
// one; false at the end of the stream.
bool DecodeNext(MediaInput* input) {
  if (input->fields == nullptr) {
    if (!DecodeRaw(input, input->next)) return false;
  } else {
    for (;;) {
      const int pulled = PullFieldFilter(input->fields, input->next);
      if (pulled == 0) break;
      if (pulled != AVERROR(EAGAIN) || input->fieldsFlushed) return false;
      if (DecodeRaw(input, input->decoded)) {
        PushFieldFilter(input->fields, input->decoded);
      } else {
        PushFieldFilter(input->fields, nullptr);
        input->fieldsFlushed = true;
      }
    }
  }
  av_frame_unref(input->frame);
  av_frame_move_ref(input->frame, input->next);
  return true;
}

YuvMatrix MatrixOf(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return YuvMatrix::Bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return YuvMatrix::Bt2020;
    default: return YuvMatrix::Bt601;
  }
}

// The layouts the host's own converter takes, with their chroma shifts and
// whether the format itself means full range.
bool OwnLayout(AVPixelFormat format, int* shiftX, int* shiftY, bool* full) {
  struct Layout {
    AVPixelFormat format;
    int shiftX, shiftY;
    bool full;
  };
  static const Layout layouts[] = {
      {AV_PIX_FMT_YUV420P, 1, 1, false}, {AV_PIX_FMT_YUVJ420P, 1, 1, true}, {AV_PIX_FMT_YUV422P, 1, 0, false},
      {AV_PIX_FMT_YUVJ422P, 1, 0, true}, {AV_PIX_FMT_YUV444P, 0, 0, false}, {AV_PIX_FMT_YUVJ444P, 0, 0, true},
  };
  for (const Layout& layout : layouts) {
    if (layout.format != format) continue;
    *shiftX = layout.shiftX;
    *shiftY = layout.shiftY;
    *full = layout.full;
    return true;
  }
  return false;
}

// 8-bit planar pictures go through the host's own converter, so a clip gives
// the same pixels whether it comes as YUV4MPEG2 or in a container; others
// through libswscale, told the same matrix and range. No scaling happens,
// so the cheapest filter serves.
bool ConvertFrame(MediaInput* input, uint8_t* dib, YuvPicture* planes, bool* havePlanes) {
  AVFrame* frame = input->frame;
  int shiftX = 0, shiftY = 0;
  bool full = false;
  if (frame->width == input->width && frame->height == input->height &&
      OwnLayout((AVPixelFormat)frame->format, &shiftX, &shiftY, &full)) {
    planes->width = frame->width;
    planes->height = frame->height;
    planes->shiftX = shiftX;
    planes->shiftY = shiftY;
    for (int i = 0; i < 3; ++i) {
      planes->planes[i] = frame->data[i];
      planes->strides[i] = frame->linesize[i];
    }
    YuvPicture colours = *planes;
    colours.matrix = input->matrix;
    colours.range = input->range;
    YuvToDib(colours, dib);
    *havePlanes = true;
    return true;
  }
  SwsContext* before = input->scaler;
  input->scaler = sws_getCachedContext(input->scaler, frame->width, frame->height, (AVPixelFormat)frame->format,
                                       input->width, input->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                       nullptr);
  if (input->scaler == nullptr) return false;
  if (input->scaler != before || !input->scalerColours) {
    const int sws[] = {SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_BT2020};
    const int* table = sws_getCoefficients(sws[(int)input->matrix]);
    sws_setColorspaceDetails(input->scaler, table, input->range == YuvRange::Full ? 1 : 0, table, 1, 0, 1 << 16,
                             1 << 16);
    input->scalerColours = true;
  }
  // A negative stride from the last row writes the picture bottom-up.
  const int rowBytes = (int)DibRowBytes(input->width);
  uint8_t* rows[4] = {dib + (size_t)(input->height - 1) * rowBytes, nullptr, nullptr, nullptr};
  int strides[4] = {-rowBytes, 0, 0, 0};
  sws_scale(input->scaler, frame->data, frame->linesize, 0, frame->height, rows, strides);
  return true;
}

}  // namespace

MediaInput* OpenMediaInput(const std::string& path, bool deinterlace, MediaInfo* info, std::string* error) {
  MediaInput* input = new MediaInput;
  input->path = path;
  input->deinterlace = deinterlace;
  if (!OpenFormat(input, error)) {
    CloseMediaInput(input);
    return nullptr;
  }
  const AVStream* stream = input->format->streams[input->stream];
  info->width = input->width = stream->codecpar->width;
  info->height = input->height = stream->codecpar->height;
  AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                      : stream->r_frame_rate;
  int num = 0, den = 0;
  if (rate.num > 0 && rate.den > 0) av_reduce(&num, &den, rate.num, rate.den, 0x7FFFFFFF);
  info->rate = num;
  info->scale = den;
  int shiftX, shiftY;
  bool fullFormat = false;
  OwnLayout((AVPixelFormat)stream->codecpar->format, &shiftX, &shiftY, &fullFormat);
  info->matrix = input->matrix = MatrixOf(stream->codecpar->color_space);
  info->range = input->range =
      fullFormat || stream->codecpar->color_range == AVCOL_RANGE_JPEG ? YuvRange::Full : YuvRange::Limited;
  if (input->width <= 0 || input->height <= 0) {
    *error = "'" + path + "' gives no picture size";
    CloseMediaInput(input);
    return nullptr;
  }
  if (!ScanPackets(input, info, error) || !StartDecoding(input, error)) {
    CloseMediaInput(input);
    return nullptr;
  }
  PlaceOnRateGrid(input, info);
  // Starting the decoder opened the file again: the stream read above is gone.
  const AVFieldOrder fields = input->format->streams[input->stream]->codecpar->field_order;
  info->interlaced = fields == AV_FIELD_TT || fields == AV_FIELD_BB || fields == AV_FIELD_TB || fields == AV_FIELD_BT;
  input->frameCount = info->frameCount;
  return input;
}

void SetMediaColours(MediaInput* input, YuvMatrix matrix, YuvRange range) {
  input->matrix = matrix;
  input->range = range;
  input->scalerColours = false;
}

void KeepStoredFrames(MediaInput* input, MediaInfo* info) {
  if (input->sourceOf.empty()) return;
  std::vector<uint32_t> keys;
  for (uint32_t key : info->keyFrames) keys.push_back((uint32_t)input->sourceOf[key]);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  info->keyFrames.swap(keys);
  info->frameCount = info->storedFrames;
  input->frameCount = info->frameCount;
  input->sourceOf.clear();
}

bool ReadMediaFrame(MediaInput* input, int32_t shown, uint8_t* dib, YuvPicture* planes, bool* havePlanes,
                    std::string* error) {
  const int32_t index =
      shown >= 0 && (size_t)shown < input->sourceOf.size() ? input->sourceOf[(size_t)shown] : shown;
  if (index < input->nextFrame - (input->haveLast ? 1 : 0)) {
    if (!StartDecoding(input, error)) return false;
    input->haveLast = false;
  }
  *havePlanes = input->haveLast && input->framePlanes;
  if (index == input->nextFrame - 1 && input->haveLast) return true;  // dib still holds it
  while (input->nextFrame <= index) {
    if (!DecodeNext(input)) {
      // Fewer pictures than packets: the clip's last picture stands in.
      if (!input->haveLast) {
        *error = "'" + input->path + "' gives no picture";
        return false;
      }
      if (!input->warnedShort)
        std::fprintf(stderr, "\ntr8k: warning: %s decodes to %d frames; the last one is repeated\n",
                     input->path.c_str(), input->nextFrame);
      input->warnedShort = true;
      return true;
    }
    input->framePlanes = false;
    const bool converted = ConvertFrame(input, dib, planes, &input->framePlanes);
    *havePlanes = input->framePlanes;
    if (!converted) {
      *error = "cannot convert the pictures of '" + input->path + "' to bgr24";
      return false;
    }
    input->haveLast = true;
    ++input->nextFrame;
  }
  return true;
}

void CloseMediaInput(MediaInput* input) {
  if (input == nullptr) return;
  CloseDecoding(input);
  delete input;
}

void PrepareStandardInput() {}
