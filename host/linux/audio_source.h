// The input's first audio stream as packets an AVI can hold, placed on the
// time line of a job's video: the video's first frame is time 0 and its end
// closes the sound. Packets are copied as they are where that keeps the
// sound within half a packet of the picture; otherwise the sound is decoded,
// lined up by its time stamps (silence for gaps, overlaps dropped) and
// encoded again.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AudioSource;

// True when input has an audio stream libavformat can see.
bool InputHasAudio(const std::string& input);

// Opens the sound for a video of frameCount frames of scale/rate seconds.
// Null with *found false and *error empty when the input has no sound; null
// with *error when the input or its sound cannot be used.
AudioSource* OpenAudioSource(const std::string& input, int64_t frameCount, uint32_t scale, uint32_t rate,
                             bool* found, std::string* error);
// The stream the packets belong to, and the time base of their stamps.
const AVCodecParameters* AudioSourceParameters(const AudioSource* source);
AVRational AudioSourceTimeBase(const AudioSource* source);
// The next packet, stamped from 0 on without gaps: 1, or 0 after the last,
// or -1 with *error.
int NextAudioPacket(AudioSource* source, AVPacket* packet, std::string* error);
// "copied mp3 48000 Hz stereo", "encoded aac to MP3, ..." and the like.
std::string AudioSourceSummary(const AudioSource* source);
void CloseAudioSource(AudioSource* source);
