#include "codecs/lavc/rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(LavcRateControl, OnlyAKeyCallForThePictureOfARestartedDeltaReplacesIt) {
  struct Row {
    const char* what;
    int lastDelta;  // 1: the latest frame was a delta; 0: a key frame
    int restarted;
    int intraCall;
    int samePicture;
    int decoded;
    LavcFrameKind expected;
  };
  const Row rows[] = {
      {"delta rejected after a decode", 1, 1, 1, 1, 1, LavcReplacingNoisyFrame},
      {"delta thrown away unseen", 1, 1, 1, 1, 0, LavcReplacingFrame},
      {"delta call after a restart", 1, 1, 0, 1, 1, LavcDeltaFrame},
      {"periodic key call", 1, 0, 1, 0, 1, LavcKeyFrame},
      {"key call for the same still picture, no restart", 1, 0, 1, 1, 1, LavcKeyFrame},
      {"restart before a new picture", 1, 1, 1, 0, 1, LavcKeyFrame},
      {"restart after a key frame", 0, 1, 1, 1, 1, LavcKeyFrame},
  };
  QuantiserModel model;
  ResetQuantiserModel(&model, 320, 240);
  QuantiserLimits limits = LimitsForCompress(0);
  FrameActivity activity{10.0, 3.0, 1};
  uint32_t retry = 0;
  for (const Row& row : rows) {
    LavcRateControl control;
    ResetRateControl(&control);
    LavcFrameKind last = row.lastDelta ? LavcDeltaFrame : LavcKeyFrame;
    PlanQuantiser(&control, &model, &limits, last, &activity, 5000, &retry);
    SettleFrame(&control, last, 10, 5000, 5000);
    if (row.restarted) NoteRestart(&control);
    EXPECT_EQ(ClassifyFrame(&control, row.intraCall, row.samePicture, row.decoded), row.expected) << row.what;
  }
}

// A driver that has seen a key frame of 20000 bytes at quantiser 10 and a
// delta of 2000 bytes at 20, at compress 0, and has just settled the first
// key frame of a clip: where the rejection tests start.
struct TaughtDriver {
  QuantiserLimits limits = LimitsForCompress(0);
  QuantiserModel model;
  FrameActivity activity{10.0, 3.0, 1};
  uint32_t retry = 0;
  LavcRateControl control;
};

// A fresh driver whose model has seen one key frame and one delta (none
// with deltaQp 0).
TaughtDriver Taught(int compress, int keyQp, uint32_t keyBytes, int deltaQp, uint32_t deltaBytes) {
  TaughtDriver t;
  t.limits = LimitsForCompress(compress);
  ResetQuantiserModel(&t.model, 320, 240);
  LearnQuantiser(&t.model, 1, &t.activity, keyQp, keyBytes);
  if (deltaQp > 0) LearnQuantiser(&t.model, 0, &t.activity, deltaQp, deltaBytes);
  ResetRateControl(&t.control);
  return t;
}

TaughtDriver AfterFirstKeyFrame() {
  TaughtDriver t = Taught(0, 10, 20000, 20, 2000);
  SettleFrame(&t.control, LavcKeyFrame, 10, 20000, 20000);
  return t;
}

int Plan(TaughtDriver* t, LavcFrameKind kind, uint32_t request) {
  return PlanQuantiser(&t->control, &t->model, &t->limits, kind, &t->activity, request, &t->retry);
}

