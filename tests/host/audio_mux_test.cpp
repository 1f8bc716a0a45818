// The input's sound in the AVI: in step with the picture, cut to its length,
// and the video stream exactly as the plug-in wrote it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio_mux.h"
#include "host/avi_index.h"
#include "tests/host/program_runner.h"
#include "tests/support/avi_reader.h"

namespace {

using namespace host_program;

// The sound is silent until 0.5 s into its own time, then a loud tone: where
// the tone starts in the AVI shows where the sound lies against the picture.
const char* const ToneAt500 = "aevalsrc='if(gte(t,0.5),0.8*sin(2*PI*1000*t),0)':d=2";

bool MakeClip(const std::string& path, const std::string& audioArguments, int seconds = 2) {
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=" + std::to_string(seconds) +
                              " " + audioArguments +
                              " -c:v libx264 -shortest '" + path + "'";
  return std::system(command.c_str()) == 0;
}

// Milliseconds from the AVI's start to the tone, decoded at 48 kHz; -1 when
// no tone is found.
double ToneOnsetMs(const std::string& path) {
  const std::string command = "ffmpeg -v error -i '" + path + "' -map 0:a -ac 1 -ar 48000 -f s16le - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  int16_t sample = 0;
  long index = 0;
  double onset = -1;
  while (std::fread(&sample, sizeof sample, 1, pipe) == 1) {
    if (onset < 0 && std::abs(sample) > 8000) onset = index / 48.0;
    ++index;
  }
  pclose(pipe);
  return onset;
}

struct StreamTimes {
  double videoStart = -1, videoDuration = -1, audioStart = -1, audioDuration = -1;
  int streams = 0;
};

StreamTimes ProbeTimes(const std::string& path) {
  StreamTimes times;
  const std::string command = "ffprobe -v error -show_entries stream=codec_type,start_time,duration "
                              "-of csv=p=0 '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  char line[256];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    char type[16] = "";
    double start = -1, duration = -1;
    // ffprobe prints N/A for a PCM stream's duration; the start still counts.
    if (std::sscanf(line, "%15[a-z],%lf,%lf", type, &start, &duration) < 2) continue;
    ++times.streams;
    if (std::string(type) == "video") {
      times.videoStart = start;
      times.videoDuration = duration;
    } else if (std::string(type) == "audio") {
      times.audioStart = start;
      times.audioDuration = duration;
    }
  }
  if (pipe != nullptr) pclose(pipe);
  return times;
}

// The video stream as a player sees it and as the file stores it.
void ExpectSameVideo(const std::string& expected, const std::string& actual) {
  ProbedStream a, b;
  ASSERT_TRUE(ProbeAvi(expected, &a));
  ASSERT_TRUE(ProbeAvi(actual, &b));
  ASSERT_EQ(a.packets.size(), b.packets.size());
  ASSERT_FALSE(a.packets.empty());
  for (size_t i = 0; i < a.packets.size(); ++i) {
    EXPECT_EQ(a.packets[i].hash, b.packets[i].hash) << "sample " << i;
    EXPECT_EQ(a.packets[i].key, b.packets[i].key) << "sample " << i;
  }
  AviContents was, now;
  std::string error;
  ASSERT_TRUE(ReadAviContents(expected, &was, &error)) << error;
  ASSERT_TRUE(ReadAviContents(actual, &now, &error)) << error;
  EXPECT_EQ(was.streamHeader, now.streamHeader);
  EXPECT_EQ(was.format, now.format);
  EXPECT_EQ(std::vector<uint8_t>(was.mainHeader.begin(), was.mainHeader.begin() + 4),
            std::vector<uint8_t>(now.mainHeader.begin(), now.mainHeader.begin() + 4));
  // The file's own index: the same sizes and key flags, sample by sample.
  ASSERT_EQ(was.samples.size(), now.samples.size());
  for (size_t i = 0; i < was.samples.size(); ++i) {
    EXPECT_EQ(was.samples[i].size, now.samples[i].size) << "sample " << i;
    EXPECT_EQ(was.samples[i].key, now.samples[i].key) << "sample " << i;
  }
}

