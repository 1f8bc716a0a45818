#include "codecs/lavc/quantiser_model.h"

#include <gtest/gtest.h>

namespace {

TEST(QuantiserModel, CompressRaisesTheFinestQuantiser) {
  struct Row {
    uint32_t compress;
    int minimum;
  };
  const Row rows[] = {{0, 2}, {49, 2}, {50, 3}, {99, 3}, {100, 4}, {255, 4}};
  for (const Row& row : rows) {
    QuantiserLimits limits = LimitsForCompress(row.compress);
    EXPECT_EQ(limits.minimum, row.minimum) << row.compress;
    EXPECT_EQ(limits.maximum, 31);
    EXPECT_GE(limits.constant, limits.minimum);
    EXPECT_LE(limits.constant, limits.maximum);
  }
}

// What the model has just seen, it predicts back: the frame's own size gives
// its own quantiser, half the size a coarser one, a larger size a finer one.
TEST(QuantiserModel, LearntFrameIsPredictedBack) {
  QuantiserLimits limits = LimitsForCompress(0);
  for (int intra : {1, 0}) {
    QuantiserModel model;
    ResetQuantiserModel(&model, 320, 240);
    FrameActivity activity{10.0, 3.0, 1};
    if (!intra) LearnQuantiser(&model, 1, &activity, 8, 20000);
    LearnQuantiser(&model, intra, &activity, 8, 6000);
    SCOPED_TRACE(intra);
    EXPECT_EQ(ChooseQuantiser(&model, intra, &activity, 6000, &limits), 8);
    EXPECT_GT(ChooseQuantiser(&model, intra, &activity, 3000, &limits), 8);
    EXPECT_LT(ChooseQuantiser(&model, intra, &activity, 9000, &limits), 8);
  }
}

TEST(QuantiserModel, SmallerRequestsNeverGetFinerQuantisers) {
  QuantiserModel model;
  ResetQuantiserModel(&model, 640, 480);
  QuantiserLimits limits = LimitsForCompress(0);
  FrameActivity activity{12.0, 0, 0};
  int previous = limits.minimum;
  for (uint32_t target = 400000; target >= 100; target = target * 3 / 4) {
    int qp = ChooseQuantiser(&model, 1, &activity, target, &limits);
    EXPECT_GE(qp, previous) << target;
    EXPECT_LE(qp, limits.maximum);
    previous = qp;
  }
  EXPECT_EQ(previous, limits.maximum);
}

// Inter frames move a few steps at a time, a quarter finer at most, half
// where even the last quantiser leaves the frame far below its target;
// except at a cut, which is sized as an intra frame of that picture would be.
TEST(QuantiserModel, InterFramesMoveGraduallyExceptAtACut) {
  QuantiserLimits limits = LimitsForCompress(0);
  QuantiserModel model;
  ResetQuantiserModel(&model, 320, 240);
  FrameActivity still{8.0, 2.0, 1};
  LearnQuantiser(&model, 1, &still, 6, 15000);
  LearnQuantiser(&model, 0, &still, 12, 1500);
  EXPECT_LE(ChooseQuantiser(&model, 0, &still, 10, &limits), 18);
  const double atLast = PredictedBytes(&model, 0, &still, 12);
  EXPECT_EQ(ChooseQuantiser(&model, 0, &still, (uint32_t)(1.5 * atLast), &limits), 9);
  EXPECT_EQ(ChooseQuantiser(&model, 0, &still, 1000000, &limits), 6);
  FrameActivity cut{8.0, 40.0, 1};
  EXPECT_EQ(ChooseQuantiser(&model, 0, &cut, 15000, &limits), ChooseQuantiser(&model, 1, &cut, 15000, &limits));
  EXPECT_GT(PredictedBytes(&model, 0, &cut, 12), 4 * PredictedBytes(&model, 0, &still, 12));
  // Right after the first key frame nothing tells a cut from a picture that
  // moves: the steps hold.
  QuantiserModel fresh;
  ResetQuantiserModel(&fresh, 320, 240);
  LearnQuantiser(&fresh, 1, &still, 4, 40000);
  EXPECT_EQ(ChooseQuantiser(&fresh, 0, &cut, 10, &limits), 4 + 6);
}

// A cut is one frame: the inter frames of the new scene after it are sized
// from each other, not as cuts against the old scene's much smaller change.
TEST(QuantiserModel, TheSceneAfterACutTeachesTheInterModel) {
  QuantiserLimits limits = LimitsForCompress(0);
  QuantiserModel model;
  ResetQuantiserModel(&model, 320, 240);
  FrameActivity still{8.0, 2.0, 1}, cut{40.0, 60.0, 1}, busy{40.0, 15.0, 1};
  LearnQuantiser(&model, 1, &still, 6, 15000);
  LearnQuantiser(&model, 0, &still, 12, 1500);
  ASSERT_TRUE(IsCut(&model, &cut));
  LearnQuantiser(&model, 0, &cut, 12, 40000);
  LearnQuantiser(&model, 0, &busy, 12, 9000);
  EXPECT_FALSE(IsCut(&model, &busy));
  EXPECT_EQ(ChooseQuantiser(&model, 0, &busy, 9000, &limits), 12);
}

}  // namespace