// A delta rejected at some quantiser is replaced by a key frame finer than
// it, whatever its request; the deltas after it are finer too. The first
// rejection of a job steps far down (nothing is known yet), the cap comes
// back within a few passing deltas to one step below the failure, and only
// slowly past it; a failure there takes it back to where deltas passed, not
// below.
TEST(LavcRateControl, RejectionsMakeKeyAndLaterDeltasNoCoarserThanTheRejectedDelta) {
  TaughtDriver t = AfterFirstKeyFrame();
  int delta = Plan(&t, LavcDeltaFrame, 2000);
  ASSERT_GE(delta, 12) << "too fine a start to see the steps";
  SettleFrame(&t.control, LavcDeltaFrame, delta, 2000, 2000);
  NoteRestart(&t.control);
  ASSERT_EQ(ClassifyFrame(&t.control, 1, 1, 1), LavcReplacingNoisyFrame);
  // A request this small would get an asked-for key frame a coarser
  // quantiser before the rejection; after it, asked-for key frames (never
  // checked) are finer than the delta that failed as well.
  TaughtDriver unrejected = t;
  EXPECT_GT(Plan(&unrejected, LavcKeyFrame, 500), delta);
  int key = Plan(&t, LavcReplacingNoisyFrame, 500);
  EXPECT_LT(key, delta);
  EXPECT_LT(Plan(&t, LavcKeyFrame, 500), delta);
  SettleFrame(&t.control, LavcReplacingNoisyFrame, key, 30000, 500);
  int atCap = Plan(&t, LavcDeltaFrame, 2000);
  EXPECT_LE(atCap, delta * 3 / 4);
  auto passUntil = [&](int quantiser) {
    int passing = 0, probe = atCap;
    for (; passing < 300 && probe < quantiser; ++passing) {
      SettleFrame(&t.control, LavcDeltaFrame, probe, 2000, 2000);
      probe = Plan(&t, LavcDeltaFrame, 2000);
    }
    EXPECT_EQ(probe, quantiser);
    return passing;
  };
  // Back below the failure in tens of deltas (the slow creep alone takes
  // hundreds), then, key frames here being ten deltas, a hundred or more
  // at the cap before one step coarser is tried.
  EXPECT_LE(passUntil(delta - 1), 100);
  int waited = passUntil(delta);
  EXPECT_GE(waited, 100);
  EXPECT_LE(waited, 200);
  SettleFrame(&t.control, LavcDeltaFrame, delta, 2000, 2000);
  NoteRestart(&t.control);
  SettleFrame(&t.control, LavcReplacingNoisyFrame, Plan(&t, LavcReplacingNoisyFrame, 500), 30000, 500);
  EXPECT_EQ(Plan(&t, LavcDeltaFrame, 2000), delta - 1);
}

// A key frame in place of a delta thrown away unseen (too large, or listed)
// is no coarser than that delta, and leaves the deltas after it the
// quantiser they would have had: nothing was learnt of their quality.
TEST(LavcRateControl, DeltasThrownAwayUnseenTeachNothing) {
  auto after = [](int decoded, int* delta, int* key) {
    TaughtDriver t = AfterFirstKeyFrame();
    *delta = Plan(&t, LavcDeltaFrame, 2000);
    SettleFrame(&t.control, LavcDeltaFrame, *delta, 2000, 2000);
    NoteRestart(&t.control);
    LavcFrameKind kind = ClassifyFrame(&t.control, 1, 1, decoded);
    *key = Plan(&t, kind, 500);
    SettleFrame(&t.control, kind, *key, 2000, 500);
    return Plan(&t, LavcDeltaFrame, 2000);
  };
  int delta = 0, key = 0;
  int noisy = after(1, &delta, &key);
  int unseen = after(0, &delta, &key);
  EXPECT_LE(key, delta);
  EXPECT_GE(unseen, delta);
  EXPECT_LT(noisy, delta);
}

// The intra frame the encoder made of a delta call at a cut is booked as a
// key frame: the check never saw it, so it is no delta that passed at the
// cap (which would let the cap creep up on frames nobody checked), and what
// passed and failed before the cut was another picture's.
TEST(LavcRateControl, ACutsIntraFrameIsNoDeltaThatPassed) {
  struct Row {
    LavcFrameKind kind;  // of the frame coded at the cap after the rejection
    bool capRises;
    bool recordKept;
  };
  const Row rows[] = {{LavcDeltaFrame, true, true}, {LavcCutFrame, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind == LavcCutFrame ? "cut" : "delta");
    TaughtDriver t = AfterFirstKeyFrame();
    int delta = Plan(&t, LavcDeltaFrame, 2000);
    SettleFrame(&t.control, LavcDeltaFrame, delta, 2000, 2000);
    NoteRestart(&t.control);
    SettleFrame(&t.control, LavcReplacingNoisyFrame, Plan(&t, LavcReplacingNoisyFrame, 500), 30000, 500);
    int atCap = Plan(&t, LavcDeltaFrame, 2000);
    ASSERT_EQ(atCap, (int)t.control.deltaCap);
    double cap = t.control.deltaCap;
    SettleFrame(&t.control, row.kind, atCap, 2000, 2000);
    SettleFrame(&t.control, LavcDeltaFrame, Plan(&t, LavcDeltaFrame, 2000), 2000, 2000);
    EXPECT_EQ(t.control.deltaCap > cap, row.capRises);
    EXPECT_EQ(t.control.failures[delta] > 0, row.recordKept);
  }
}

