// The plug-in's whole job with this driver installed: every AVI it writes
// decodes, and every sample's key flag matches the picture decoded from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "plugin/settings.h"
#include "tests/lavc/lavc_fixture.h"
#include "tests/support/job_runner.h"

namespace {

// Returns the packets in file order. A file that can't be opened gives an empty list, which the
// caller notices as a wrong sample count. Streams aren't told apart, so the count only fits an AVI
// with nothing but video.
std::vector<Encoded> ReadSamples(const std::string& path) {
  std::vector<Encoded> samples;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return samples;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    Encoded sample{};
    sample.bytes.assign(packet->data, packet->data + packet->size);
    sample.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    samples.push_back(std::move(sample));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return samples;
}

TEST(LavcJob, EveryFourCCsAviDecodesAndItsKeyFlagsMatchThePictures) {
  InstallDriverOnce();
  const Clip source = MakeClip(SceneCuts, 176, 144, 40);
  struct Row {
    uint8_t codecIndex;
    const char* fourCC;
    uint8_t checkEngine;
  };
  // The index chosen in the settings must belong to the FourCC beside it, since the decoder is
  // picked by the FourCC alone.
  const Row rows[] = {{1, "MP42", 0}, {2, "MP43", 1}, {3, "DIV3", 2}, {4, "DIV4", 1}, {1, "MP42", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fourCC) + " engine " + std::to_string(row.checkEngine));
    // The settings are global, so each row starts from the defaults and takes nothing over from
    // the row before.
    SetDefaultSettings(&encoderSettings);
    encoderSettings.codecIndex = row.codecIndex;
    encoderSettings.checkEngine = row.checkEngine;
    encoderSettings.bitrate = 400;
    // With 40 frames, one such call falls inside the clip, besides the first frame.
    encoderSettings.keyInterval = 1;  // periodic key calls every 31 frames
    TestClip clip;
    clip.width = source.width;
    clip.height = source.height;
    clip.frameCount = (int)source.frames.size();
    clip.paint = [&source](int frame, unsigned char* dib, int) {
      std::memcpy(dib, source.frames[frame].data(), source.frames[frame].size());
    };
    std::string path = TempPath(std::string("job-") + row.fourCC + std::to_string(row.checkEngine) + ".avi");
    JobRun run = RunJob(clip, path);
    ASSERT_EQ(run.result, 1);
    std::vector<Encoded> samples = ReadSamples(path);
    ASSERT_EQ(samples.size(), source.frames.size());
    // One decoder takes the samples in order, because a delta can only be decoded on top of the
    // picture before it.
    IndependentDecoder decoder(row.fourCC, source.width, source.height);
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_TRUE(decoder.Decode(samples[i].bytes)) << "sample " << i;
      // Cuts at frames 8, 16, 24 and 32 may make the encoder choose an intra picture unasked. The
      // flag in the file must follow the picture, not the call.
      EXPECT_EQ(decoder.PictureIsIntra(), samples[i].key) << "sample " << i;
      EXPECT_GT(PsnrOfDibs(source.frames[i], decoder.PictureAsDib(), source.width, source.height), 24.0)
          << "sample " << i;
    }
    // Decoding has to be able to start here, with no earlier picture to build on.
    EXPECT_TRUE(samples[0].key);
    std::remove(path.c_str());
  }
}

}  // namespace
