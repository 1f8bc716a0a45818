/*
 * Turns the first audio stream of an input into packets timed from the video's first frame and
 * ended at about the video's length. OpenAudioSource picks one of two ways: packets pass through
 * unchanged when a scan shows that they keep step with the picture, or the sound is decoded,
 * resampled and encoded again. NextAudioPacket then pulls one packet per call until it returns 0
 * or -1. AudioSource holds the state between calls; when encoding, samples move through decoder,
 * resampler, fifo and encoder in that order, and running sample counts, not the encoder's stamps,
 * fix the output times.
 */
#include "host/linux/audio_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// Pointers start null, so CloseAudioSource can release a source whose opening stopped at any
// point. Members of the way not chosen keep their defaults.
struct AudioSource {
  AVFormatContext* format = nullptr;
  int stream = -1;
  AVRational inBase{0, 1};     // of the input's audio stamps
  int64_t videoStart = 0;      // the video's first frame, in inBase
  AVRational outBase{0, 1};    // of the packets given out: one tick per sample
  // Counted at the input's sample rate at first; OpenEncoding converts it when the encoder runs at
  // another rate.
  int64_t endSamples = 0;      // the video's length in outBase
  AVCodecParameters* parameters = nullptr;
  AVPacket* read = nullptr;
  int64_t position = 0;  // outBase ticks given out so far
  std::string summary;

  // Copying: packets before this one lie before the picture.
  bool copy = false;
  // Both count packets of the audio stream alone, from 0, so that the scan and the later copy
  // number them alike.
  int64_t firstKept = 0, packetNumber = 0;

  // Encoding again.
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* toEncode = nullptr;
  int64_t padding = 0;     // the encoder's delay, in outBase
  int64_t feedLimit = 0;   // samples the encoder takes in all
  int64_t fed = 0;         // samples put into the fifo
  // Counted at the decoder's rate, inserted silence included. The origin lies the encoder's
  // padding after the picture's start.
  int64_t resampled = 0;   // input samples given to the resampler, from its origin
  bool placed = false;     // the first decoded frame has been placed
  // inputDone means that nothing more enters the fifo, because the input ended or feedLimit was
  // reached. encoderFlushed keeps the closing null frame from being sent twice.
  bool inputDone = false, encoderFlushed = false;
};

namespace {

// The compressed kinds an AVI holds as they are and players expect in one.
bool CopiedAsItIs(AVCodecID id) {
  return id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_AC3;
}

// Goes by the codec's name, so pcm_alaw, pcm_mulaw and the big-endian kinds count as PCM too.
// PcmInAvi refuses those, and they are stored as 16-bit little-endian.
bool IsPcm(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor != nullptr && std::strncmp(descriptor->name, "pcm_", 4) == 0;
}

// PCM kinds a WAVE format header describes as they are.
bool PcmInAvi(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_U8 || id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_S24LE ||
         id == AV_CODEC_ID_PCM_S32LE || id == AV_CODEC_ID_PCM_F32LE;
}

// Gives text such as "mp3 44100 Hz stereo". OpenEncoding cuts it at the first space to drop the
// codec's name, so that name has to stay in front.
std::string Describe(AVCodecID id, int sampleRate, const AVChannelLayout& layout) {
  char channels[64] = "";
  // A stream that names no channel order is described as the usual one.
  AVChannelLayout named;
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&named, layout.nb_channels);
  else
    av_channel_layout_copy(&named, &layout);
  av_channel_layout_describe(&named, channels, sizeof channels);
  av_channel_layout_uninit(&named);
  return std::string(avcodec_get_name(id)) + " " + std::to_string(sampleRate) + " Hz " + channels;
}

// Takes the lowest-numbered audio stream; further sound tracks are ignored.
int FirstAudioStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return (int)i;
  return -1;
}