// Pictures where fine quantisers fail the check (they clip the coefficients
// of noise) and the one that passes fails now and then by chance: the cap
// must not follow a chance failure down to the finest quantiser and stay
// there, a key frame for every frame, nor keep going back to a quantiser
// that fails half the time.
TEST(LavcRateControl, QuantisersThatKeepFailingArePassedOver) {
  struct Row {
    const char* what;
    bool (*passes)(int qp, int frame);
    int from, most;  // rejections from this frame on
  };
  const int frames = 300;
  const Row rows[] = {
      {"4 and 5 pass but for one in seven", [](int qp, int frame) { return qp >= 4 && qp <= 5 && frame % 7 != 0; },
       frames / 2, frames / 8},
      {"5 passes but for one in forty, 4 every time at first, then every other time",
       [](int qp, int frame) { return (qp == 5 && frame % 40 != 0) || (qp == 4 && (frame < 60 || frame % 2 == 0)); },
       60, 16},
      {"none holds up: 5 fails one in three, 4 two in three, the rest always",
       [](int qp, int frame) { return qp == 5 ? frame % 3 != 0 : qp == 4 && frame % 3 == 0; }, frames / 2,
       frames / 5},
  };
  for (const Row& row : rows) {
    TaughtDriver t = AfterFirstKeyFrame();
    int rejections = 0, late = 0;
    for (int i = 1; i < frames; ++i) {
      int qp = Plan(&t, LavcDeltaFrame, 200);
      SettleFrame(&t.control, LavcDeltaFrame, qp, 2000, 200);
      if (row.passes(qp, i)) continue;
      ++rejections;
      if (i >= row.from) ++late;
      NoteRestart(&t.control);
      LavcFrameKind kind = ClassifyFrame(&t.control, 1, 1, 1);
      ASSERT_EQ(kind, LavcReplacingNoisyFrame);
      SettleFrame(&t.control, kind, Plan(&t, kind, 1000), 20000, 1000);
    }
    EXPECT_LE(late, row.most) << row.what << ": " << rejections << " rejections in all";
  }
}

// Where a key frame costs hardly more than a delta (a picture that changes
// all over), a rejection is cheap and a step coarser saves much on every
// delta: after a rejection at 9 the cap climbs back to 8 within a few
// deltas. Where a key frame is ten deltas, it takes tens.
TEST(LavcRateControl, TheCapClimbsFasterWhereRejectionsCostLittle) {
  struct Row {
    const char* what;
    uint32_t keyBytes;
    int fewest, most;  // passing deltas until the cap is back at 8
  };
  const Row rows[] = {
      {"key frames ten times a delta", 20000, 25, 60},
      {"key frames a third larger than a delta", 2700, 2, 16},
      {"key frames a hundred times a delta", 200000, 150, 300},
  };
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 8, row.keyBytes, 8, 2000);
    SettleFrame(&t.control, LavcKeyFrame, 8, row.keyBytes, row.keyBytes);
    // A rejection at 9, then deltas at the cap that pass.
    int qp = Plan(&t, LavcDeltaFrame, 1500);
    ASSERT_GE(qp, 9) << row.what;
    SettleFrame(&t.control, LavcDeltaFrame, 9, 1800, 1500);
    NoteRestart(&t.control);
    SettleFrame(&t.control, LavcReplacingNoisyFrame, Plan(&t, LavcReplacingNoisyFrame, 1500), row.keyBytes, 1500);
    int passing = 0;
    for (qp = Plan(&t, LavcDeltaFrame, 1500); qp < 8 && passing < 300; ++passing) {
      SettleFrame(&t.control, LavcDeltaFrame, qp, 2000, 1500);
      qp = Plan(&t, LavcDeltaFrame, 1500);
    }
    EXPECT_GE(passing, row.fewest) << row.what;
    EXPECT_LE(passing, row.most) << row.what;
  }
}

// The first key frame of a job is coded before anything tells whether its
// deltas are checked, and key frames never are: it gets more than a key
// frame asked for later, even in a clip that spent far less than it was
// asked.
TEST(LavcRateControl, TheFirstKeyFrameAimsHigherThanLaterOnes) {
  TaughtDriver first = AfterFirstKeyFrame();
  ResetRateControl(&first.control);
  TaughtDriver later = AfterFirstKeyFrame();
  for (int i = 0; i < 60; ++i) SettleFrame(&later.control, LavcDeltaFrame, 20, 1, 2000);
  EXPECT_LT(Plan(&first, LavcKeyFrame, 10000), Plan(&later, LavcKeyFrame, 10000));
}

