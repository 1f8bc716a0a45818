// The finished AVI is written again beside itself with the sound interleaved,
// its video samples taken from the file's own index, and then the video
// stream's header, format and the main header's frame period the plug-in
// wrote are put back where the muxer wrote its own.
#include "host/audio_mux.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "host/avi_index.h"
#include "host/host_system.h"
#include "host/linux/audio_source.h"

namespace {

// The muxer owns both streams, so freeing it frees them. videoBase keeps the length of one frame
// in seconds apart from video->time_base, which avformat_write_header may change.
struct Output {
  AVFormatContext* muxer = nullptr;
  AVStream* video = nullptr;
  AVStream* audio = nullptr;
  AVRational videoBase{1, 1};
};

// Builds the video stream from the AVI's own headers and the audio stream from the source's
// parameters, then writes the header. On false out->muxer may already be set; MuxAudio frees it
// either way.
bool StartOutput(const std::string& path, const AviContents& avi, const AudioSource* sound, Output* out) {
  if (avformat_alloc_output_context2(&out->muxer, av_guess_format("avi", nullptr, nullptr), nullptr,
                                     path.c_str()) < 0)
    return false;
  out->muxer->flags |= AVFMT_FLAG_BITEXACT;
  out->video = avformat_new_stream(out->muxer, nullptr);
  out->audio = avformat_new_stream(out->muxer, nullptr);
  // At least 40 bytes are needed: bytes 14 and 15 are read below, and extra would wrap around if
  // the format were shorter.
  if (out->video == nullptr || out->audio == nullptr || avi.format.size() < 40) return false;

  AVCodecParameters* v = out->video->codecpar;
  const uint8_t* f = avi.format.data();
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codec_tag = avi.compression;
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  v->codec_id = av_codec_get_id(tables, avi.compression);
  v->width = avi.width;
  // A negative height goes in without its sign. RestoreVideoHeaders brings the sign back with the
  // plug-in's whole format.
  v->height = avi.height < 0 ? -avi.height : avi.height;
  v->bits_per_coded_sample = f[14] | f[15] << 8;
  const size_t extra = avi.format.size() - 40;
  if (extra > 0) {
    // libavcodec wants zeroed padding behind extradata, which extradata_size must not count. The
    // stream's parameters own the block from here on.
    v->extradata = (uint8_t*)av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE);
    if (v->extradata == nullptr) return false;
    std::copy(avi.format.begin() + 40, avi.format.end(), v->extradata);
    v->extradata_size = (int)extra;
  }
  // Seconds per frame are scale / rate in lowest terms: scale 1000 and rate 25000 give 1/25.
  int num = 1, den = 1;
  av_reduce(&num, &den, avi.scale, avi.rate, INT32_MAX);
  out->videoBase = out->video->time_base = AVRational{num, den};
  if (!avi.name.empty()) av_dict_set(&out->video->metadata, "title", avi.name.c_str(), 0);

  if (avcodec_parameters_copy(out->audio->codecpar, AudioSourceParameters(sound)) < 0) return false;
  out->audio->time_base = AudioSourceTimeBase(sound);
  // Both streams must be complete before the header is written. Their time bases may differ
  // afterwards, which is why packets are rescaled as they are written.
  return avio_open(&out->muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out->muxer, nullptr) >= 0;
}

// Copies one sample unchanged; index is its frame number and gives its time. The caller's buffer
// is reused from call to call, which works because the muxer copies the data of a packet that has
// no reference-counted buffer.
bool WriteVideoSample(Output* out, FILE* avi, const AviSample& sample, int64_t index, std::vector<uint8_t>* bytes) {
  bytes->resize(sample.size);
  // An empty sample is not read but still becomes a packet, since RestoreVideoHeaders expects as
  // many samples as before.
  if (sample.size > 0 && (!SeekFile(avi, sample.offset) || std::fread(bytes->data(), 1, sample.size, avi) != sample.size))
    return false;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  packet->data = bytes->data();
  packet->size = (int)sample.size;
  packet->stream_index = out->video->index;
  packet->pts = packet->dts = av_rescale_q(index, out->videoBase, out->video->time_base);
  packet->duration = av_rescale_q(1, out->videoBase, out->video->time_base);
  if (sample.key) packet->flags |= AV_PKT_FLAG_KEY;
  const bool written = av_interleaved_write_frame(out->muxer, packet) >= 0;
  av_packet_free(&packet);
  return written;
}

