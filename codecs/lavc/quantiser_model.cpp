#include "codecs/lavc/quantiser_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

static const double SizeExponent = 0.75;
static const double IntraOverheadPerMacroblock = 1.0;
static const double InterOverheadPerMacroblock = 0.6;
// Before any intra frame is seen, its weight per pixel is taken to grow with
// the spatial activity: measured from about 0.3 on a smooth fractal
// (activity 14) through 2 on cellular automata (47) to 4.4 on a random fill
// (203).
static const double FirstIntraWeightPerActivity = 0.03;
static const double FirstIntraWeightFloor = 0.1;
// Before any inter frame is seen it is taken as a quarter of an intra frame.
static const double FirstInterShare = 0.25;
// Activities are sampled every 8th pixel of every 8th row; neighbours for the
// spatial measure are the next samples, 8 pixels away.
static const int SampleStep = 8;
// Keeps ratios of nearly static pictures from swinging wildly.
static const double ActivityFloor = 1.0;

QuantiserLimits LimitsForCompress(uint32_t compress) {
  if (compress > 100) compress = 100;
  QuantiserLimits limits;
  limits.minimum = 2 + (int)(compress / 50);
  limits.maximum = 31;
  limits.constant = limits.minimum + (int)(compress / 10);
  return limits;
}

void ResetQuantiserModel(QuantiserModel* model, int32_t width, int32_t height) {
  uint32_t columns = (uint32_t)(width + 15) / 16, rows = (uint32_t)(height + 15) / 16;
  model->macroblocks = columns * rows;
  model->pixels = (double)width * height;
  model->intraWeight = FirstIntraWeightFloor * model->pixels;
  model->intraActivity = 0;
  model->interWeight = model->intraWeight * FirstInterShare;
  model->interActivity = 0;
  model->lastQp = 0;
  model->haveIntra = 0;
  model->haveInter = 0;
  model->previousSamples.clear();
  model->currentSamples.clear();
}

FrameActivity MeasureActivity(QuantiserModel* model, const unsigned char* luma, int stride, int32_t width,
                              int32_t height) {
  FrameActivity activity{0, 0, 0};
  // Only every 8th row is read, and neighbours are taken on the sampling
  // grid itself, so the measure touches an eighth of the picture's lines.
  int32_t columns = (width + SampleStep - 1) / SampleStep, rows = (height + SampleStep - 1) / SampleStep;
  std::vector<unsigned char>& samples = model->currentSamples;
  samples.resize((size_t)columns * rows);
  for (int32_t r = 0; r < rows; ++r) {
    const unsigned char* line = luma + (size_t)r * SampleStep * stride;
    unsigned char* out = &samples[(size_t)r * columns];
    for (int32_t c = 0; c < columns; ++c) out[c] = line[c * SampleStep];
  }
  double spatial = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const unsigned char* line = &samples[(size_t)r * columns];
    const unsigned char* below = r + 1 < rows ? line + columns : line;
    for (int32_t c = 0; c < columns; ++c) {
      int right = c + 1 < columns ? line[c + 1] : line[c];
      spatial += std::abs(line[c] - right) + std::abs(line[c] - below[c]);
    }
  }
  size_t count = samples.size();
  activity.spatial = count ? spatial / count : 0;
  if (model->previousSamples.size() == count && count) {
    long temporal = 0;
    for (size_t i = 0; i < count; ++i) temporal += std::abs(samples[i] - model->previousSamples[i]);
    activity.temporal = (double)temporal / count;
    activity.haveTemporal = 1;
  }
  model->previousSamples.swap(samples);
  return activity;
}

static double Ratio(double now, double then, double lowest, double highest) {
  return std::min(highest, std::max(lowest, (now + ActivityFloor) / (then + ActivityFloor)));
}

// Size does not follow one exponent over the whole range of qp for every
// picture, and an inter frame much finer than its reference pays for
// correcting the reference's coarseness too: a free choice swings between
// the extremes from frame to frame. So an inter frame gets at most a quarter
// finer, or a few steps coarser, than the frame before it of either type,
// unless the picture changed far more than before: at a cut an inter frame is
// mostly intra macroblocks and is predicted as an intra frame; it teaches the
// inter model only when there is nothing better yet. With no inter frame to
// compare with, a large change is sized as a cut but keeps to the steps: it
// may as well be a picture that moves (an automaton that scrolls), and a
// delta far coarser than the frame it builds on throws away what that frame
// paid for (there, checked, the first delta came out at quantiser 31 after a
// key frame at 3, was turned down, and so was the next one).
static const int InterStepUp = 6;
static const double CutActivityRatio = 4.0;