// The account: a clip that spent less than it was asked aims higher, one
// that spent more aims lower, within a second's worth of requests.
TEST(LavcRateControl, MissesArePaidBackByTheFramesAfter) {
  auto after = [](uint32_t bytesEach) {
    TaughtDriver t = Taught(0, 8, 20000, 8, 4000);
    for (int i = 0; i < 10; ++i) SettleFrame(&t.control, LavcDeltaFrame, 8, bytesEach, 4000);
    return Plan(&t, LavcDeltaFrame, 4000);
  };
  int even = after(4000), under = after(1000), over = after(9000);
  EXPECT_EQ(even, 8);
  EXPECT_LT(under, even);
  EXPECT_GT(over, even);
}

// compress 75 keeps sized frames at quantiser 3 and coarser while the clip
// spends its requests, but a clip that runs well below them may go finer.
TEST(LavcRateControl, CompressFloorGivesWayWhenTheClipRunsBelowItsRequests) {
  ASSERT_EQ(LimitsForCompress(75).minimum, 3);
  auto after = [](uint32_t bytesEach) {
    TaughtDriver t = Taught(75, 3, 40000, 3, 4000);
    for (int i = 0; i < 20; ++i) SettleFrame(&t.control, LavcDeltaFrame, 3, bytesEach, 8000);
    return Plan(&t, LavcDeltaFrame, 8000);
  };
  EXPECT_EQ(after(8000), 3);
  EXPECT_EQ(after(2000), 2);
}


// The first delta after a key frame refines a picture that persists (its
// deltas cost a small share of a key frame at the same quantiser) at once,
// spending up to about a second of requests, and leaves one that changes all
// over to the usual small steps.
TEST(LavcRateControl, FirstDeltaAfterAKeyFrameRefinesAPictureThatPersists) {
  struct Row {
    const char* what;
    uint32_t deltaBytes;  // at quantiser 20, where the key frame took 100000
    int finest;           // the delta's quantiser is at least this
    int coarsest;         // and at most this
  };
  const Row rows[] = {
      {"still or scrolling picture", 2000, 2, 8},
      {"picture that changes all over", 40000, 15, 31},
  };
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 20, 100000, 20, row.deltaBytes);
    Plan(&t, LavcKeyFrame, 5000);
    LearnQuantiser(&t.model, 1, &t.activity, 20, 100000);
    SettleFrame(&t.control, LavcKeyFrame, 20, 100000, 5000);
    int qp = Plan(&t, LavcDeltaFrame, 5000);
    EXPECT_GE(qp, row.finest) << row.what;
    EXPECT_LE(qp, row.coarsest) << row.what;
  }
}

// The deltas after a refinement keep to its quality while they cost less
// than their requests, however far the refinement took the clip past them:
// coarser, they would code the refined picture again, worse.
TEST(LavcRateControl, DeltasAfterARefinementKeepItsQuality) {
  TaughtDriver t = Taught(0, 20, 100000, 20, 1000);
  Plan(&t, LavcKeyFrame, 5000);
  LearnQuantiser(&t.model, 1, &t.activity, 20, 100000);
  SettleFrame(&t.control, LavcKeyFrame, 20, 100000, 5000);
  int refined = Plan(&t, LavcDeltaFrame, 5000);
  ASSERT_LT(refined, 10);
  NoteReferenceQuantiser(&t.model, refined);
  SettleFrame(&t.control, LavcDeltaFrame, refined, 60000, 5000);
  for (int frame = 0; frame < 5; ++frame) {
    int qp = Plan(&t, LavcDeltaFrame, 5000);
    EXPECT_LE(qp, refined + 1) << "delta " << frame;
    LearnQuantiser(&t.model, 0, &t.activity, qp, 3000);
    SettleFrame(&t.control, LavcDeltaFrame, qp, 3000, 5000);
  }
}

// The job's first delta, before anything is known of the check, is no
// coarser than the key frame before it, though with no delta seen yet a
// picture that changed much is predicted as if coded intra: at its request,
// far coarser. Once it is kept, the deltas are sized by their requests.
TEST(LavcRateControl, TheFirstDeltaIsNoCoarserThanTheFirstKeyFrame) {
  TaughtDriver t = Taught(0, 6, 60000, 0, 0);
  t.activity = FrameActivity{10.0, 30.0, 1};
  ASSERT_TRUE(IsCut(&t.model, &t.activity));
  SettleFrame(&t.control, LavcKeyFrame, 6, 60000, 30000);
  int first = Plan(&t, LavcDeltaFrame, 6000);
  EXPECT_LE(first, 6);
  SettleFrame(&t.control, LavcDeltaFrame, first, 6000, 6000);
  LearnQuantiser(&t.model, 0, &t.activity, first, 6000);
  EXPECT_GT(Plan(&t, LavcDeltaFrame, 2000), 6);
}

