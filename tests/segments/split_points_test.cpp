// Where a job is cut: the choice of split points, the hard cuts found in a
// clip, the options of a job in segments, and a child's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "host/clip.h"
#include "host/options.h"
#include "host/parallel_jobs.h"
#include "host/segment_look.h"
#include "host/segments.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string Temp(const std::string& name) {
  return ScratchFolder() + name;
}

// A look that finds these cuts.
CutFinder CutsAmong(const std::vector<uint32_t>& all) {
  return [all](int32_t from, int32_t to, std::vector<uint32_t>* cuts, std::string*) {
    cuts->clear();
    for (uint32_t cut : all)
      if ((int32_t)cut >= from && (int32_t)cut <= to) cuts->push_back(cut);
    return true;
  };
}

// A choice of split points: the clip, the plan, the hard cuts or key frames
// found, and the segments that should start where and why.
struct SplitRow {
  const char* name;
  int32_t frames, wanted, minFrames;
  std::vector<uint32_t> plan, found;
  std::vector<int32_t> starts;
  std::vector<SplitReason> reasons;
};

// Segments that follow each other without a gap over all frames, starting
// where and for the reasons given.
void ExpectSegments(const std::vector<Segment>& segments, int32_t frames, const std::vector<int32_t>& starts,
                    const std::vector<SplitReason>& reasons) {
  std::vector<int32_t> haveStarts;
  std::vector<SplitReason> haveReasons;
  int32_t covered = 0;
  for (const Segment& segment : segments) {
    haveStarts.push_back(segment.first);
    haveReasons.push_back(segment.reason);
    EXPECT_EQ(covered, segment.first) << "segments follow each other without a gap";
    covered += segment.count;
  }
  EXPECT_EQ(frames, covered);
  EXPECT_EQ(starts, haveStarts);
  EXPECT_EQ(reasons, haveReasons);
}