// Video and sound in the order of their times, so that the muxer holds back
// little of either.
bool WriteStreams(Output* out, const AviContents& avi, const std::string& aviPath, AudioSource* sound,
                  std::string* error) {
  FILE* file = std::fopen(aviPath.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read '" + aviPath + "' again";
    return false;
  }
  // One packet object serves all the sound: writing it hands its data to the muxer and leaves it
  // blank for the next.
  AVPacket* audio = av_packet_alloc();
  const AVRational audioBase = AudioSourceTimeBase(sound);
  // pending is 1 while audio holds a packet not yet written, 0 once the sound has ended and -1
  // after a failure.
  int pending = audio != nullptr ? NextAudioPacket(sound, audio, error) : -1;
  std::vector<uint8_t> bytes;
  bool ok = true;
  // The loop runs one step past the last sample to write the remaining sound. At 25 frames per
  // second and 48000 Hz, frame 1 starts at sample 1920, so packets at 0 and 1152 go before it and
  // one at 2304 waits for frame 2.
  for (size_t i = 0; ok && pending >= 0 && i <= avi.samples.size(); ++i) {
    // Sound that starts before frame i (or, after the last frame, all of it).
    while (pending == 1 &&
           (i == avi.samples.size() || av_compare_ts(audio->pts, audioBase, (int64_t)i, out->videoBase) < 0)) {
      audio->stream_index = out->audio->index;
      av_packet_rescale_ts(audio, audioBase, out->audio->time_base);
      ok = av_interleaved_write_frame(out->muxer, audio) >= 0;
      if (!ok) break;
      pending = NextAudioPacket(sound, audio, error);
    }
    if (ok && i < avi.samples.size()) ok = WriteVideoSample(out, file, avi.samples[i], (int64_t)i, &bytes);
  }
  if (!ok && error->empty()) *error = "cannot write the AVI with its sound";
  // A sound failure leaves ok true and pending negative, so both are tested before the trailer is
  // written. The output's error field is looked at last, to catch writes that failed along the
  // way.
  ok = ok && pending >= 0 && av_write_trailer(out->muxer) >= 0 && out->muxer->pb->error == 0;
  av_packet_free(&audio);
  std::fclose(file);
  return ok;
}

// Overwrites bytes in place and moves nothing, so size must match what already stands at offset.
bool WriteAt(FILE* file, int64_t offset, const uint8_t* bytes, size_t size) {
  return SeekFile(file, offset) && std::fwrite(bytes, 1, size, file) == size;
}

// The muxer derives the video header from its own view of the stream; the
// plug-in's exact rate, quality, frame rectangle and format go back in.
bool RestoreVideoHeaders(const std::string& path, const AviContents& was, std::string* error) {
  // The new file is read back to learn where the muxer put its headers.
  AviContents now;
  if (!ReadAviContents(path, &now, error)) return false;
  // Equal sizes are required because the old headers are laid over the new ones. The sample count
  // must agree too, as the restored stream header describes the plug-in's samples.
  if (now.streamHeader.size() != was.streamHeader.size() || now.format.size() != was.format.size() ||
      now.mainHeader.size() < 4 || was.mainHeader.size() < 4 || now.samples.size() != was.samples.size()) {
    *error = "the remuxed AVI's video headers differ in size from the plug-in's";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "r+b");
  bool ok = file != nullptr && WriteAt(file, now.streamHeaderAt, was.streamHeader.data(), was.streamHeader.size()) &&
            WriteAt(file, now.formatAt, was.format.data(), was.format.size()) &&
            WriteAt(file, now.mainHeaderAt, was.mainHeader.data(), 4);  // the frame period
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed write.
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) *error = "cannot write the video headers back";
  return ok;
}

}  // namespace

// Returns true with a summary also when there is nothing to add. The AVI at aviPath is only read
// until the final rename, so a failure before that leaves it as it was.
bool MuxAudio(const std::string& input, const std::string& aviPath, const AudioOptions& options,
              std::string* summary, std::string* error) {
  error->clear();
  if (!options.keep) {
    *summary = InputHasAudio(input) ? "dropped (--no-audio)" : "none in the input";
    return true;
  }
  AviContents avi;
  if (!ReadAviContents(aviPath, &avi, error)) return false;
  if (avi.samples.empty()) {
    *summary = InputHasAudio(input) ? "not added: the AVI holds no frames" : "none in the input";
    return true;
  }
  bool found = false;
  AudioSource* sound = OpenAudioSource(input, (int64_t)avi.samples.size(), avi.scale, avi.rate, &found, error);
  if (sound == nullptr) {
    // A null source has three meanings: found set means sound that cannot be prepared, an error
    // without found means an unreadable input, and neither means an input without sound, which is
    // no failure.
    if (found || !error->empty()) return false;
    *summary = "none in the input";
    return true;
  }
  // The new file lies in the AVI's own folder, so the rename stays within one file system.
  const std::string temporary = aviPath + ".tr8k-audio";
  Output out;
  bool ok = StartOutput(temporary, avi, sound, &out);
  if (!ok) *error = "cannot start writing '" + temporary + "'";
  ok = ok && WriteStreams(&out, avi, aviPath, sound, error);
  // The output has to be closed before RestoreVideoHeaders opens it again, or bytes still buffered
  // would be missing from it. This also cleans up after a StartOutput that failed halfway.
  if (out.muxer != nullptr) {
    avio_closep(&out.muxer->pb);
    avformat_free_context(out.muxer);
  }
  ok = ok && RestoreVideoHeaders(temporary, avi, error);
  if (ok && std::rename(temporary.c_str(), aviPath.c_str()) != 0) {
    *error = "cannot replace '" + aviPath + "' with its version with sound";
    ok = false;
  }
  // The summary is taken while the source still exists; on failure the half-made file is removed.
  if (ok) *summary = AudioSourceSummary(sound);
  else std::remove(temporary.c_str());
  CloseAudioSource(sound);
  return ok;
}