// The job's first delta after a key frame far finer than its request pays
// for is sized by its request, past the steps later deltas keep to; should
// the check reject it, the key frame in its place and the deltas after it
// step down from where those steps would have held it, not from the coarse
// quantiser it took.
TEST(LavcRateControl, TheFirstDeltaTakesItsRequestAndARejectionStepsDownFromTheSteps) {
  struct Row {
    const char* what;
    int rejected;
  };
  const Row rows[] = {{"kept", 0}, {"rejected", 1}};
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 3, 200000, 0, 0);
    ASSERT_FALSE(IsCut(&t.model, &t.activity));
    SettleFrame(&t.control, LavcKeyFrame, 3, 200000, 60000);
    int steps = ChooseQuantiser(&t.model, 0, &t.activity, 300, &t.limits);
    int first = Plan(&t, LavcDeltaFrame, 300);
    SettleFrame(&t.control, LavcDeltaFrame, first, 300, 300);
    if (!row.rejected) {
      EXPECT_GT(first, steps) << row.what;
      continue;
    }
    NoteLatestDecoded(&t.control, 1, 1);
    NoteRestart(&t.control);
    ASSERT_EQ(ClassifyFrame(&t.control, 1, 1, 1), LavcReplacingNoisyFrame);
    int key = Plan(&t, LavcReplacingNoisyFrame, 300);
    EXPECT_LT(key, steps) << row.what;
    SettleFrame(&t.control, LavcReplacingNoisyFrame, key, 100000, 300);
    EXPECT_LT(Plan(&t, LavcDeltaFrame, 300), steps) << row.what;
  }
}

// A clip that costs far less than it is asked codes the same at any such
// request: the compress floor gives way from the first delta, where a
// balance counted in requests gave way frames later at the lower requests.
// So it does where the model has seen a delta of the clip and knows they are
// small, though the first key frame took more than its request; and where
// it has not, as the clip so far spent little of what it was asked.
TEST(LavcRateControl, FarBelowItsRequestsAClipIsCodedTheSameAtEveryRequest) {
  struct Row {
    const char* what;
    int deltaSeen;
    uint32_t keyBytes;  // of the first key frame, asked for five deltas
  };
  const Row rows[] = {
      {"a delta seen, a dear first key frame", 1, 100000},
      {"no delta seen, a cheap first key frame", 0, 8000},
  };
  for (const Row& row : rows) {
    auto quantisers = [&row](uint32_t request) {
      TaughtDriver t = Taught(75, 3, 8000, row.deltaSeen ? 3 : 0, 800);
      SettleFrame(&t.control, LavcKeyFrame, 3, row.keyBytes, 5 * request);
      std::vector<int> qps;
      for (int i = 0; i < 20; ++i) {
        qps.push_back(Plan(&t, LavcDeltaFrame, request));
        SettleFrame(&t.control, LavcDeltaFrame, qps.back(), 800, request);
      }
      return qps;
    };
    std::vector<int> lowest = quantisers(4000);
    EXPECT_EQ(lowest.front(), 2) << row.what;
    for (uint32_t request : {6000u, 12000u, 48000u}) EXPECT_EQ(quantisers(request), lowest) << row.what << request;
  }
}

// A key frame asked for amid deltas far finer than its request allows is at
// most a few steps coarser than they are, while the account can pay for it
// (sized by its request alone, the delta after it failed the check), and is
// not coded again coarser for the size it then takes. Where the clip spends
// its requests, its request decides.
TEST(LavcRateControl, AKeyFrameAmidFineDeltasStaysNearThemWhileTheAccountPays) {
  struct Row {
    const char* what;
    uint32_t deltaBytes;  // each against a request of 2000
    bool nearDeltas;
  };
  const Row rows[] = {
      {"far below the requests", 500, true},
      {"at the requests", 2000, false},
  };
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 10, 20000, 4, 2000);
    SettleFrame(&t.control, LavcKeyFrame, 10, 20000, 20000);
    for (int i = 0; i < 30; ++i) SettleFrame(&t.control, LavcDeltaFrame, 2, row.deltaBytes, 2000);
    int key = Plan(&t, LavcKeyFrame, 4000);
    EXPECT_EQ(key <= 2 + 4, row.nearDeltas) << row.what << ": " << key;
    if (row.nearDeltas) {
      EXPECT_GE(t.retry, PredictedBytes(&t.model, 1, &t.activity, key)) << row.what;
    }
  }
}