TEST(SplitPoints, PlannedKeyFramesThenCutsThenEvenPoints) {
  using R = SplitReason;
  const SplitRow rows[] = {
      {"even", 1000, 4, 100, {}, {}, {0, 250, 500, 750}, {R::Start, R::Even, R::Even, R::Even}},
      // A plan entry wins over a nearer cut; a cut beyond a tenth of a
      // segment from the even point is not taken.
      {"plan before cut", 1000, 4, 100, {260, 900}, {250, 520, 776}, {0, 260, 520, 750},
       {R::Start, R::Planned, R::Cut, R::Even}},
      {"nearest, earlier on a tie", 1000, 2, 100, {}, {480, 520, 490}, {0, 490}, {R::Start, R::Cut}},
      {"too short for all", 250, 4, 100, {}, {}, {0, 125}, {R::Start, R::Even}},
      {"shorter than one", 50, 3, 100, {5}, {}, {0}, {R::Start}},
      // No segment below the shortest, even for a planned frame.
      {"shortest kept", 1000, 4, 240, {227, 231}, {}, {0, 250, 500, 750}, {R::Start, R::Even, R::Even, R::Even}},
      {"one", 1000, 1, 100, {500}, {}, {0}, {R::Start}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(ChooseSegments(row.frames, row.wanted, row.minFrames, row.plan, CutsAmong(row.found), &segments,
                               &error));
    ExpectSegments(segments, row.frames, row.starts, row.reasons);
  }
}

// Split points share the clip's work, not its frames: a stretch that weighs
// three times as much gets segments a third as long. Every segment after the
// first also encodes the 12 frames before it, so that the first is longer by
// about that much (even work: 259 frames, then 247 each). A segment held to
// its shortest leaves the others to share what is left. Cuts are still
// looked for near the moved points.
TEST(SplitPoints, HeavierStretchesGetShorterSegments) {
  struct Row {
    const char* name;
    std::vector<double> work;  // per 100 frames of 1000
    std::vector<uint32_t> cuts;
    std::vector<int32_t> starts;
  } rows[] = {
      {"even work", std::vector<double>(10, 2.0), {}, {0, 259, 506, 753}},
      {"last half heavier", {1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, {}, {0, 506, 671, 834}},
      {"cut near the moved point", {1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, {750, 680}, {0, 506, 680, 838}},
      {"first stretch heavier", {7, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, {0, 100, 357, 682}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorkProfile work;
    work.step = 100;
    work.work = row.work;
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(ChooseSegments(1000, 4, 100, {}, CutsAmong(row.cuts), &segments, &error, &work));
    std::vector<int32_t> starts;
    for (const Segment& segment : segments) starts.push_back(segment.first);
    EXPECT_EQ(row.starts, starts);
  }
}

// A key frame anyway (planned, or a cut) near an ideal point is taken only
// where the frames between them weigh no more than a tenth of a segment's
// work: frames 400-599 weigh four times the others, so that the ideal points
// are 404, 502 and 597 (with the warm-up frames; each moves with the point
// chosen before it), and a tenth of a segment is 40, ten heavy frames.
TEST(SplitPoints, KeyFramesAnywayMoveLittleWork) {
  using R = SplitReason;
  const SplitRow rows[] = {
      {"in a light stretch", 1000, 4, 50, {}, {390}, {0, 390, 500, 596}, {R::Start, R::Cut, R::Even, R::Even}},
      {"too far into a heavy one", 1000, 4, 50, {}, {420, 515, 485}, {0, 404, 502, 597},
       {R::Start, R::Even, R::Even, R::Even}},
      {"near enough in a heavy one", 1000, 4, 50, {}, {511}, {0, 404, 511, 608},
       {R::Start, R::Even, R::Cut, R::Even}},
      {"planned, too far", 1000, 4, 50, {515, 608}, {}, {0, 404, 502, 608},
       {R::Start, R::Even, R::Even, R::Planned}},
  };
  WorkProfile work;
  work.step = 100;
  work.work = {1, 1, 1, 1, 4, 4, 1, 1, 1, 1};
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(ChooseSegments(row.frames, row.wanted, row.minFrames, row.plan, CutsAmong(row.found), &segments,
                               &error, &work));
    ExpectSegments(segments, row.frames, row.starts, row.reasons);
  }
}

TEST(SplitPoints, PredictedKeyFramesRestartAtEachPlannedOne) {
  struct Row {
    const char* name;
    int32_t frames, interval;
    std::vector<uint32_t> plan, keys;
  } rows[] = {
      {"periodic", 1000, 271, {}, {0, 271, 542, 813}},
      {"after a planned one", 1000, 271, {100, 500}, {0, 100, 371, 500, 771}},
      {"planned where one falls", 600, 271, {271}, {0, 271, 542}},
      {"planned before the next", 300, 100, {50, 60}, {0, 50, 60, 160, 260}},
      {"every frame", 4, 1, {}, {0, 1, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.keys, PredictedKeyFrames(row.frames, row.interval, row.plan));
  }
}

// Cut only at frames that are key frames anyway: each ideal point moves to
// the nearest, keeping the shortest segment; one with none left is dropped.
TEST(SplitPoints, OnlyAtKeyFramesAnyway) {
  using R = SplitReason;
  const SplitRow rows[] = {
      // Even points 375, 750, ...; key frames every 271.
      {"periodic", 3000, 8, 150, {}, {0, 271, 542, 813, 1084, 1355, 1626, 1897, 2168, 2439, 2710, 2981},
       {0, 271, 813, 1084, 1626, 1897, 2168, 2710},
       {R::Start, R::Periodic, R::Periodic, R::Periodic, R::Periodic, R::Periodic, R::Periodic, R::Periodic}},
      {"a planned one", 1000, 2, 100, {450}, {0, 450, 721}, {0, 450}, {R::Start, R::Planned}},
      {"too few", 1000, 4, 100, {}, {0, 300, 350}, {0, 300}, {R::Start, R::Periodic}},
      {"none far enough in", 1000, 4, 100, {}, {0, 950}, {0}, {R::Start}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(ChooseSegments(row.frames, row.wanted, row.minFrames, row.plan, CutFinder(), &segments, &error,
                               nullptr, &row.found));
    ExpectSegments(segments, row.frames, row.starts, row.reasons);
  }
}

TEST(SplitPoints, AFailedLookIsAFailure) {
  const CutFinder failing = [](int32_t, int32_t, std::vector<uint32_t>*, std::string* error) {
    *error = "cannot read";
    return false;
  };
  std::vector<Segment> segments;
  std::string error;
  EXPECT_FALSE(ChooseSegments(1000, 4, 100, {}, failing, &segments, &error));
  EXPECT_EQ("cannot read", error);
}

// 4:4:4 frames of 64x48: a scene of moving noise, a cut to a flat scene at
// frame 12, and a fade (no cut) after frame 20.
std::string WriteClip() {
  const std::string path = Temp("cuts.y4m");
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W64 H48 F10:1 C444\n";
  uint32_t seed = 1;
  for (int frame = 0; frame < 30; frame++) {
    out << "FRAME\n";
    std::string planes(64 * 48 * 3, '\x80');
    for (int i = 0; i < 64 * 48; i++) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = (int)(seed >> 27) - 16;
      const int x = i % 64;
      int y = frame < 12 ? 60 + (x + 2 * frame) % 64 * 2 + noise : 200 - (frame > 20 ? (frame - 20) * 4 : 0);
      planes[(size_t)i] = (char)(y < 16 ? 16 : y > 235 ? 235 : y);
    }
    out << planes;
  }
  return path;
}

// 4:4:4 frames of 64x48 in luma levels, each pixel from (x, y, frame).
std::string WriteFrames(const std::string& name, int frames, const std::function<int(int, int, int)>& luma) {
  const std::string path = Temp(name);
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W64 H48 F10:1 C444\n";
  for (int frame = 0; frame < frames; frame++) {
    std::string planes(64 * 48 * 3, '\x80');
    for (int i = 0; i < 64 * 48; i++) planes[(size_t)i] = (char)luma(i % 64, i / 64, frame);
    out << "FRAME\n" << planes;
  }
  return path;
}

// A bit of a fixed random pattern.
bool Bit(uint32_t n) {
  n = n * 2654435761u;
  return ((n ^ (n >> 15)) * 2246822519u) >> 31;
}

// The hard cuts found in a clip between two frames (both included).
struct CutRow {
  int32_t from, to;
  std::vector<uint32_t> cuts;
};
void ExpectCutsFound(const std::string& input, const std::vector<CutRow>& rows) {
  HostOptions options;
  options.input = input;
  Clip clip;
  std::string error;
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  for (const CutRow& row : rows) {
    std::vector<uint32_t> cuts;
    ASSERT_TRUE(FindClipCuts(&clip, row.from, row.to, &cuts, &error)) << error;
    EXPECT_EQ(row.cuts, cuts) << row.from << ".." << row.to;
  }
  CloseClip(&clip);
}

TEST(SplitPoints, FindsTheHardCutAndNothingElse) {
  ExpectCutsFound(WriteClip(), {{0, 29, {12}}, {12, 12, {12}}, {13, 29, {}}, {0, 11, {}}});
}

// A busy scene whose cells change much every frame (black and white columns
// scrolling by one a frame) cut at frame 10 to a grey of about its mean;
// at 15 a scene of random dots whose second frame changes more than its
// first (half of them lit, then an eighth), which then stays.
TEST(SplitPoints, FindsCutsAfterBusyScenesAtTheirFirstFrame) {
  const auto luma = [](int x, int y, int frame) {
    if (frame < 10) return Bit((uint32_t)(x + frame)) ? 235 : 16;
    if (frame < 15) return 125;
    const uint32_t dot = (uint32_t)(y * 64 + x);
    if (frame == 15) return Bit(dot) ? 235 : 16;
    return Bit(dot + 7777) && Bit(dot + 99999) && Bit(dot + 31337) ? 235 : 16;
  };
  ExpectCutsFound(WriteFrames("busy.y4m", 25, luma),
                  {{1, 24, {10, 15}}, {16, 24, {}}, {1, 9, {}}, {15, 15, {15}}});
}

// What is left of a picture's change once its blocks are found again a
// pixel or two away: nothing for a scroll, much for dots that change in
// place.
TEST(SplitPoints, MotionResidualSeesThroughAScroll) {
  const int width = 96, height = 80;
  const uint32_t rowBytes = (width * 3 + 3) & ~3u;
  auto frame = [&](const std::function<int(int, int)>& luma) {
    std::vector<uint8_t> dib((size_t)rowBytes * height, 0);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) dib[(size_t)y * rowBytes + (size_t)x * 3 + 1] = (uint8_t)luma(x, y);
    return MotionBlocks(dib.data(), width, height);
  };
  const auto dots = [](int dx, int dy, uint32_t seed) {
    return [=](int x, int y) { return Bit((uint32_t)((y + dy) * 1000 + x + dx) + seed) ? 200 : 20; };
  };
  const std::vector<uint8_t> start = frame(dots(0, 0, 0));
  struct Row {
    const char* name;
    std::function<int(int, int)> next;
    double least, most;
  } rows[] = {
      {"the same", dots(0, 0, 0), 0, 0},
      {"a pixel across", dots(1, 0, 0), 0, 0},
      {"two down, one back", dots(-1, 2, 0), 0, 0},
      {"three across", dots(3, 0, 0), 40, 180},
      {"new dots", dots(0, 0, 12345), 40, 180},
  };
  for (const Row& row : rows) {
    const double residual = MotionResidual(start, frame(row.next));
    EXPECT_GE(residual, row.least) << row.name;
    EXPECT_LE(residual, row.most) << row.name;
  }
  // Random dots are as fine as a picture gets: far beyond a busy scene's.
  std::vector<uint8_t> dib((size_t)rowBytes * height, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) dib[(size_t)y * rowBytes + (size_t)x * 3 + 1] = dots(0, 0, 0)(x, y);
  EXPECT_GT(FrameDetail(dib.data(), width, height), 60.0);
}

// A stretch's work from its detail and residual, in flat frames' units:
// detail that the motion search finds again adds nothing, a busy scene's
// detail and residual add no more than their caps.
TEST(SplitPoints, StretchWorkFollowsWhatTheSearchMisses) {
  const struct {
    const char* name;
    double detail, residual, work;
  } rows[] = {
      {"flat and still", 0, 0, 16},
      {"fine dots scrolling, found again", 150, 0, 16},
      {"fine dots, a little missed", 150, 2, 16 + 8 + 2},
      {"a zoom: all its detail", 20, 7, 16 + 20 + 7},
      {"a game of life: both capped", 63, 29, 16 + 40 + 16},
  };
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(row.work, StretchWork(row.detail, row.residual)) << row.name;
}

// The work estimate follows the picture's detail: the fixture's noisy scene
// weighs more than its flat one, read on several threads with the same
// result as on one.
TEST(SplitPoints, DetailWeighsMoreThanAFlatPicture) {
  HostOptions options;
  options.input = WriteClip();
  Clip clip;
  std::string error;
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  WorkProfile work;
  ASSERT_TRUE(EstimateClipWork(options, clip, 10, &work, &error)) << error;
  ASSERT_EQ(3, work.step);
  ASSERT_EQ(10u, work.work.size());
  for (size_t i = 0; i < 4; i++)
    for (size_t j = 4; j < 10; j++) EXPECT_GT(work.work[i], work.work[j]) << i << " against " << j;
  // Each stretch of three frames weighs their mean detail with the mean
  // residual from each to the next.
  for (size_t i = 0; i < work.work.size(); i++) {
    double detail = 0, residual = 0;
    std::vector<uint8_t> before;
    for (int32_t frame = (int32_t)i * 3; frame < (int32_t)i * 3 + 3; frame++) {
      const uint8_t* dib = ReadClipFrame(&clip, frame, &error);
      ASSERT_NE(nullptr, dib) << error;
      detail += FrameDetail(dib, clip.width, clip.height);
      std::vector<uint8_t> blocks = MotionBlocks(dib, clip.width, clip.height);
      if (!before.empty()) residual += MotionResidual(before, blocks);
      before.swap(blocks);
    }
    EXPECT_DOUBLE_EQ(StretchWork(detail / 3, residual / 2), work.work[i]) << i;
  }
  CloseClip(&clip);
}

// The fixture's noise moves from frame to frame; a picture that stays put
// but for a small moving box is still.
TEST(SplitPoints, StillClipsAreToldFromMovingOnes) {
  const std::string still = Temp("still.y4m");
  {
    std::ofstream out(still, std::ios::binary);
    out << "YUV4MPEG2 W64 H48 F10:1 C444\n";
    for (int frame = 0; frame < 30; frame++) {
      std::string planes(64 * 48 * 3, '\x80');
      for (int i = 0; i < 64 * 48; i++) planes[(size_t)i] = (char)(16 + i % 64 * 3);
      for (int y = 20; y < 22; y++)
        for (int x = frame; x < frame + 2; x++) planes[(size_t)(y * 64 + x)] = (char)235;
      out << "FRAME\n" << planes;
    }
  }
  for (const std::string& input : {WriteClip(), still}) {
    HostOptions options;
    options.input = input;
    Clip clip;
    std::string error;
    ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
    WorkProfile work;
    ASSERT_TRUE(EstimateClipWork(options, clip, 10, &work, &error)) << error;
    EXPECT_EQ(input == still, IsStillClip(work)) << input;
    CloseClip(&clip);
  }
}

TEST(SegmentOptions, UsageErrors) {
  struct Row {
    std::vector<const char*> arguments;
    const char* says;
  } rows[] = {
      {{"in.y4m", "-o", "o.avi", "--segment", "0/4"}, "--segment takes I/K"},
      {{"in.y4m", "-o", "o.avi", "--segment", "5/4"}, "--segment takes I/K"},
      {{"in.y4m", "-o", "o.avi", "--segment", "2"}, "--segment takes I/K"},
      {{"in.y4m", "-o", "o.avi", "--jobs", "0"}, "--jobs takes"},
      {{"in.y4m", "-o", "o.avi", "--segment", "1/3", "--split-at", "50,20"}, "--split-at takes"},
      {{"in.y4m", "-o", "o.avi", "--segment", "1/3", "--split-at", "50"}, "--split-at gives 2 segments"},
      {{"in.y4m", "-o", "o.avi", "--split-at", "50"}, "goes with --segment"},
      {{"in.y4m", "-o", "o.avi", "--warm-up-in-part"}, "goes with --segment"},
      {{"in.y4m", "-o", "o.avi", "--read-ahead"}, "goes with --segment"},
      {{"in.y4m", "-o", "o.avi", "--segment", "1/3", "--jobs", "2"}, "does not take --jobs"},
      {{"in.y4m", "-o", "o.avi", "--segment", "1/2", "--stats", "s.json"}, "--stats and --svg describe"},
      {{"in.y4m", "-o", "o.avi", "--jobs", "2", "--target-bitrate", "900"}, "--target-bitrate runs whole jobs"},
      {{"segments", "in.y4m"}, "needs the number of segments"},
      {{"join", "-o", "o.avi"}, "needs the parts"},
      {{"join", "a.avi", "b.avi"}, "needs the output"},
      {{"-", "-o", "o.avi", "--jobs", "2"}, "standard input"},
  };
  for (const Row& row : rows) {
    std::vector<const char*> argv{"tr8k"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    HostOptions options;
    std::string error;
    EXPECT_EQ(ParseUsageError, ParseHostOptions((int)argv.size(), argv.data(), &options, &error)) << row.says;
    EXPECT_NE(std::string::npos, error.find(row.says)) << error;
  }
  const char* join[] = {"tr8k", "join", "a.avi", "b.avi", "-o", "o.avi", "--log", "o.txt"};
  HostOptions options;
  std::string error;
  ASSERT_EQ(ParseOk, ParseHostOptions(8, join, &options, &error)) << error;
  EXPECT_EQ((std::vector<std::string>{"a.avi", "b.avi"}), options.segmenting.parts);
}

// A child's own options come after the parent's, so that they win, but
// before a "--", after which everything is an input.
TEST(SegmentOptions, ChildArgumentsOverrideTheParents) {
  const char* argv[] = {"tr8k", "--jobs=4", "-o", "out.avi", "--log", "keys.txt", "--", "-clip.y4m"};
  const std::vector<std::string> child =
      SegmentChildArguments(8, argv, 2, 3, {100, 200}, "p/part-2.avi", "p/part-2.txt", "", true);
  std::vector<const char*> pointers;
  for (const std::string& argument : child) pointers.push_back(argument.c_str());
  HostOptions options;
  std::string error;
  ASSERT_EQ(ParseOk, ParseHostOptions((int)pointers.size(), pointers.data(), &options, &error)) << error;
  EXPECT_EQ(1, options.segmenting.jobs);
  EXPECT_EQ(2, options.segmenting.index);
  EXPECT_EQ(3, options.segmenting.of);
  EXPECT_EQ((std::vector<int32_t>{100, 200}), options.segmenting.splitAt);
  EXPECT_TRUE(options.segmenting.warmUpInPart) << "the parent skips the warm-up frames as it joins";
  EXPECT_TRUE(options.segmenting.readAhead);
  EXPECT_EQ("p/part-2.avi", options.output);
  EXPECT_EQ("p/part-2.txt", options.logPath);
  EXPECT_EQ("-clip.y4m", options.input);
}

}  // namespace
