#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/frame_ring.h"

namespace {

// A clip whose frame i is one byte, i; one frame can be made unreadable.
struct ScriptedFrames {
  int32_t failing = -1;
  std::atomic<int> reads{0};
};

bool ReadScripted(void* source, int32_t index, RingFrame* into, std::string* error) {
  ScriptedFrames* frames = static_cast<ScriptedFrames*>(source);
  ++frames->reads;
  // Slower than the test asks, so that requests meet frames still being read.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (index == frames->failing) {
    *error = "frame " + std::to_string(index) + " is unreadable";
    return false;
  }
  into->dib.assign(1, (uint8_t)index);
  return true;
}

// Whatever the order of requests, each is answered with its own frame, and
// the frame handed out stays as it was while the ring reads on behind it;
// read ahead or in line alike.
TEST(FrameRing, ServesRequestsInAnyOrder) {
  struct Row {
    const char* name;
    std::vector<int32_t> requests;
  } rows[] = {
      {"ascending to the last frame", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the same frame again", {0, 1, 1, 1, 2}},
      {"a step back", {0, 1, 2, 3, 1, 2, 3}},
      {"a jump ahead and back to the start", {0, 5, 6, 0, 1}},
      {"starting inside the clip", {4, 5, 6, 7}},
      {"the last frame alone, then the first", {7, 0}},
  };
  for (int slots : {0, 2}) {
    for (bool ahead : {true, false})
      for (const Row& row : rows) {
        ScriptedFrames frames;
        FrameRing* ring = StartFrameRing(ReadScripted, &frames, 8, ahead, slots);
        for (int32_t index : row.requests) {
          std::string error;
          const RingFrame* frame = TakeRingFrame(ring, index, &error);
          ASSERT_NE(nullptr, frame) << row.name << ", ahead " << ahead << ", slots " << slots << ": " << error;
          ASSERT_EQ(1u, frame->dib.size()) << row.name;
          EXPECT_EQ(index, frame->dib[0]) << row.name << ", ahead " << ahead;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          EXPECT_EQ(index, frame->dib[0]) << row.name << ": frame " << index << " changed while it was held";
        }
        StopFrameRing(ring);
      }
  }
}

// A frame that cannot be read fails only when it is asked for, with the
// reader's own message; the frames around it are served as usual.
TEST(FrameRing, AFailedReadIsReportedForItsOwnFrame) {
  for (bool ahead : {true, false}) {
    ScriptedFrames frames;
    frames.failing = 3;
    FrameRing* ring = StartFrameRing(ReadScripted, &frames, 6, ahead);
    std::string error;
    for (int32_t index : {0, 1, 2}) {
      ASSERT_NE(nullptr, TakeRingFrame(ring, index, &error)) << error;
      EXPECT_EQ("", error);
    }
    // Give the ring time to have read frame 3 ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nullptr, TakeRingFrame(ring, 3, &error)) << "ahead " << ahead;
    EXPECT_EQ("frame 3 is unreadable", error);
    error.clear();
    const RingFrame* next = TakeRingFrame(ring, 4, &error);
    ASSERT_NE(nullptr, next) << error;
    EXPECT_EQ(4, next->dib[0]);
    StopFrameRing(ring);
  }
}

// Reading ahead stops at the clip's end and after a few frames, however long
// the frame handed out is held.
TEST(FrameRing, ReadsAFewFramesAheadAndNoFurther) {
  ScriptedFrames frames;
  FrameRing* ring = StartFrameRing(ReadScripted, &frames, 100, true);
  std::string error;
  ASSERT_NE(nullptr, TakeRingFrame(ring, 0, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(frames.reads.load(), 2);
  EXPECT_LE(frames.reads.load(), 3);
  StopFrameRing(ring);

  // With two slots, one frame ahead of the one held.
  ScriptedFrames fewer;
  ring = StartFrameRing(ReadScripted, &fewer, 100, true, 2);
  ASSERT_NE(nullptr, TakeRingFrame(ring, 0, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(2, fewer.reads.load());
  StopFrameRing(ring);

  ScriptedFrames last;
  ring = StartFrameRing(ReadScripted, &last, 3, true);
  ASSERT_NE(nullptr, TakeRingFrame(ring, 2, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, last.reads.load());
  StopFrameRing(ring);
}

}  // namespace