struct SoundRow {
  const char* name;
  std::string audio;       // ffmpeg arguments that add the sound
  const char* container;   // file extension
  const char* says;        // the start of the summary line's text
  double onsetMs;          // where the tone belongs, against the picture
  double toleranceMs;      // how far copying may put it off (half a packet)
};

const SoundRow soundRows[] = {
    {"aac_encoded", "-f lavfi -i \"" + std::string(ToneAt500) + ":s=48000:c=stereo\" -c:a aac", "mp4",
     "encoded aac 48000 Hz stereo to MP3", 500, 0.5},
    {"mp3_copied", "-f lavfi -i \"" + std::string(ToneAt500) + ":s=48000:c=stereo\" -c:a libmp3lame", "mp4",
     "copied mp3 48000 Hz stereo", 500, 12.5},
    {"pcm_copied", "-f lavfi -i \"" + std::string(ToneAt500) + ":s=44100:c=mono\" -c:a pcm_s16le", "mkv",
     "copied pcm_s16le 44100 Hz", 500, 0.5},
    // The sound starts 0.3 s after the picture: silence fills the gap.
    {"late_sound", "-itsoffset 0.3 -f lavfi -i \"" + std::string(ToneAt500) + ":s=32000:c=mono\" -c:a aac", "mp4",
     "encoded aac 32000 Hz mono to MP3", 800, 0.5},
};

class SoundKept : public ::testing::TestWithParam<SoundRow> {};

TEST_P(SoundKept, InStepWithThePictureAndTheVideoUntouched) {
  const SoundRow& row = GetParam();
  const std::string input = Temp(std::string("in.") + row.container), avi = Temp("with.avi"),
                    bare = Temp("bare.avi");
  ASSERT_TRUE(MakeClip(input, row.audio));
  const Ran ran = RunProgram("'" + input + "' -o '" + avi + "'");
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find(std::string("tr8k: audio: ") + row.says)) << ran.err;

  const StreamTimes times = ProbeTimes(avi);
  EXPECT_EQ(2, times.streams);
  EXPECT_DOUBLE_EQ(0, times.videoStart);
  EXPECT_DOUBLE_EQ(0, times.audioStart);
  EXPECT_DOUBLE_EQ(2, times.videoDuration);
  // An MP3 stream ends on a whole packet; PCM has no duration in ffprobe's view.
  if (times.audioDuration > 0) {
    EXPECT_NEAR(2, times.audioDuration, 0.04);
  }
  EXPECT_NEAR(row.onsetMs, ToneOnsetMs(avi), row.toleranceMs);

  const Ran without = RunProgram("'" + input + "' --no-audio -o '" + bare + "'");
  ASSERT_EQ(0, without.code) << without.err;
  EXPECT_NE(std::string::npos, without.err.find("tr8k: audio: dropped (--no-audio)")) << without.err;
  EXPECT_EQ(1, ProbeTimes(bare).streams);
  ExpectSameVideo(bare, avi);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SoundKept, ::testing::ValuesIn(soundRows),
                         [](const ::testing::TestParamInfo<SoundRow>& info) { return std::string(info.param.name); });

// A job of fewer frames than the input has keeps the sound of those frames.
TEST(SoundInAvi, CutToTheVideosLength) {
  const std::string input = Temp("in.mp4"), avi = Temp("short.avi");
  ASSERT_TRUE(MakeClip(input, "-f lavfi -i \"" + std::string(ToneAt500) + ":s=48000:c=stereo\" -c:a aac"));
  const Ran ran = RunProgram("'" + input + "' --frames 20 -o '" + avi + "'");
  ASSERT_EQ(0, ran.code) << ran.err;
  const StreamTimes times = ProbeTimes(avi);
  EXPECT_DOUBLE_EQ(0.8, times.videoDuration);
  EXPECT_NEAR(0.8, times.audioDuration, 0.025);  // within one MP3 packet
  EXPECT_NEAR(500, ToneOnsetMs(avi), 0.5);

  // No frames, no sound: the AVI stays the plug-in's empty one.
  const std::string empty = Temp("empty.avi");
  const Ran none = RunProgram("'" + input + "' --frames 0 -o '" + empty + "'");
  ASSERT_EQ(0, none.code) << none.err;
  EXPECT_NE(std::string::npos, none.err.find("tr8k: audio: not added: the AVI holds no frames")) << none.err;
  EXPECT_EQ(1, ProbeTimes(empty).streams);
}

