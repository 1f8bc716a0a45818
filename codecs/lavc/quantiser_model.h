// Choosing a frame's quantiser so that its compressed size meets the size the
// caller asked for.
//
// Measured on MS-MPEG4 (both versions), a frame's size is close to
//   bytes = overhead + weight / qp^0.75
// where the overhead is a fixed cost per macroblock (skip and type codes) and
// the weight depends on the picture. Each frame type keeps the weight of its
// latest frame together with the activity of that frame (spatial detail for
// intra frames, change from the previous picture for inter frames), and a new
// frame's weight is predicted by scaling with the ratio of activities, so
// that a scene cut on an inter call is seen coming.
#pragma once

#include <cstdint>
#include <vector>

struct QuantiserLimits {
  int minimum;   // finest quantiser a sized frame may use
  int maximum;   // coarsest quantiser
  int constant;  // quantiser of frames without any size request
};

struct FrameActivity {
  double spatial;   // mean absolute difference between neighbouring luma samples (8 pixels apart)
  double temporal;  // mean absolute luma change from the previous picture
  int haveTemporal;
};

struct QuantiserModel {
  uint32_t macroblocks;
  double pixels;
  double intraWeight;
  double intraActivity;
  double interWeight;
  double interActivity;
  int lastQp;  // of the latest frame, intra or inter: the next one's reference
  int haveIntra;
  int haveInter;
  std::vector<unsigned char> previousSamples;  // luma of the previous picture, on the sampling grid
  std::vector<unsigned char> currentSamples;   // scratch, kept to avoid an allocation per frame
};

const int MaxIntraRetries = 3;

// compress (0..100, larger values taken as 100) biases towards smaller frames:
// it raises the finest quantiser a sized frame may use from 2 to 4, and sets
// the quantiser of unsized frames.
QuantiserLimits LimitsForCompress(uint32_t compress);

// Starting guesses for a picture of this size, before any frame is seen.
void ResetQuantiserModel(QuantiserModel* model, int32_t width, int32_t height);

// Measures the luma plane of the picture about to be encoded and keeps its
// samples as the next picture's previous one.
FrameActivity MeasureActivity(QuantiserModel* model, const unsigned char* luma, int stride, int32_t width,
                              int32_t height);

// The picture changed far more than inter frames did of late: an inter
// frame here is mostly intra macroblocks.
int IsCut(const QuantiserModel* model, const FrameActivity* activity);

double PredictedBytes(const QuantiserModel* model, int intra, const FrameActivity* activity, int qp);

// The finest quantiser whose predicted size fits target; target 0 means no
// request: the constant quantiser.
int FittingQuantiser(const QuantiserModel* model, int intra, const FrameActivity* activity, uint32_t target,
                     const QuantiserLimits* limits);

// The same for the frame to come: an inter frame keeps within a few steps of
// the quantiser of the frame before it.
int ChooseQuantiser(const QuantiserModel* model, int intra, const FrameActivity* activity, uint32_t target,
                    const QuantiserLimits* limits);

void LearnQuantiser(QuantiserModel* model, int intra, const FrameActivity* activity, int qp, uint32_t bytes);

// At a cut: the old scene's inter frames say nothing of the new one's, whose
// first guess, as at the start, follows its first intra frame.
void ForgetInterFrames(QuantiserModel* model);

// A frame that teaches nothing of its type's size but is the next one's
// reference.
void NoteReferenceQuantiser(QuantiserModel* model, int qp);
