// Whole jobs through the reference codec, a real temporal codec: starved
// delta frames leave stale blocks behind, which the check engines must see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "codecs/refcodec/ref_driver.h"
#include "plugin/entry.h"
#include "plugin/settings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/job_runner.h"

namespace {

const DWORD Mp42 = mmioFOURCC('M', 'P', '4', '2');
int compressBegins = 0;

// Each forced key frame restarts the compressor: a begin message beyond the
// first counts one forced frame.
LRESULT CountingDriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
  if (message == ICM_COMPRESS_BEGIN) ++compressBegins;
  return RefCodecDriverProc(id, driver, message, p1, p2);
}

// A tiled picture drifting one pixel a frame, or after `cutAt` a different
// picture altogether.
void Pan(int frame, unsigned char* dib, int rowBytes, int width, int height, int cutAt) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = dib + y * rowBytes + x * 3;
      if (cutAt >= 0 && frame >= cutAt) {
        p[0] = (unsigned char)(255 - y * 2), p[1] = (unsigned char)(x * 5), p[2] = (unsigned char)((x ^ y) * 7);
        continue;
      }
      // Tiles of 8 pixels over a gentle gradient: a one-pixel step changes
      // only the tile edges, so no frame looks like a scene change.
      const int u = x + frame, v = y;
      const int tile = ((u / 8 + v / 8) % 2) * 60;
      p[0] = (unsigned char)(40 + tile + v / 2), p[1] = (unsigned char)(60 + tile + u / 4),
      p[2] = (unsigned char)(80 + tile);
    }
}

class ReferenceCodecJob : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginInit();
    ICRemove(ICTYPE_VIDEO, Mp42, 0);
    ICInstall(ICTYPE_VIDEO, Mp42, (LPARAM)CountingDriverProc, nullptr, ICINSTALL_FUNCTION);
    compressBegins = 0;
    clip.width = 160;
    clip.height = 120;
    clip.frameCount = 40;
    clip.paint = [this](int frame, unsigned char* dib, int rowBytes) {
      Pan(frame, dib, rowBytes, clip.width, clip.height, cutAt);
    };
  }
  void TearDown() override { ICRemove(ICTYPE_VIDEO, Mp42, 0); }

  std::vector<bool> RunAndReadKeys(const std::string& name) {
    path = TempPath(name + ".avi");
    compressBegins = 0;
    EXPECT_EQ(1, RunJob(clip, path).result);
    ProbedStream probed;
    EXPECT_TRUE(ProbeAvi(path, &probed));
    std::vector<bool> keys;
    for (const ProbedPacket& packet : probed.packets) keys.push_back(packet.key);
    return keys;
  }

  TestClip clip;
  int cutAt = -1;
  std::string path;
};

TEST_F(ReferenceCodecJob, StarvedPanIsRescuedOnlyWithAnEngine) {
  encoderSettings.bitrate = 40;  // a few hundred bytes a delta frame
  for (uint8_t engine : {1, 2}) {
    encoderSettings.checkEngine = engine;
    const std::vector<bool> keys = RunAndReadKeys("pan-engine-" + std::to_string(engine));
    ASSERT_EQ(40u, keys.size());
    EXPECT_GT(compressBegins - 1, 0) << "engine " << (int)engine << " forced nothing";
  }
  encoderSettings.checkEngine = 0;
  RunAndReadKeys("pan-engine-0");
  EXPECT_EQ(0, compressBegins - 1);
}

TEST_F(ReferenceCodecJob, HardCutWithSceneLevelIsAKeyFrame) {
  encoderSettings.bitrate = 20000;
  encoderSettings.checkEngine = 0;
  encoderSettings.sceneLevel = 1;
  cutAt = 25;
  const std::vector<bool> keys = RunAndReadKeys("cut");
  ASSERT_EQ(40u, keys.size());
  EXPECT_TRUE(keys[25]);
}

TEST_F(ReferenceCodecJob, LogListsExactlyTheKeyFramesWritten) {
  encoderSettings.bitrate = 40;
  encoderSettings.checkEngine = 2;
  encoderSettings.createLog = 1;
  const std::string log = TempPath("keys.txt");
  std::snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", log.c_str());
  const std::vector<bool> keys = RunAndReadKeys("logged");
  std::ostringstream expected;
  expected << "<Key-frame List>\r\n";
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i]) expected << i << "\r\n";
  expected << "<End of Key-frame List>\r\n";
  std::ifstream in(log, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(expected.str(), written.str());
  EXPECT_GT(std::count(keys.begin(), keys.end(), true), 1);
}

}  // namespace