// What the first key frame takes beyond its request is paid back over
// seconds: right after it the deltas keep their requests, and seconds later
// the account still remembers the excess.
TEST(LavcRateControl, TheFirstKeyFramesExcessIsPaidBackOverSeconds) {
  auto after = [](uint32_t keyBytes, int deltas) {
    TaughtDriver t = Taught(0, 8, 20000, 8, 4000);
    SettleFrame(&t.control, LavcKeyFrame, 8, keyBytes, 20000);
    for (int i = 0; i < deltas; ++i) SettleFrame(&t.control, LavcDeltaFrame, 8, 4000, 4000);
    return Plan(&t, LavcDeltaFrame, 4000);
  };
  EXPECT_LE(after(80000, 1), after(20000, 1) + 1);
  EXPECT_GT(after(80000, 120), after(20000, 120));
}

// What the first key frame takes beyond its request is paid back over the
// key interval the caller announced, less the key frame itself, and over
// three seconds where none was announced or it is shorter: two seconds after
// a dear key frame, of deltas that kept their requests, the account owes
// what those frames have repaid, and the next delta aims below its request
// by that over the account's second of requests.
TEST(LavcRateControl, TheFirstKeyFramesExcessIsPaidBackOverTheAnnouncedInterval) {
  struct Row {
    uint32_t interval;
    double window;
  } rows[] = {{0, 90}, {30, 90}, {271, 270}, {600, 599}};
  const uint32_t request = 4000;
  const double excess = 60000;
  const int deltas = 60;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.interval);
    TaughtDriver t = Taught(0, 8, 20000, 8, 4000);
    NoteKeyInterval(&t.control, row.interval);
    SettleFrame(&t.control, LavcKeyFrame, 8, (uint32_t)(request + excess), request);
    for (int i = 0; i < deltas; ++i) {
      Plan(&t, LavcDeltaFrame, request);
      SettleFrame(&t.control, LavcDeltaFrame, 8, request, request);
    }
    int qp = Plan(&t, LavcDeltaFrame, request);
    double owed = excess * deltas / row.window;
    EXPECT_NEAR(t.control.lastTarget, request * (1 - owed / (30.0 * request)), 0.02 * request) << "quantiser " << qp;
  }
}

