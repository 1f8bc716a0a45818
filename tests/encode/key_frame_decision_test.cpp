/*
 * Runs short clips through the encoder against a scripted codec and compares which frames were
 * forced to key, and which ended up key, with a table row. A row becomes settings, codec answers
 * and a plan. Each frame is then judged from outside: two compress calls mean it was forced, and
 * the writer's last flag says whether it is key. The driver's recorded inputs and calls link each
 * codec call back to its frame and show the order of the messages.
 */
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "encode/dib_layout.h"
#include "encode/job.h"
#include "encode/key_frame_decision.h"
#include "tests/encode/job_fixture.h"

namespace {

// Frames carry their own index in their first two bytes, so the scripted
// codec can answer per frame whatever order the calls come in.
void PaintIndexed(int frame, unsigned char* dib, int rowBytes) {
  // Sixteen rows are written whatever the clip's height, so the buffer needs at least rowBytes *
  // 16 bytes. The index bytes go in last because the filler would overwrite them.
  for (int i = 0; i < rowBytes * 16; ++i) dib[i] = (unsigned char)(i * 5 + frame * 3);
  dib[0] = (unsigned char)frame;
  dib[1] = (unsigned char)(frame >> 8);
}

// The index counts compress calls, not frames, so a frame compressed twice has two indexes that
// lead back to it. The low byte comes first: bytes 4 and 1 would give 4 | 256 = 260.
int FrameOf(const ScriptedDriver& driver, uint32_t compressIndex) {
  const std::vector<unsigned char>& input = driver.compressInputs[compressIndex];
  return input[0] | input[1] << 8;
}

struct DecisionRow {
  const char* name;
  uint8_t keyInfoSource;
  std::vector<uint32_t> plan;  // without the terminator; empty for none
  uint8_t checkEngine;
  uint8_t sceneLevel;
  std::set<int> codecKeyFrames;   // delta calls the codec marks key itself
  std::set<int> refusedKeyFrames; // key calls the codec does not mark key
  std::map<int, uint32_t> sizes;  // compressed size per frame, default 16
  std::set<int> noisyFrames;      // frames whose decoded delta shows noise
  std::set<int> expectedForced;
  // Frames whose final result is key by whichever route. Frame 0 is in each row because its first
  // call already asks for a key frame.
  std::set<int> expectedKeys;
};

const uint8_t Plain = 1, Mmx = 2, NoEngine = 0, Host = 1, NoPlan = 0;

// In the repeated-entry row the second 3 has already passed once frame 3 is done, so it is never
// met and 7 is never reached. In the row where the codec keeps frame 4 a delta, frame 5 becomes
// key with a single call. The codec marks no delta call key there, so the unmet request has
// carried over to frame 5. The scene rows differ by one byte: 32 stands and 33 forces.
const DecisionRow decisionRows[] = {
    {"nothing to force", NoPlan, {}, Plain, 0, {}, {}, {}, {}, {}, {0}},
    {"listed delta frames are forced", Host, {3, 6}, NoEngine, 0, {}, {}, {}, {}, {3, 6}, {0, 3, 6}},
    {"first entry 0 is already key", Host, {0, 4}, NoEngine, 0, {}, {}, {}, {}, {4}, {0, 4}},
    {"listed frame the codec made key", Host, {3, 5}, NoEngine, 0, {3}, {}, {}, {}, {5}, {0, 3, 5}},
    {"repeated entry stops the plan", Host, {3, 3, 7}, NoEngine, 0, {}, {}, {}, {}, {3}, {0, 3}},
    {"after the last entry frames are checked", Host, {2}, Plain, 0, {}, {}, {}, {6}, {2, 6}, {0, 2, 6}},
    {"unlisted frame checked in plan mode", Host, {5}, Mmx, 0, {}, {}, {}, {3}, {3, 5}, {0, 3, 5}},
    {"listed frame skips the engine", Host, {4}, Plain, 0, {}, {}, {}, {4}, {4}, {0, 4}},
    {"plain engine forces on noise", NoPlan, {}, Plain, 0, {}, {}, {}, {4, 8}, {4, 8}, {0, 4, 8}},
    {"mmx engine forces on noise", NoPlan, {}, Mmx, 0, {}, {}, {}, {2}, {2}, {0, 2}},
    {"engine off never decodes", NoPlan, {}, NoEngine, 0, {}, {}, {}, {2, 3}, {}, {0}},
    {"size at the scene threshold stands", NoPlan, {}, NoEngine, 1, {}, {}, {{3, 32}}, {}, {}, {0}},
    {"one byte above is a scene change", NoPlan, {}, NoEngine, 1, {}, {}, {{3, 33}}, {}, {3}, {0, 3}},
    {"scene level 0 leaves the engine on", NoPlan, {}, Plain, 0, {}, {}, {{3, 1000}}, {5}, {5}, {0, 5}},
    {"forced frame the codec keeps delta", NoPlan, {}, Plain, 0, {}, {4}, {}, {4}, {4}, {0, 5}},
    // A plan is handed over, so only the mode keeps frame 3 from being forced.
    {"key source 4 is no plan", 4, {3}, Plain, 0, {}, {}, {}, {6}, {6}, {0, 6}},
};

struct DecisionResult {
  std::set<int> forced, keys;
};

class KeyFrameDecision : public ScriptedJob, public ::testing::WithParamInterface<DecisionRow> {
 protected:
  void SetUp() override {
    ScriptedJob::SetUp();
    clip.paint = PaintIndexed;
    clip.frameCount = 10;
    // An interval longer than the clip: only forced frames are key after frame 0.
    encoderSettings.keyInterval = 100;
  }