// When the stream details cannot be read, *format stays open, so the caller closes it after a
// failure as well.
bool OpenInput(const std::string& path, AVFormatContext** format, std::string* error) {
  if (avformat_open_input(format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(*format, nullptr) < 0) {
    *error = "cannot read the streams of '" + path + "'";
    return false;
  }
  return true;
}

// The input's first video frame, in the audio stream's time base.
int64_t VideoStart(const AVFormatContext* format, AVRational audioBase) {
  const int video = av_find_best_stream((AVFormatContext*)format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Without a video stream or a start stamp, the sound's own zero counts as the picture's start.
  if (video < 0) return 0;
  const AVStream* stream = format->streams[video];
  if (stream->start_time == AV_NOPTS_VALUE) return 0;
  // A start of 3003 in 1/90000 s becomes 1602 in 1/48000 s, rounded from 1601.6.
  return av_rescale_q(stream->start_time, stream->time_base, audioBase);
}

int64_t PacketSamples(const AudioSource* s, const AVPacket* packet) {
  const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
  // Stamps may be coarser than samples: 24 ms at 48000 Hz gives 1152. Without a duration the
  // length is worked out from the codec's parameters and the packet's bytes, and may come out as
  // 0, which CopyKeepsStep refuses.
  if (packet->duration > 0) return av_rescale_q(packet->duration, s->inBase, AVRational{1, par->sample_rate});
  return av_get_audio_frame_duration2((AVCodecParameters*)par, packet->size);
}

// Copying keeps the sound in step when its first kept packet starts within
// half a packet of the picture and the packets after it follow on without
// gaps; *offset is where that packet starts, in samples from the picture.
bool CopyKeepsStep(AudioSource* s, int64_t* offset) {
  const int sampleRate = s->format->streams[s->stream]->codecpar->sample_rate;
  const AVRational samples{1, sampleRate};
  AVPacket* packet = av_packet_alloc();
  bool started = false, steady = true;
  int64_t expected = 0, number = -1;
  // Reads on until the kept packets cover the video, the step is lost or the file ends. Sound
  // shorter than the video can therefore still be copied.
  while (steady && av_read_frame(s->format, packet) >= 0) {
    if (packet->stream_index == s->stream) {
      ++number;
      const int64_t length = PacketSamples(s, packet);
      if (packet->pts == AV_NOPTS_VALUE || length <= 0) {
        steady = false;
      } else {
        const int64_t start = av_rescale_q(packet->pts - s->videoStart, s->inBase, samples);
        // The first packet kept is the first whose middle lies after the picture's start. With
        // 1152 samples, one starting at -576 is left out and one at -575 is kept.
        if (!started && 2 * start + length > 0) {
          started = true;
          s->firstKept = number;
          *offset = start;
          expected = start;
          // Sound that starts later than half a packet, at 577 of 1152 for example, cannot be
          // copied, since NextCopied puts the first packet at 0.
          steady = 2 * start <= length;
        }
        if (started && steady) {
          if (expected >= s->endSamples) break;
          // Each start is compared with the sum of the lengths so far, not with the packet before,
          // so small drifts add up until they exceed one packet.
          steady = std::llabs(start - expected) <= length;
          expected += length;
        }
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // False also when no packet reached the picture's start.
  return started && steady;
}

bool OpenCopy(AudioSource* s, int64_t offset) {
  const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
  s->copy = true;
  s->parameters = avcodec_parameters_alloc();
  avcodec_parameters_copy(s->parameters, par);
  s->parameters->codec_tag = 0;  // the AVI muxer picks the WAVE tag
  // The input's rate is kept, so endSamples already has the right unit.
  s->outBase = AVRational{1, par->sample_rate};
  s->summary = "copied " + Describe(par->codec_id, par->sample_rate, par->ch_layout);
  // The first packet is given out at 0 whatever its offset: one that belongs at sample 480 of
  // 48000 Hz plays 10 ms ahead of the picture. The summary reports this shift.
  const int64_t ms = av_rescale(offset, 1000, par->sample_rate);
  if (ms != 0)
    s->summary += ", " + std::to_string(std::llabs(ms)) + " ms " + (ms > 0 ? "ahead of" : "behind") + " the picture";
  return true;
}

// MP3 at the input's rate where the format has it, else the nearest above.
int ChooseSampleRate(const AVCodec* codec, int wanted) {
  // A null list means that the encoder names no limits. With 44100 and 48000 as the highest rates
  // on offer, 37800 gives 44100, and 96000, having none above it, gives 48000.
  if (codec->supported_samplerates == nullptr) return wanted;
  int best = 0, highest = 0;
  for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
    if (*rate == wanted) return wanted;
    highest = std::max(highest, *rate);
    if (*rate > wanted && (best == 0 || *rate < best)) best = *rate;
  }
  return best != 0 ? best : highest;
}

// Sets up the chain from decoder to encoder. Some failures return without a message, and
// OpenAudioSource then supplies a general one. whyNotCopied is null when copying was not
// considered.
bool OpenEncoding(AudioSource* s, const char* whyNotCopied, std::string* error) {
  const AVStream* stream = s->format->streams[s->stream];
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) {
    *error = std::string("no decoder for its ") + avcodec_get_name(par->codec_id) + " sound";
    return false;
  }
  s->decoder = avcodec_alloc_context3(decoder);
  if (avcodec_parameters_to_context(s->decoder, par) < 0) return false;
  s->decoder->pkt_timebase = s->inBase;
  if (avcodec_open2(s->decoder, decoder, nullptr) < 0) {
    *error = std::string("cannot decode its ") + avcodec_get_name(par->codec_id) + " sound";
    return false;
  }

  // PCM stays PCM; anything else becomes MP3 where there is an encoder.
  AVCodecID outId = AV_CODEC_ID_MP3;
  if (IsPcm(par->codec_id)) outId = PcmInAvi(par->codec_id) ? par->codec_id : AV_CODEC_ID_PCM_S16LE;
  const AVCodec* encoder = avcodec_find_encoder(outId);
  const bool noMp3 = encoder == nullptr;
  // outId changes along with the encoder, so that the tests on it below describe what is really
  // written.
  if (noMp3) encoder = avcodec_find_encoder(outId = AV_CODEC_ID_PCM_S16LE);
  if (encoder == nullptr) {
    *error = "no audio encoder in this libavcodec";
    return false;
  }
  s->encoder = avcodec_alloc_context3(encoder);
  AVCodecContext* e = s->encoder;
  const int channels = par->ch_layout.nb_channels;
  // MP3 gets two channels at most, so six are mixed down to two by the resampler; PCM keeps the
  // input's layout.
  if (outId == AV_CODEC_ID_MP3 || channels < 1) {
    av_channel_layout_default(&e->ch_layout, channels >= 2 ? 2 : 1);
  } else {
    av_channel_layout_copy(&e->ch_layout, &par->ch_layout);
  }
  e->sample_rate = ChooseSampleRate(encoder, par->sample_rate);
  // The encoder's first listed sample format is used, and the resampler converts to it.
  e->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  e->time_base = AVRational{1, e->sample_rate};
  e->flags |= AV_CODEC_FLAG_BITEXACT;
  if (outId == AV_CODEC_ID_MP3) e->bit_rate = e->ch_layout.nb_channels == 2 ? 192000 : 96000;
  if (avcodec_open2(e, encoder, nullptr) < 0) {
    *error = std::string("cannot start the ") + encoder->name + " encoder";
    return false;
  }
  // Parameters and padding are read after the encoder is opened, because opening fills them in.
  s->parameters = avcodec_parameters_alloc();
  avcodec_parameters_from_context(s->parameters, e);
  s->outBase = AVRational{1, e->sample_rate};
  s->padding = e->initial_padding;

  AVChannelLayout inLayout;
  if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || par->ch_layout.nb_channels < 1)
    av_channel_layout_default(&inLayout, channels >= 1 ? channels : 1);
  else
    av_channel_layout_copy(&inLayout, &par->ch_layout);
  const int made = swr_alloc_set_opts2(&s->resampler, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout,
                                       (AVSampleFormat)par->format, par->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (made < 0 || swr_init(s->resampler) < 0) {
    *error = "cannot convert its sound to " + std::string(encoder->name);
    return false;
  }
  // 4096 samples is just the starting size; the fifo grows when more is written.
  s->fifo = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4096);
  s->decoded = av_frame_alloc();
  s->toEncode = av_frame_alloc();
  // The encoder delays what it is given by its padding; feeding it from that
  // much later on puts the decoded sound back where it was.
  s->feedLimit = std::max<int64_t>(0, s->endSamples * e->sample_rate / par->sample_rate - s->padding);
  // Converted after feedLimit, which still needs the count at the input's rate. Ten seconds from
  // 48000 to 44100 Hz turn 480000 into 441000, and a padding of 1105 makes feedLimit 439895.
  s->endSamples = av_rescale(s->endSamples, e->sample_rate, par->sample_rate);

  const std::string from = Describe(par->codec_id, par->sample_rate, par->ch_layout);
  const std::string described = Describe(outId, e->sample_rate, e->ch_layout);
  const std::string to = described.substr(described.find(' ') + 1);  // without the codec's name
  if (outId == AV_CODEC_ID_MP3) {
    s->summary = "encoded " + from + " to MP3, " + to + ", " + std::to_string(e->bit_rate) + " bit/s";
  } else if (outId == par->codec_id) {
    // The samples pass through decoder and encoder here too, but their PCM kind stays the same, so
    // the summary calls it copied.
    s->summary = "copied " + from;
  } else {
    s->summary = "stored " + from + " as " + avcodec_get_name(outId) + (noMp3 ? " (no MP3 encoder here)" : "");
  }
  if (whyNotCopied != nullptr) s->summary += std::string(" (") + whyNotCopied + ")";
  return true;
}

// Converts count samples of planes (the decoder's format) into the fifo, up
// to the encoder's limit; null planes give silence.
bool Resample(AudioSource* s, const uint8_t* const* planes, int count) {
  // The most samples this call can yield, including those the resampler still holds from earlier
  // calls.
  const int room = swr_get_out_samples(s->resampler, count);
  if (room <= 0) return true;
  uint8_t** out = nullptr;
  if (av_samples_alloc_array_and_samples(&out, nullptr, s->encoder->ch_layout.nb_channels, room,
                                         s->encoder->sample_fmt, 0) < 0)
    return false;
  uint8_t** silent = nullptr;
  // Silence needs real samples in the decoder's format, because swr_convert takes null input as
  // the end of the sound. A count of 0 with null planes asks for exactly that and drains it.
  if (planes == nullptr && count > 0) {
    const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
    av_samples_alloc_array_and_samples(&silent, nullptr, par->ch_layout.nb_channels, count,
                                       (AVSampleFormat)par->format, 0);
    if (silent == nullptr) return false;
    av_samples_set_silence(silent, 0, count, par->ch_layout.nb_channels, (AVSampleFormat)par->format);
    planes = silent;
  }
  const int made = swr_convert(s->resampler, out, room, (const uint8_t**)planes, count);
  if (silent != nullptr) {
    // The planes share one block that starts at the first pointer, so that block is freed first
    // and the pointer array after it.
    av_freep(&silent[0]);
    av_freep(&silent);
  }
  bool ok = made >= 0;
  // Samples past the limit are dropped: with feedLimit 439895 and 439000 already fed, 895 of 1152
  // are kept.
  const int64_t kept = std::min<int64_t>(std::max(made, 0), s->feedLimit - s->fed);
  if (ok && kept > 0) ok = av_audio_fifo_write(s->fifo, (void**)out, (int)kept) == kept;
  if (ok) s->fed += kept;
  // Reaching the limit ends DecodeMore's loop, so the rest of a longer input is not decoded.
  if (s->fed >= s->feedLimit) s->inputDone = true;
  av_freep(&out[0]);
  av_freep(&out);
  return ok;
}

// Places a decoded frame by its stamp: the first at its exact place, later
// ones only when they are more than 40 ms off (a gap or an overlap).
bool PlaceFrame(AudioSource* s, AVFrame* frame) {
  const int rate = s->decoder->sample_rate;
  // A frame without either stamp is joined straight onto the one before.
  const int64_t stamp = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  int64_t skip = 0;
  if (stamp != AV_NOPTS_VALUE) {
    // The frame's place counted from the resampler's origin. At 48000 Hz with a padding of 1105, a
    // frame 0.1 s into the picture lands at 4800 - 1105 = 3695, and that much silence goes in
    // first.
    const int64_t at = av_rescale_q(stamp - s->videoStart, s->inBase, AVRational{1, rate}) -
                       av_rescale(s->padding, rate, s->encoder->sample_rate);
    const int64_t off = at - s->resampled;
    // The tolerance is 1920 samples at 48000 Hz. Smaller differences, such as rounded stamps, are
    // left alone so that the sound is not patched at each frame.
    if (!s->placed || std::llabs(off) > rate / 25) {
      if (off > 0) {
        // A long gap is filled in pieces, which keeps the buffers small and each count within an
        // int.
        for (int64_t left = off; left > 0; left -= std::min<int64_t>(left, 4096))
          if (!Resample(s, nullptr, (int)std::min<int64_t>(left, 4096))) return false;
        s->resampled += off;
      } else {
        // The frame begins too early, so its front is cut off: 1105 samples early with 1152 in the
        // frame leaves the last 47.
        skip = std::min<int64_t>(-off, frame->nb_samples);
      }
    }
  }
  // A frame skipped whole does not count as placed, so the next one is again put at its exact
  // place.
  s->placed = s->placed || skip < frame->nb_samples;
  if (skip >= frame->nb_samples) return true;
  const int planar = av_sample_fmt_is_planar((AVSampleFormat)frame->format);
  // Bytes from one sample to the next within a plane; interleaved sound has all its channels in a
  // single plane.
  const int step = av_get_bytes_per_sample((AVSampleFormat)frame->format) * (planar ? 1 : frame->ch_layout.nb_channels);
  std::vector<const uint8_t*> planes(planar ? frame->ch_layout.nb_channels : 1);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = frame->extended_data[i] + skip * step;
  s->resampled += frame->nb_samples - skip;
  return Resample(s, planes.data(), frame->nb_samples - (int)skip);
}

// Reads and decodes until the fifo holds a frame's worth or the input ends.
bool DecodeMore(AudioSource* s, std::string* error) {
  // An encoder without a fixed frame size gets 1024 samples at a time, the same figure NextEncoded
  // uses.
  const int wanted = s->encoder->frame_size > 0 ? s->encoder->frame_size : 1024;
  while (!s->inputDone && av_audio_fifo_size(s->fifo) < wanted) {
    // The decoder is emptied before another packet is read, so it has room for the packet sent
    // further down.
    const int received = avcodec_receive_frame(s->decoder, s->decoded);
    if (received == 0) {
      const bool placed = PlaceFrame(s, s->decoded);
      av_frame_unref(s->decoded);
      if (!placed) {
        *error = "cannot convert the sound";
        return false;
      }
      continue;
    }
    if (received == AVERROR_EOF) {
      if (!Resample(s, nullptr, 0)) return false;  // what the resampler still holds
      s->inputDone = true;
      break;
    }
    if (received != AVERROR(EAGAIN)) {
      *error = "cannot decode the sound";
      return false;
    }
    if (av_read_frame(s->format, s->read) < 0) {
      // The null packet makes the decoder hand out its last frames and then report the end, which
      // the loop handles above.
      avcodec_send_packet(s->decoder, nullptr);
      continue;
    }
    if (s->read->stream_index == s->stream) {
      const int sent = avcodec_send_packet(s->decoder, s->read);
      if (sent < 0 && sent != AVERROR_INVALIDDATA) {  // a damaged packet is skipped, as players do
        av_packet_unref(s->read);
        *error = "cannot decode the sound";
        return false;
      }
    }
    av_packet_unref(s->read);
  }
  return true;
}

// Asks the encoder for a packet first and feeds it one frame each time it wants more. Returns 1
// with a packet, 0 at the end and -1 on failure.
int NextEncoded(AudioSource* s, AVPacket* packet, std::string* error) {
  AVCodecContext* e = s->encoder;
  const int frameSize = e->frame_size > 0 ? e->frame_size : 1024;
  for (;;) {
    const int received = avcodec_receive_packet(e, packet);
    if (received == 0) {
      const int64_t length = packet->duration > 0 ? packet->duration : frameSize;
      if (s->position >= s->endSamples) {  // only the encoder's tail after the picture's end
        av_packet_unref(packet);
        continue;
      }
      // The encoder's stamps are replaced by a running count from 0. Its delay needs no correction
      // here, since PlaceFrame already fed the sound earlier by the padding.
      packet->pts = packet->dts = s->position;
      packet->duration = length;
      s->position += length;
      return 1;
    }
    if (received == AVERROR_EOF) return 0;
    if (received != AVERROR(EAGAIN)) {
      *error = "cannot encode the sound";
      return -1;
    }
    if (!DecodeMore(s, error)) return -1;
    const int have = av_audio_fifo_size(s->fifo);
    // An empty fifo with no input left means that all the sound has been sent. The null frame
    // makes the encoder give out what it holds, and the loop goes on collecting it.
    if (have == 0 && s->inputDone) {
      if (s->encoderFlushed) return 0;
      s->encoderFlushed = true;
      avcodec_send_frame(e, nullptr);
      continue;
    }
    // DecodeMore stops short of a full frame only once the input is done, so a smaller take is the
    // last one.
    const int take = std::min(have, frameSize);
    // The last frame is filled up with silence for encoders that take
    // whole frames only.
    const bool whole = e->frame_size > 0 && !(e->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    AVFrame* frame = s->toEncode;
    // The encoder may still refer to the previous samples, so each frame lets go of them and gets
    // a new buffer.
    av_frame_unref(frame);
    frame->nb_samples = whole ? frameSize : take;
    frame->format = e->sample_fmt;
    frame->sample_rate = e->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &e->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0 || av_audio_fifo_read(s->fifo, (void**)frame->extended_data, take) != take) {
      *error = "out of memory";
      return -1;
    }
    if (take < frame->nb_samples)
      av_samples_set_silence(frame->extended_data, take, frame->nb_samples - take, e->ch_layout.nb_channels,
                             e->sample_fmt);
    // have was measured before the read, so this is the position of the frame's first sample: 3000
    // fed with 1848 waiting gives 1152.
    frame->pts = s->fed - have;
    if (avcodec_send_frame(e, frame) < 0) {
      *error = "cannot encode the sound";
      return -1;
    }
  }
}

// Packets keep their bytes and get new stamps that follow on without gaps, which evens out the
// small deviations CopyKeepsStep allows.
int NextCopied(AudioSource* s, AVPacket* packet) {
  while (av_read_frame(s->format, packet) >= 0) {
    // The count goes up for packets of the audio stream alone, because the stream test comes
    // first; it must match the numbering behind firstKept.
    if (packet->stream_index != s->stream || s->packetNumber++ < s->firstKept) {
      av_packet_unref(packet);
      continue;
    }
    if (s->position >= s->endSamples) {
      av_packet_unref(packet);
      return 0;
    }
    const int64_t length = PacketSamples(s, packet);
    packet->pts = packet->dts = s->position;
    packet->duration = length;
    packet->stream_index = 0;
    s->position += length;
    return 1;
  }
  return 0;
}

}  // namespace

// An input that cannot be opened counts as having no sound, and its error message is dropped.
bool InputHasAudio(const std::string& input) {
  AVFormatContext* format = nullptr;
  std::string error;
  const bool has = OpenInput(input, &format, &error) && FirstAudioStream(format) >= 0;
  avformat_close_input(&format);
  return has;
}

// The caller owns the result and ends it with CloseAudioSource. On null, *found tells whether the
// input has sound at all; without it, an error is set just when the input could not be read.
AudioSource* OpenAudioSource(const std::string& input, int64_t frameCount, uint32_t scale, uint32_t rate,
                             bool* found, std::string* error) {
  *found = false;
  AudioSource* s = new AudioSource;
  if (!OpenInput(input, &s->format, error) || (s->stream = FirstAudioStream(s->format)) < 0) {
    CloseAudioSource(s);
    return nullptr;
  }
  *found = true;
  const AVStream* stream = s->format->streams[s->stream];
  if (stream->codecpar->sample_rate <= 0) {
    *error = "its sound gives no sample rate";
    CloseAudioSource(s);
    return nullptr;
  }
  s->inBase = stream->time_base;
  s->videoStart = VideoStart(s->format, s->inBase);
  // The video's length in samples: 250 frames of 1001/30000 s at 48000 Hz make 400400.
  s->endSamples = av_rescale(frameCount * (int64_t)scale, stream->codecpar->sample_rate, rate);
  s->read = av_packet_alloc();

  const char* whyNotCopied = nullptr;
  int64_t offset = 0;
  bool ok;
  if (CopiedAsItIs(stream->codecpar->codec_id)) {
    const bool steady = CopyKeepsStep(s, &offset);
    // The scan read the whole stream; the packets are read again from the start.
    avformat_close_input(&s->format);
    // stream pointed into the context just closed and must not be used from here on; OpenCopy and
    // OpenEncoding fetch theirs from the new one. The stream number and firstKept still hold, as
    // the same file is opened again.
    ok = OpenInput(input, &s->format, error);
    if (ok && steady) {
      ok = OpenCopy(s, offset);
    } else if (ok) {
      whyNotCopied = "its packets would not meet the picture's time line";
      ok = OpenEncoding(s, whyNotCopied, error);
    }
  } else {
    ok = OpenEncoding(s, nullptr, error);
  }
  if (!ok) {
    if (error->empty()) *error = "cannot prepare its sound";
    CloseAudioSource(s);
    return nullptr;
  }
  return s;
}

// The parameters stay the source's own and last until CloseAudioSource, so a caller that needs
// them longer copies them.
const AVCodecParameters* AudioSourceParameters(const AudioSource* s) { return s->parameters; }

AVRational AudioSourceTimeBase(const AudioSource* s) { return s->outBase; }

// The packet must be blank on entry. Its times are in AudioSourceTimeBase, and the caller sets the
// stream number of its own output.
int NextAudioPacket(AudioSource* s, AVPacket* packet, std::string* error) {
  return s->copy ? NextCopied(s, packet) : NextEncoded(s, packet, error);
}

std::string AudioSourceSummary(const AudioSource* s) { return s->summary; }

void CloseAudioSource(AudioSource* s) {
  if (s == nullptr) return;
  avformat_close_input(&s->format);
  avcodec_parameters_free(&s->parameters);
  av_packet_free(&s->read);
  avcodec_free_context(&s->decoder);
  avcodec_free_context(&s->encoder);
  swr_free(&s->resampler);
  if (s->fifo != nullptr) av_audio_fifo_free(s->fifo);
  av_frame_free(&s->decoded);
  av_frame_free(&s->toEncode);
  delete s;
}
