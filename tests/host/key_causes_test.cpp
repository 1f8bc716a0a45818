// Why each key frame was made: the classifier on message sequences, and the
// whole host on jobs scripted to make each cause at a known frame.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/key_causes.h"
#include "tests/host/program_runner.h"
#include "tests/host/scripted_clip.h"

namespace {

using namespace host_program;
using namespace scripted_clip;

// A job as the codec manager sees it, one letter an event:
//   B begin; K key call answered key; k key call answered delta;
//   D delta call answered delta (size 10); S the same, size 500;
//   C delta call answered key; d decode of a delta.
std::vector<FrameCause> Play(const std::string& events, uint32_t interval, uint32_t threshold,
                             std::vector<uint32_t> planned = {}) {
  KeyCauseTracker t;
  t.sceneThreshold = threshold;
  t.planned = planned;
  ResetKeyCauseFrames(&t);
  NoteFramesInfo(&t, 384000, interval);
  for (char e : events) {
    switch (e) {
      case 'B': NoteCompressBegin(&t); break;
      case 'K': NoteCompress(&t, true, true, 100); break;
      case 'k': NoteCompress(&t, true, false, 20); break;
      case 'D': NoteCompress(&t, false, false, 10); break;
      case 'S': NoteCompress(&t, false, false, 500); break;
      case 'C': NoteCompress(&t, false, true, 90); break;
      case 'd': NoteDeltaDecode(&t); break;
    }
  }
  return t.frames;
}

std::string Causes(const std::vector<FrameCause>& frames) {
  std::string text;
  for (const FrameCause& f : frames) text += std::string(text.empty() ? "" : " ") + KeyCauseName(f.cause);
  return text;
}

TEST(KeyCauses, MessageSequences) {
  struct Row {
    const char* name;
    const char* events;
    uint32_t interval, threshold;
    std::vector<uint32_t> planned;
    const char* causes;
  } rows[] = {
      {"first, deltas, periodic", "BKDdDdK", 3, 0, {}, "first none none periodic"},
      {"the codec's own key frame", "BKDC", 100, 0, {}, "first none codec"},
      {"decoded then restarted: noise", "BKDdBK", 100, 400, {}, "first noise"},
      {"restarted, larger than the threshold: scene", "BKSBK", 100, 400, {}, "first scene"},
      {"restarted, no larger than the threshold: plan", "BKDDBK", 100, 400, {}, "first none plan"},
      {"a listed frame is planned whatever its size", "BKSBK", 100, 400, {1}, "first plan"},
      {"scene test off: a restart is the plan's", "BKSBK", 100, 0, {}, "first plan"},
      // A forced call the codec turns down leaves a delta; the plug-in's next
      // call is a key call, made for the same reason.
      {"a turned-down force is made up next frame", "BKDdBkK", 100, 0, {}, "first none noise"},
      {"a periodic call after a turned-down force", "BKDdBkDK", 3, 0, {}, "first none none periodic"},
  };
  for (const Row& row : rows) {
    const std::vector<FrameCause> frames = Play(row.events, row.interval, row.threshold, row.planned);
    EXPECT_EQ(row.causes, Causes(frames)) << row.name;
  }
}

TEST(KeyCauses, ForcedFrameKeepsBothSizes) {
  const std::vector<FrameCause> frames = Play("BKSBK", 100, 400);
  ASSERT_EQ(2u, frames.size());
  EXPECT_TRUE(frames[1].forced);
  EXPECT_EQ(500u, frames[1].rejectedSize);
  EXPECT_EQ(100u, frames[1].size);
  EXPECT_EQ((std::vector<size_t>{0, 1, 0, 0, 0, 1, 0, 0, 0}), CountKeyCauses(frames));
}

// Jobs scripted so that each cause happens once, at a known frame, on both
// codec drivers. Flat frames code exactly and tiny, so nothing else fires.
TEST(KeyCauses, ScriptedJobsOnBothDrivers) {
  struct Row {
    const char* name;
    const char* driver;
    const char* recipe;
    std::string arguments;
    std::map<int, std::string> keys;
  } rows[] = {
      // 2 s at 10 fps: 21 frames between periodic key frames, counted from
      // the planned one at 5.
      {"plan and periodic", "ref", "f*30", "--engine none --key-interval 2 --list PLAN", {{0, "first"}, {5, "plan"}, {26, "periodic"}}},
      {"plan and periodic", "lavc", "f*30", "--engine none --key-interval 2 --list PLAN", {{0, "first"}, {5, "plan"}, {26, "periodic"}}},
      // A new picture on part of the frame: too few blocks for the reference
      // codec's own cut test, far more bytes than scene level 1 allows.
      {"scene", "ref", "f*6,h*6", "--engine none --scene-level 1 --key-interval 100 --bitrate 1000", {{0, "first"}, {6, "scene"}}},
      {"scene", "lavc", "f*6,h*6", "--engine none --scene-level 1 --key-interval 100 --bitrate 1000", {{0, "first"}, {6, "scene"}}},
      // A detailed patch on a starved budget decodes noisy once; the key
      // frame that replaces it holds for the frames after. The libavcodec
      // driver spends what the flat frames saved on the patch, so it is
      // starved harder to decode noisy.
      {"noise", "ref", "f*6,p*6", "--engine plain --key-interval 100 --bitrate 10 --y-difference 12 --pixel-count 8", {{0, "first"}, {6, "noise"}}},
      {"noise", "lavc", "f*6,p*6", "--engine plain --key-interval 100 --bitrate 4 --y-difference 12 --pixel-count 8", {{0, "first"}, {6, "noise"}}},
      // The reference codec makes a cut a key frame of its own accord; the
      // libavcodec driver lets the encoder close a group of 600 frames.
      {"codec", "ref", "f*6,c*6", "--engine none --key-interval 100 --bitrate 1000", {{0, "first"}, {6, "codec"}}},
      {"codec", "lavc", "f*605", "--engine none --key-interval 100", {{0, "first"}, {600, "codec"}}},
  };
  const std::string plan = Temp("plan.txt");
  WriteFile(plan, "<Key-frame List>\n5\n<End of Key-frame List>\n");
  for (const Row& row : rows) {
    const std::string label = std::string(row.name) + " on " + row.driver;
    const std::string clip = MakeClip(Temp("clip.y4m"), row.recipe), stats = Temp("stats.json");
    std::string arguments = row.arguments;
    const size_t at = arguments.find("PLAN");
    if (at != std::string::npos) arguments.replace(at, 4, plan);
    const Ran ran = RunProgram(clip + " --driver " + row.driver + " " + arguments + " -y --stats " + stats + " -o " +
                               Temp("out.avi"));
    ASSERT_EQ(0, ran.code) << label << ": " << ran.err;
    EXPECT_EQ(row.keys, KeyCauses(ReadStatsFrames(stats))) << label;
  }
}

}  // namespace