// What the calls after a frame tell of the caller: one that decoded its
// delta checks its deltas, one that moved on from it undecoded does not; a
// key call for the delta's picture (after a size rejection's restart, or at
// a listed frame) tells neither, nor does anything after a key frame.
TEST(LavcRateControl, TheCallsAfterADeltaTellWhetherTheCallerChecks) {
  struct Row {
    const char* what;
    LavcFrameKind last;
    int decoded, intraCall;
    int checks, doesNot;
  };
  const Row rows[] = {
      {"delta decoded, then a delta", LavcDeltaFrame, 1, 0, 1, 0},
      {"delta decoded, then a key call", LavcDeltaFrame, 1, 1, 1, 0},
      {"delta undecoded, then a delta", LavcDeltaFrame, 0, 0, 0, 1},
      {"delta undecoded, then a key call", LavcDeltaFrame, 0, 1, 0, 0},
      {"key frame undecoded, then a delta", LavcKeyFrame, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    LavcRateControl control;
    ResetRateControl(&control);
    SettleFrame(&control, row.last, 10, 5000, 5000);
    NoteLatestDecoded(&control, row.decoded, row.intraCall);
    EXPECT_EQ(control.deltasChecked, row.checks) << row.what;
    EXPECT_EQ(control.deltasKeptUndecoded, row.doesNot) << row.what;
  }
}

// The wider motion search costs the same for every macroblock: it stays on
// after an intra frame, and for deltas that carry their picture where the
// picture is smooth or its change is more than a small part of its detail; it
// is off after a delta of almost nothing but skipped blocks, until a delta
// costs more again or an intra frame comes, and for a detailed picture that
// changes by only a small part of its detail; never for a caller that does
// not check.
TEST(LavcRateControl, TheWiderMotionSearchFollowsWhatTheFrameBeforeCostAndThePicture) {
  // Luma detail and change as measured of the clips where the search was
  // weighed: a zoom, cells living and dying, a noisy picture, a slow smooth
  // gradient.
  const FrameActivity zoom{14.0, 3.7, 1}, cells{33.0, 3.3, 1}, noise{20.0, 9.0, 1}, gradient{0.1, 0.01, 1},
      unmeasured{14.0, 0.0, 0};
  struct Row {
    const char* what;
    int checks;       // the caller decodes each delta; else it moves on undecoded
    LavcFrameKind before;  // the frame settled before the latest one
    uint32_t beforeBytes;
    LavcFrameKind latest;
    uint32_t latestBytes;  // where an intra frame of the picture is predicted at 100000 bytes
    FrameActivity picture;  // the picture about to be coded
    int wide;
  };
  const Row rows[] = {
      {"after a key frame, however small", 1, LavcDeltaFrame, 1000, LavcKeyFrame, 1000, noise, 1},
      {"after a key frame, a zoom", 1, LavcDeltaFrame, 50000, LavcKeyFrame, 100000, zoom, 1},
      {"after a delta of a fifth of an intra frame, noise", 1, LavcKeyFrame, 100000, LavcDeltaFrame, 20000, noise, 1},
      {"after a delta of a twentieth, a gradient", 1, LavcKeyFrame, 100000, LavcDeltaFrame, 5000, gradient, 1},
      {"after a delta of a fiftieth, noise", 1, LavcKeyFrame, 100000, LavcDeltaFrame, 2000, noise, 0},
      {"after a delta of half an intra frame, a zoom", 1, LavcKeyFrame, 100000, LavcDeltaFrame, 50000, zoom, 1},
      {"after a delta of half an intra frame, cells", 1, LavcDeltaFrame, 50000, LavcDeltaFrame, 50000, cells, 0},
      {"after a key frame, cells", 1, LavcDeltaFrame, 50000, LavcKeyFrame, 100000, cells, 1},
      {"after a delta of half an intra frame, noise", 1, LavcDeltaFrame, 50000, LavcDeltaFrame, 50000, noise, 1},
      {"after a delta of half an intra frame, a gradient", 1, LavcDeltaFrame, 50000, LavcDeltaFrame, 50000, gradient,
       1},
      {"after a delta, a picture whose change is unknown", 1, LavcDeltaFrame, 50000, LavcDeltaFrame, 50000,
       unmeasured, 1},
      {"after a larger delta that follows a small one", 1, LavcDeltaFrame, 1000, LavcDeltaFrame, 40000, noise, 1},
      {"after a small delta that follows a large one", 1, LavcDeltaFrame, 40000, LavcDeltaFrame, 1000, noise, 0},
      {"after a key frame in place of a rejected small delta", 1, LavcDeltaFrame, 1000, LavcReplacingNoisyFrame,
       1000, zoom, 1},
      {"after a cut's intra frame", 1, LavcDeltaFrame, 1000, LavcCutFrame, 1000, cells, 1},
      {"caller that does not check, after a large delta", 0, LavcDeltaFrame, 40000, LavcDeltaFrame, 40000, noise, 0},
  };
  for (const Row& row : rows) {
    LavcRateControl control;
    ResetRateControl(&control);
    EXPECT_TRUE(WideSearch(&control, &row.picture)) << "before any frame";
    SettleFrame(&control, LavcKeyFrame, 8, 100000, 5000);
    NoteSearchWorth(&control, 1, 100000, 100000.0);
    const LavcFrameKind kinds[] = {row.before, row.latest};
    const uint32_t bytes[] = {row.beforeBytes, row.latestBytes};
    for (int i = 0; i < 2; ++i) {
      NoteLatestDecoded(&control, row.checks, kinds[i] != LavcDeltaFrame);
      SettleFrame(&control, kinds[i], 8, bytes[i], 5000);
      NoteSearchWorth(&control, kinds[i] != LavcDeltaFrame, bytes[i], 100000.0);
    }
    NoteLatestDecoded(&control, row.checks, 0);
    EXPECT_EQ(WideSearch(&control, &row.picture), row.wide) << row.what;
  }
}

// Before the check has turned any delta down, the first delta it was seen to
// pass is the only quality known to pass: where a rejection is dear (a key
// frame costs many deltas), a caller that checks gets deltas a step finer
// than that one, though their requests would take them far coarser, and they
// only creep up from it. Where key frames are cheap, a caller that does not
// check, and a cut (where the quality that passed was another picture's),
// get the quantisers their requests pay for.
TEST(LavcRateControl, ACheckedJobsDeltasStartAStepFinerThanItsFirstPassedDelta) {
  struct Row {
    const char* what;
    uint32_t keyBytes;  // of the key frame at quantiser 10, where a delta at 20 took 2000
    int decoded;        // the caller decodes each delta before the next call
    int cutAt;          // the delta where the picture cuts to another scene, -1 for none
    bool heldAtFirst;
  };
  const Row rows[] = {
      {"checked", 60000, 1, -1, true},
      {"not checked", 60000, 0, -1, false},
      {"checked, then a cut", 60000, 1, 5, false},
      {"checked, key frames cheap", 6000, 1, -1, false},
  };
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 10, row.keyBytes, 20, 2000);
    SettleFrame(&t.control, LavcKeyFrame, 10, row.keyBytes, row.keyBytes);
    int first = Plan(&t, LavcDeltaFrame, 2000);
    SettleFrame(&t.control, LavcDeltaFrame, first, 2000, 2000);
    FrameActivity still = t.activity, cut{10.0, 40.0, 1};
    std::vector<int> later;
    for (int i = 0; i < 20; ++i) {
      t.activity = i == row.cutAt ? cut : still;
      NoteLatestDecoded(&t.control, row.decoded, 0);
      later.push_back(Plan(&t, LavcDeltaFrame, 300));
      SettleFrame(&t.control, LavcDeltaFrame, later.back(), 300, 300);
    }
    int coarsest = *std::max_element(later.begin(), later.end());
    EXPECT_EQ(coarsest <= first + 1, row.heldAtFirst) << row.what << ": " << first << " then up to " << coarsest;
    if (row.heldAtFirst) {
      EXPECT_EQ(later.front(), first - 1) << row.what;
    }
  }
}