  // Takes the row as an argument instead of calling GetParam, so tests without a parameter can use
  // it too. The row must outlive the codec calls, because both callbacks hold it by reference.
  DecisionResult RunFrames(const DecisionRow& row) {
    encoderSettings.keyInfoSource = row.keyInfoSource;
    encoderSettings.checkEngine = row.checkEngine;
    encoderSettings.sceneLevel = row.sceneLevel;
    ScriptedDriver* scripted = driver;
    driver->onCompress = [&row, scripted](const DriverCall& call) {
      const int frame = FrameOf(*scripted, call.compressIndex);
      const bool keyCall = (call.flags & ICCOMPRESS_KEYFRAME) != 0;
      CompressAnswer answer;
      // A key call succeeds unless the row refuses it, and a delta call is key only if the row
      // lists it. A frame compressed twice reports the same size both times.
      answer.key = keyCall ? row.refusedKeyFrames.count(frame) == 0 : row.codecKeyFrames.count(frame) != 0;
      answer.size = row.sizes.count(frame) ? row.sizes.at(frame) : 16;
      return answer;
    };
    driver->decodesNoisy = [&row, scripted](uint32_t index) {
      return row.noisyFrames.count(FrameOf(*scripted, index)) != 0;
    };

    BITMAPINFOHEADER format = DibFormat(clip.width, clip.height);
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 1;
    info.dwLength = (DWORD)clip.frameCount;
    jobContext.frameFormat = &format;
    InitWriter(&writerState, &info, &format, TestFourCC);
    EXPECT_EQ(1, OpenWriter(path.c_str(), &writerState, &encoderSettings, TestFourCC));
    std::vector<uint32_t> plan = row.plan;
    // The terminator goes in even for an empty plan, so plan[0] exists below. The cursor points
    // into this vector, which must not grow after data() is taken.
    plan.push_back(ListTerminator);
    jobContext.planCursor = row.plan.empty() ? nullptr : plan.data();
    jobContext.planCountdown = (int32_t)plan[0];

    DecisionResult result;
    for (int i = 0; i < clip.frameCount; ++i) {
      // The growth of the input list shows how often this frame was compressed: once if the first
      // result stood, twice if it was done again as a key frame.
      const size_t before = driver->compressInputs.size();
      const std::vector<unsigned char> frame = PaintFrame(clip, i);
      jobContext.currentFrame = i;
      EncodeFrame(&writerState, frame.data(), &format, encoderSettings.yDifference, encoderSettings.pixelCount);
      if (driver->compressInputs.size() - before == 2) result.forced.insert(i);
      EXPECT_LE(driver->compressInputs.size() - before, 2u) << "frame " << i;
      if (writerState.lastKeyFlag) result.keys.insert(i);
    }
    if (!row.plan.empty()) {
      EXPECT_LE(jobContext.planCursor, &plan.back()) << "cursor past the terminator";
    }
    CloseWriter(&writerState);
    // The plan vector is destroyed on return, so a cursor left in place would dangle.
    jobContext.planCursor = nullptr;
    return result;
  }
};

TEST_P(KeyFrameDecision, ForcesExactlyTheExpectedFrames) {
  const DecisionRow& row = GetParam();
  const DecisionResult result = RunFrames(row);
  EXPECT_EQ(row.expectedForced, result.forced);
  EXPECT_EQ(row.expectedKeys, result.keys);

  // Every delta frame that stood or was forced after a check went through the
  // decoder once as a delta; no decode at all without an engine.
  for (const DriverCall& call : CallsOf(*driver, ICM_DECOMPRESS)) {
    const int frame = FrameOf(*driver, call.decodedCompressIndex);
    // A frame the codec made key by itself must not appear as a delta decode. A forced frame does,
    // through the delta attempt that was replaced.
    if (call.flags == ICDECOMPRESS_NOTKEYFRAME) {
      EXPECT_NE(0, row.checkEngine) << "decode without an engine, frame " << frame;
      EXPECT_EQ(0u, result.keys.count(frame) && !result.forced.count(frame)) << "codec key frame checked " << frame;
    } else {
      EXPECT_EQ(0u, call.flags);
      EXPECT_EQ(1u, result.keys.count(frame)) << "key decode of a delta frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyFrameDecision, ::testing::ValuesIn(decisionRows),
                         [](const ::testing::TestParamInfo<DecisionRow>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores. The cast
                           // keeps isalnum defined for negative char values.
                           for (char& c : name)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return name;
                         });

class KeyFrameDecisionSteps : public KeyFrameDecision {};

// Keeps only the compress, decode and begin messages, so order and sizes can be compared at once.
// Frames are named by their painted index, so a second pass over frame 2 shows as f2 again.
std::vector<std::string> CallLines(const ScriptedDriver& driver) {
  std::vector<std::string> lines;
  for (const DriverCall& call : driver.calls) {
    const bool compress = call.mode == ICMODE_COMPRESS;
    if (call.message == ICM_COMPRESS)
      lines.push_back("compress f" + std::to_string(FrameOf(driver, call.compressIndex)) + " flags " +
                      std::to_string(call.flags) + " size " + std::to_string(call.requestedSize));
    else if (call.message == ICM_DECOMPRESS)
      lines.push_back(std::string("decode f") + std::to_string(FrameOf(driver, call.decodedCompressIndex)) +
                      (call.flags ? " delta " : " key ") + std::to_string(call.inputFormat.biSizeImage));
    else if (call.message == ICM_COMPRESS_BEGIN && compress)
      lines.push_back("compress begin");
    else if (call.message == ICM_DECOMPRESS_BEGIN)
      lines.push_back("decode begin");
  }
  return lines;
}

// The delta of frame 2 decodes noisy, so the compressor begins again before the key call and the
// decompressor before the key decode. Frame 3 then builds on the replacement on both sides. The
// budgets come from 128 * 100 = 12800 bytes: 12800 / (101 + 4) = 121 for a delta frame, and five
// times that, 605, for a key frame.
TEST_F(KeyFrameDecisionSteps, ForcedFrameRestartsBothSidesOfTheCodec) {
  DecisionRow row{"", NoPlan, {}, Plain, 0, {}, {}, {}, {2}, {2}, {0, 2}};
  clip.frameCount = 4;
  RunFrames(row);
  // Budgets at 1 kbit/s over 100 s: 121 bytes a delta frame, 605 a key frame.
  const std::vector<std::string> expected = {
      "compress begin", "decode begin",
      "compress f0 flags 1 size 605", "decode begin", "decode f0 key 16",
      "compress f1 flags 0 size 121", "decode f1 delta 16",
      "compress f2 flags 0 size 121", "decode f2 delta 16",
      "compress begin", "compress f2 flags 1 size 605", "decode begin", "decode f2 key 16",
      "compress f3 flags 0 size 121", "decode f3 delta 16"};
  EXPECT_EQ(expected, CallLines(*driver));
}

TEST_F(KeyFrameDecisionSteps, CountdownWrapsAndNeverComesBack) {
  // The countdown after the last entry is -(frame + 2) and only goes down.
  DecisionRow row{"", Host, {1}, NoEngine, 0, {}, {}, {}, {}, {1}, {0, 1}};
  // Frame 1 leaves -3 and frames 2 to 9 take one each, so the run ends at -11 without meeting zero
  // again.
  RunFrames(row);
  EXPECT_EQ(-(1 + 2) - 8, jobContext.planCountdown);
}

// Frame 3 is noisy and the engine is on, so a decode would force it. With the decompressor
// refused, its first result stands.
TEST_F(KeyFrameDecisionSteps, NoDecompressorMeansNoCheck) {
  driver->refuseDecompressOpen = true;
  DecisionRow row{"", NoPlan, {}, Plain, 0, {}, {}, {}, {3}, {}, {0}};
  const DecisionResult result = RunFrames(row);
  EXPECT_TRUE(result.forced.empty());
  EXPECT_TRUE(CallsOf(*driver, ICM_DECOMPRESS).empty());
}

}  // namespace