// A job in segments: the parts carry no sound, the joined file carries it once.
TEST(SoundInAvi, AJobInSegmentsGetsItOnTheJoinedFile) {
  const std::string input = Temp("in.mp4"), joined = Temp("joined.avi"), bare = Temp("bare.avi"),
                    part = Temp("part.avi");
  ASSERT_TRUE(MakeClip(input, "-f lavfi -i \"aevalsrc='if(gte(t,7.5),0.8*sin(2*PI*1000*t),0)':d=12:s=48000\" -c:a aac",
                       12));
  const std::string job = "'" + input + "' --jobs 2 --key-interval 1";
  const Ran ran = RunProgram(job + " -o '" + joined + "'");
  ASSERT_EQ(0, ran.code) << ran.err;
  ASSERT_NE(std::string::npos, ran.out.find("2 segments")) << ran.out;
  EXPECT_NE(std::string::npos, ran.err.find("tr8k: audio: encoded aac")) << ran.err;
  EXPECT_EQ(2, ProbeTimes(joined).streams);
  EXPECT_NEAR(7500, ToneOnsetMs(joined), 0.5);
  ASSERT_EQ(0, RunProgram(job + " --no-audio -o '" + bare + "'").code);
  ExpectSameVideo(bare, joined);
  ASSERT_EQ(0, RunProgram("'" + input + "' --segment 2/2 --key-interval 1 -o '" + part + "'").code);
  EXPECT_EQ(1, ProbeTimes(part).streams);
}

// Inputs without sound leave the AVI as the plug-in wrote it, and say so.
TEST(SoundInAvi, NoneInTheInput) {
  const std::string silent = Temp("silent.mp4"), y4m = Temp("clip.y4m");
  ASSERT_TRUE(MakeClip(silent, ""));
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=32x32:r=25:d=0.2 '" + y4m + "'").c_str()));
  for (const std::string& input : {silent, y4m}) {
    const std::string avi = input + ".avi";
    const Ran ran = RunProgram("'" + input + "' -o '" + avi + "'");
    ASSERT_EQ(0, ran.code) << ran.err;
    EXPECT_NE(std::string::npos, ran.err.find("tr8k: audio: none in the input")) << ran.err;
    EXPECT_EQ(std::string::npos, ran.err.find("test data")) << "libavcodec's AVIs are no test data\n" << ran.err;
    EXPECT_EQ(1, ProbeTimes(avi).streams);
  }
}

// The same function serves any finished AVI, and a failure leaves it whole.
TEST(SoundInAvi, AFailedMuxLeavesTheAviAsItWas) {
  const std::string input = Temp("in.mp4"), avi = Temp("kept.avi");
  ASSERT_TRUE(MakeClip(input, "-f lavfi -i \"" + std::string(ToneAt500) + ":s=48000:c=stereo\" -c:a aac"));
  ASSERT_EQ(0, RunProgram("'" + input + "' --no-audio -o '" + avi + "'").code);
  const std::string before = ReadText(avi);
  std::string summary, error;
  EXPECT_FALSE(MuxAudio(Temp("missing.mp4"), avi, AudioOptions(), &summary, &error));
  EXPECT_NE(std::string::npos, error.find("missing.mp4")) << error;
  EXPECT_EQ(before, ReadText(avi));
  ASSERT_TRUE(MuxAudio(input, avi, AudioOptions(), &summary, &error)) << error;
  EXPECT_EQ(2, ProbeTimes(avi).streams);
}

}  // namespace