// Without inter history, only a change this large (mean luma steps) counts.
static const double FirstCutActivity = 16.0;

int IsCut(const QuantiserModel* model, const FrameActivity* activity) {
  if (!activity->haveTemporal) return 0;
  if (!model->haveInter) return activity->temporal > FirstCutActivity;
  return (activity->temporal + ActivityFloor) > CutActivityRatio * (model->interActivity + ActivityFloor);
}

// Weight follows the spatial activity about in proportion, over the whole
// range from flat to noisy pictures.
static double IntraWeightFor(const QuantiserModel* model, const FrameActivity* activity) {
  if (!model->haveIntra)
    return model->pixels * std::max(FirstIntraWeightFloor, FirstIntraWeightPerActivity * activity->spatial);
  return model->intraWeight * Ratio(activity->spatial, model->intraActivity, 1.0 / 16, 16.0);
}

double PredictedBytes(const QuantiserModel* model, int intra, const FrameActivity* activity, int qp) {
  double scale = std::pow((double)qp, SizeExponent);
  double intraBytes = IntraOverheadPerMacroblock * model->macroblocks + IntraWeightFor(model, activity) / scale;
  if (intra || IsCut(model, activity)) return intraBytes;
  double weight = model->interWeight;
  if (model->haveInter && activity->haveTemporal)
    weight *= Ratio(activity->temporal, model->interActivity, 0.25, 16.0);
  return InterOverheadPerMacroblock * model->macroblocks + weight / scale;
}

int FittingQuantiser(const QuantiserModel* model, int intra, const FrameActivity* activity, uint32_t target,
                     const QuantiserLimits* limits) {
  if (target == 0) return std::min(limits->maximum, std::max(limits->minimum, limits->constant));
  for (int candidate = limits->minimum; candidate < limits->maximum; ++candidate)
    if (PredictedBytes(model, intra, activity, candidate) <= target) return candidate;
  return limits->maximum;
}

int ChooseQuantiser(const QuantiserModel* model, int intra, const FrameActivity* activity, uint32_t target,
                    const QuantiserLimits* limits) {
  int qp = FittingQuantiser(model, intra, activity, target, limits);
  if (target == 0 || intra || (model->haveInter && IsCut(model, activity)) || model->lastQp == 0) return qp;
  // Far below its target even at the last frame's quantiser, a frame may
  // halve it: a quarter at a time, a clip whose first deltas came out coarse
  // (an automaton that scrolls looks like a cut to the activity measure, and
  // is cheap to predict) took thirty frames to reach the quality its request
  // pays for, and every frame after builds on those.
  int finer = std::max(1, model->lastQp / 4);
  if (2 * PredictedBytes(model, 0, activity, model->lastQp) < target) finer = std::max(1, model->lastQp / 2);
  int lowest = std::max(limits->minimum, model->lastQp - finer);
  int highest = std::min(limits->maximum, model->lastQp + InterStepUp);
  return std::min(highest, std::max(lowest, qp));
}

void LearnQuantiser(QuantiserModel* model, int intra, const FrameActivity* activity, int qp, uint32_t bytes) {
  double overhead = (intra ? IntraOverheadPerMacroblock : InterOverheadPerMacroblock) * model->macroblocks;
  // Frames at or below the overhead still carry some picture: keep a floor.
  double rest = std::max((double)bytes - overhead, 0.05 * (double)bytes + 1.0);
  double weight = rest * std::pow((double)qp, SizeExponent);
  // The next inter frame starts from this frame's quality, whatever it was.
  model->lastQp = qp;
  if (intra) {
    model->intraWeight = weight;
    model->intraActivity = activity->spatial;
    model->haveIntra = 1;
    // Until inter frames have been seen, their guess follows the intra frames.
    if (!model->haveInter) model->interWeight = weight * FirstInterShare;
  } else {
    if (model->haveInter && IsCut(model, activity)) {
      // The old scene's inter frames say nothing of the new one's: the
      // next inter frame teaches the model afresh. Kept, the new scene's
      // every frame would count as a cut against the old one's activity.
      model->haveInter = 0;
      return;
    }
    model->interWeight = weight;
    model->interActivity = activity->temporal;
    model->haveInter = activity->haveTemporal;
  }
}

void ForgetInterFrames(QuantiserModel* model) { model->haveInter = 0; }

void NoteReferenceQuantiser(QuantiserModel* model, int qp) { model->lastQp = qp; }