// Key frames are never checked: for a caller that checks, a key frame asked
// for amid deltas is no coarser than the cap its first passed delta set,
// though its request alone would take it far coarser. For one that does not,
// its request decides.
TEST(LavcRateControl, ACheckedJobsKeyFramesAreNoCoarserThanItsCap) {
  struct Row {
    const char* what;
    int decoded;  // the caller decodes each delta before the next call
    bool heldToCap;
  };
  const Row rows[] = {
      {"checked", 1, true},
      {"not checked", 0, false},
  };
  for (const Row& row : rows) {
    TaughtDriver t = Taught(0, 10, 60000, 20, 2000);
    SettleFrame(&t.control, LavcKeyFrame, 10, 60000, 60000);
    int first = Plan(&t, LavcDeltaFrame, 2000);
    SettleFrame(&t.control, LavcDeltaFrame, first, 2000, 2000);
    for (int i = 0; i < 10; ++i) {
      NoteLatestDecoded(&t.control, row.decoded, 0);
      SettleFrame(&t.control, LavcDeltaFrame, Plan(&t, LavcDeltaFrame, 2000), 2000, 2000);
    }
    NoteLatestDecoded(&t.control, row.decoded, 1);
    int key = Plan(&t, LavcKeyFrame, 4000);
    EXPECT_EQ(key <= first, row.heldToCap) << row.what << ": key " << key << " after a first delta at " << first;
  }
}

// What a refining delta right after the first key frame takes beyond its
// request is paid back over seconds, as the first key frame's excess is:
// right after it the deltas keep about their requests (paid back within a
// second, they were driven to the coarsest quantiser and undid the
// refinement), and seconds later the account still remembers it.
TEST(LavcRateControl, AnEarlyRefinementsExcessIsPaidBackOverSeconds) {
  auto aimAfter = [](uint32_t refinedBytes, int deltas) {
    TaughtDriver t = Taught(0, 20, 100000, 20, 1000);
    Plan(&t, LavcKeyFrame, 100000);
    SettleFrame(&t.control, LavcKeyFrame, 20, 100000, 100000);
    int refined = Plan(&t, LavcDeltaFrame, 5000);
    EXPECT_TRUE(t.control.refining);
    SettleFrame(&t.control, LavcDeltaFrame, refined, refinedBytes, 5000);
    for (int i = 0; i < deltas; ++i) {
      Plan(&t, LavcDeltaFrame, 5000);
      SettleFrame(&t.control, LavcDeltaFrame, refined, 5000, 5000);
    }
    Plan(&t, LavcDeltaFrame, 5000);
    return t.control.lastTarget;
  };
  EXPECT_GE(aimAfter(65000, 0), aimAfter(5000, 0) * 9 / 10);
  EXPECT_LT(aimAfter(65000, 120), aimAfter(5000, 120) * 9 / 10);
}

}  // namespace
