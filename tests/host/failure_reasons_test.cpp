// The host's word on a job the codec refuses: the refused size, and the
// sizes the codec takes at the clip's width and at its height, as the
// libavcodec driver itself decides them.
#include <gtest/gtest.h>

#include <string>

#include "codecs/lavc/lavc_codec.h"
#include "codecs/lavc/lavc_driver.h"
#include "host/failure_reasons.h"

namespace {

// The sides the driver takes by its own rule: with the other side fixed
// (fixedWidth or fixedHeight above 0), or square frames (both 0).
std::string TakenText(int32_t fixedWidth, int32_t fixedHeight, const char* fourCC) {
  const DWORD code = mmioFOURCC(fourCC[0], fourCC[1], fourCC[2], fourCC[3]);
  int32_t low = 0, high = 0;
  for (int32_t side = 1; side <= 32767; ++side) {
    const int32_t width = fixedWidth > 0 ? fixedWidth : side, height = fixedHeight > 0 ? fixedHeight : side;
    if (!LavcEncodableSize(width, height, code)) continue;
    if (low == 0) low = side;
    high = side;
  }
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (fixedWidth > 0)
    return low == 0 ? "none " + std::to_string(fixedWidth) + " wide" : std::to_string(fixedWidth) + " wide, heights " + range;
  if (fixedHeight > 0)
    return low == 0 ? "none " + std::to_string(fixedHeight) + " high"
                    : std::to_string(fixedHeight) + " high, widths " + range;
  return "square frames from " + std::to_string(low) + "x" + std::to_string(low) + " to " + std::to_string(high) +
         "x" + std::to_string(high);
}

TEST(FailureReasons, CodecRefusalNamesTheSizesItTakes) {
  InstallLavcCodec();
  struct Row {
    int32_t width, height;
    int codecIndex;
    const char* fourCC;
  } rows[] = {{1, 1, 1, "MP42"}, {100, 3, 2, "MP43"}, {32767, 1, 1, "MP42"}, {16384, 16384, 3, "DIV3"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    HostOptions options;
    options.output = ::testing::TempDir() + "unused.avi";
    options.codecIndex.set = true;
    options.codecIndex.value = row.codecIndex;
    Clip clip;
    clip.width = row.width;
    clip.height = row.height;
    clip.rate = 25;
    clip.scale = 1;
    clip.frameCount = 3;
    const std::string why = ExplainRefusedJob(options, clip, clip.frameCount, nullptr);
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    EXPECT_NE(std::string::npos, why.find(std::string("the ") + row.fourCC + " encoder refuses " + size + " frames"))
        << why;
    EXPECT_NE(std::string::npos, why.find(TakenText(row.width, 0, row.fourCC))) << why;
    EXPECT_NE(std::string::npos, why.find(TakenText(0, row.height, row.fourCC))) << why;
    EXPECT_NE(std::string::npos, why.find(TakenText(0, 0, row.fourCC))) << why;
  }
}

}  // namespace

namespace {

// Limits the job checks before it sizes anything, told by the same rules.
TEST(FailureReasons, RequestsBeyondTheJob) {
  InstallLavcCodec();
  struct Row {
    int32_t width, height, rate, scale, keyInterval;
    const char* says;
  } rows[] = {
      // Rows of 98301 bytes padded to 98304, 32767 of them.
      {32767, 32767, 25, 1, 9, "a 32767x32767 frame takes 3221127168 bytes, more than the job can size"},
      {64, 48, 2147483647, 1, 2, "a key interval of 2 s at 2147483647/1 fps is 4294967295 frames"},
      {64, 48, 25, 0, 9, "rate 25/0 is not positive"},
  };
  for (const Row& row : rows) {
    HostOptions options;
    options.output = ::testing::TempDir() + "unused.avi";
    options.keyInterval.set = true;
    options.keyInterval.value = row.keyInterval;
    Clip clip;
    clip.width = row.width;
    clip.height = row.height;
    clip.rate = row.rate;
    clip.scale = row.scale;
    clip.frameCount = 3;
    const std::string why = ExplainRefusedJob(options, clip, clip.frameCount, nullptr);
    EXPECT_NE(std::string::npos, why.find(row.says)) << why;
  }
}

}  // namespace
