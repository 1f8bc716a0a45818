// Shared fixtures of the check tests: guarded DIB frame pairs, the seeded
// generators that fill them, the variants under test and the comparison that
// reports the seed, the block and both answers when a variant disagrees with
// its reference.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check/block_noise.h"
#include "tests/check/guarded_frame.h"

// Two frames of one 24-bit DIB geometry: the source ends at a guard page, the
// decoded frame starts right after one. Every variant reads both frames
// alike, so a read past the end or before the start faults in one of them.
struct CheckFrames {
  BITMAPINFOHEADER format;
  GuardedFrame source;
  GuardedFrame decoded;
  CheckFrames(int width, int height);
};

size_t RowBytesOf(const CheckFrames& frames);
unsigned char* PixelAt(GuardedFrame* frame, const CheckFrames& frames, int x, int y);
void SealFrames(CheckFrames* frames);    // read-only while checks run
void UnsealFrames(CheckFrames* frames);  // writable again for the next fill

// Seed of the run: TR8K_CHECK_SEED when set (to replay a failure), else fresh.
// Printed once so that any run can be replayed.
uint64_t CheckSeed();

// Every byte random, padding included.
void FillRandom(GuardedFrame* frame, std::mt19937_64* random);
// decoded = source, then each block gets its own amount of noise: how many of
// its pixels move and how far, from untouched to fully random; the row padding
// of the decoded frame is scrambled so that counting it would show.
void AddBlockNoise(CheckFrames* frames, std::mt19937_64* random);
void CopySourceToDecoded(CheckFrames* frames);

// yDifference and pixelCount values every comparison sweeps.
const std::vector<int>& ThresholdList();

struct EngineUnderTest {
  std::string name;  // "avx2 plain", "dispatch MMX", ...
  BlockNoiseEngine candidate;
  BlockNoiseEngine reference;
};
// Each supported vector variant of both engines, and the dispatching entry
// points, each with its reference.
std::vector<EngineUnderTest> EnginesUnderTest();

// Runs both and, when they disagree, adds a failure naming the seed, the
// context, the thresholds, both answers and the first block that makes the
// difference. Returns whether they agreed.
bool ExpectSameAnswer(const EngineUnderTest& engine, const CheckFrames& frames, int yDifference, int pixelCount,
                      const std::string& context);
