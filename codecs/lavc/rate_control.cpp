#include "codecs/lavc/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

// About a second of frames at common rates: long enough that a scene's first
// frames do not throw the quantiser about, short enough to follow the clip.
static const double ReactionFrames = 30.0;
// How far one frame's aim may move from its request.
static const double LowestAim = 0.5;
static const double HighestAim = 2.0;
// The first frame gets more. It is coded before anything can tell whether
// the caller checks its deltas (a job decodes every key frame, checked or
// not, and its first delta only after the first delta call), and key frames
// are never checked: at the most other frames may aim at, the first key
// frame of a 720p life clip was its worst block by far (mean error 25; the
// check kept the deltas under 10). Every frame of a picture that persists
// builds on it: sixteen times its request took a scrolling automaton with no
// check from 41.7 to 43.8 dB at 640x480 (33.2 to 34.8 at 720p), and cost
// life at 720p, which changes all over, 0.3 dB. What it takes beyond its
// request is paid back over the key interval it opens, as a key frame's cost
// is spread over the frames that build on it, and over three seconds (not
// the reaction buffer's one) where no interval was announced or it is
// shorter, so that the frames right after it are not starved for it: paid
// back over three seconds of a nine-second interval, the deltas of a
// detailed automaton at 720p sat at quantiser 10 for a second and at 3 to
// 4 after it, a swing that cost 1 dB against repaying over the interval.
// A job shorter than the interval ends with part of it unpaid: three
// seconds of that automaton came out 1.34 times their requests, not 1.15.
static const double FirstKeyAim = 16.0;
static const double FirstKeyRepayFrames = 90.0;
// Below the request by this share of the reaction buffer, the compress floor
// gives way to the finest quantiser a sized frame may take.
static const double UnderspendForFinest = 0.25;
// So does it while the clip has spent less than this share of what it was
// asked for, and for a delta frame that would take less than this share of
// its aim even at the finest quantiser: far below the request, the balance
// alone (a count of requests) gave way a few frames sooner at one request
// than at another, and the same clip came out larger at the lower one.
static const double FarUnderspend = 0.5;
static const int FinestSized = 2;
// A delta frame more complex than the recent ones gets more than its share,
// in proportion to its complexity to this power (a picture's bytes at a
// fixed quantiser, against their running mean): with the size model's
// exponent this is a quantiser that grows with the square root of the
// complexity, the usual compromise between equal sizes and equal quality.
static const double ComplexityPower = 0.6;
static const double LowestShare = 0.4;
static const double HighestShare = 2.5;
static const double ComplexityBlur = 0.2;  // weight of the newest frame in the mean
static const int ComplexityQp = 6;
// A delta frame that passed at the cap lets the cap rise, so that deltas are
// no finer than the check needs; where the cap holds, each step coarser
// tried costs about a rejection. So it rises by half of what a step coarser
// saves on a delta over what a key frame costs beyond it: a step every few
// frames where a key frame is hardly larger than a delta (pictures that
// change all over, like life), one in about fifty where it is three deltas,
// and no slower than one in 160 where it is ten or more (a detailed
// automaton at 720p, where each rejection cost 600 KB to save half a KB a
// frame; one in forty there made the file 13% larger than at a higher
// request). Into a quantiser that does not hold up, one in forty at most.
static const double ReliefGain = 0.5;
static const double LeastRelief = 1.0 / 160.0;
static const double MostRelief = 0.25;
static const double CapRelief = 1.0 / 40.0;
// Below the step under the latest failure, where no delta has failed, the
// cap also closes this share of the gap per passing delta: a large step down
// (the first ones, or a rejection far below the cap) is not paid for by a
// hundred deltas finer than they need be. That holds where what the whole
// gap saves on a delta pays for a rejection within GapPayback deltas (about
// three seconds); where it takes longer, the gap closes as much slower. At
// full speed on a detailed automaton at 720p, after a failure at 14 it took
// the cap from 9 to 11 within a dozen deltas, where 11 failed again: 5 % of
// a 7 KB delta saved at the price of a 570 KB key frame.
static const double GapRelief = 0.05;
static const double GapPayback = 100.0;
static const int CoarsestQuantiser = 31;
// A rejection takes the cap this share below the rejected quantiser (at
// least one step), so that a clip far too coarse for the check needs few.
static const double CapStep = 0.15;
// Until a first delta passes, nothing is known of the quantiser the check
// wants, and each rejection costs a key frame: the cap takes larger steps, so
// that a clip that starts far too coarse finds its range in a few key frames
// instead of a dozen. (Halving overshot: on noise it spent a hundred deltas
// at half the quantiser that passes.)
static const double FirstCapStep = 1.0 / 3.0;
// Where a delta costs a small share of a key frame of the same picture at
// the same quantiser, the picture persists: motion or stillness carries it on
// from frame to frame, and the quality it gets once it keeps. Sized to their
// requests, the deltas after a coarse key frame then make the quality good a
// little at a time, over seconds (a scrolling automaton at 720p stayed at
// quantiser 31 for 18 frames and at 27 dB of luma PSNR, where a file of the
// same size can have 35). So the first delta after a key frame that the model
// can weigh refines the picture at once: it may spend what a key frame that
// much finer would cost over the one it builds on, up to a share of a second
// of requests that grows with how well the picture persists; the frames after
// it pay that back. Not for a caller that checks its deltas: there the
// quality the check asks for sets the deltas' quantisers, and a refined
// picture made later deltas fail where they had passed (a 720p automaton's
// file came out 12 % larger, with one more key frame).
static const double PersistentShare = 1.0 / 8.0;
static const double MostRefinementFrames = 32.0;
// What refining a picture from one quantiser to a finer one costs, as a share
// of what a key frame at the finer one costs beyond one at the coarser: the
// picture's own prediction carries the rest (measured about 0.45 on the
// automaton).
static const double RefinementShare = 0.5;

// A key frame is coded again only when it misses its aim by far: a smaller
// miss is paid back by the frames after it, at less cost than an encode.
static const double KeyRetryMargin = 0.5;
// A key frame asked for amid deltas is at most this many steps coarser than
// the delta before it, while the account can pay for it. Sized only by its
// request it came out at quantiser 16 where the deltas were at 2 (the clip
// far below its request), so the delta after it failed the check, and at a
// higher request, a finer key frame, it did not.
static const int KeyStepsAboveDeltas = 4;

// The record of each quantiser's passes and failures halves past this many,
// so that it follows the clip.
static const int RecordSpan = 16;

// A quantiser where deltas failed once in four or more is no place for the
// cap: one failing half the time costs a key frame every other delta there.
static const int PassesPerFailure = 3;

static int HoldsUp(const LavcRateControl* control, int qp) {
  return control->failures[qp] * PassesPerFailure <= control->passes[qp];
}

// What coding a delta frame at coarser instead of qp saves, over what a
// rejection there costs: a key frame instead of the delta.
static double Worth(const QuantiserModel* model, const FrameActivity* activity, int qp, int coarser) {
  if (coarser <= qp || qp >= CoarsestQuantiser) return 0;
  double delta = PredictedBytes(model, 0, activity, qp);
  double saving = delta - PredictedBytes(model, 0, activity, std::min(coarser, CoarsestQuantiser));
  double cost = std::max(PredictedBytes(model, 1, activity, qp) - delta, 0.1 * delta);
  return cost > 0 ? saving / cost : 0;
}

static double Relief(const LavcRateControl* control) {
  int above = (int)control->deltaCap + 1;
  double economic = std::min(MostRelief, std::max(LeastRelief, ReliefGain * control->stepWorth));
  if (above > CoarsestQuantiser || !HoldsUp(control, above)) return std::min(economic, CapRelief);
  return economic;
}

static void NoteOutcome(LavcRateControl* control, int qp, int passed) {
  if (qp < 0 || qp > CoarsestQuantiser) return;
  (passed ? control->passes : control->failures)[qp] += 1;
  if (control->passes[qp] + control->failures[qp] > RecordSpan) {
    control->passes[qp] /= 2;
    control->failures[qp] /= 2;
  }
}

void ResetRateControl(LavcRateControl* control) {
  *control = LavcRateControl{};
  control->deltaCap = CoarsestQuantiser;
  control->lastKind = -1;
  control->repayFrames = FirstKeyRepayFrames;
  control->searchPays = 2;
}

void NoteKeyInterval(LavcRateControl* control, uint32_t frames) {
  // The key frame itself is one of the interval's frames.
  control->repayFrames = std::max(FirstKeyRepayFrames, frames > 0 ? frames - 1.0 : 0.0);
}

void NoteRestart(LavcRateControl* control) { control->restarted = 1; }

void NoteLatestDecoded(LavcRateControl* control, int decoded, int intraCall) {
  if (control->lastKind != LavcDeltaFrame) return;
  if (!decoded && !intraCall) control->deltasKeptUndecoded = 1;
  if (!decoded || control->deltasChecked) return;
  control->deltasChecked = 1;
  control->capFromNextPass = 1;
}

// The first delta a caller is seen to check pass is the only quality known
// to pass it, and a rejection costs a key frame: until one comes, where that
// is dear, the cap starts there and creeps up as it does after a rejection.
// Sized by their requests alone, the deltas after it went six steps coarser
// at once and failed (a detailed automaton at 720p, twice in its first
// frames, where a key frame costs seventy deltas). Where a key frame costs
// less than DearRejection deltas, the finer deltas cost about what the
// rejections they avoid would: held to the first one, a clip of scenes at
// 640x480 (key frames five deltas) came out 6 % larger, with one key frame
// fewer, and at 24000 kbit/s 10 % larger with one more.
static const double DearRejection = 6.0;
// The cap starts this many steps finer than that first delta. It passed on
// the key frame's quality; deltas after it build on their own, and at its
// quantiser the picture drifts from the source a little more with each: on
// the detailed automaton at 720p the first passed at 11 and the seventh at
// 11 failed, a key frame of 600 KB, where a step finer held to the
// periodic key frame for a step's worth more on each delta.
static const int FirstPassMargin = 1;

static void StartCap(LavcRateControl* control, const QuantiserModel* model, const FrameActivity* activity) {
  if (!control->capFromNextPass || control->lastKind != LavcDeltaFrame) return;
  control->capFromNextPass = 0;
  double key = PredictedBytes(model, 1, activity, control->lastQp);
  if (control->failedQp == 0 && key >= DearRejection * std::max(1.0, (double)control->lastBytes))
    control->deltaCap = std::min(control->deltaCap, (double)std::max(FinestSized, control->lastQp - FirstPassMargin));
}

int ReplacesDelta(LavcFrameKind kind) { return kind == LavcReplacingFrame || kind == LavcReplacingNoisyFrame; }

LavcFrameKind ClassifyFrame(const LavcRateControl* control, int intraCall, int samePicture, int lastDecoded) {
  if (!intraCall) return LavcDeltaFrame;
  if (control->restarted && control->lastKind == LavcDeltaFrame && samePicture)
    return lastDecoded ? LavcReplacingNoisyFrame : LavcReplacingFrame;
  return LavcKeyFrame;
}

static double Reaction(const LavcRateControl* control, uint32_t request) {
  double frames = control->reaction > 0 ? control->reaction : ReactionFrames * request;
  return std::max(frames, 1.0);
}

// The quantiser of a delta that refines the picture, or 0 where this one
// does not.
static int RefiningQuantiser(LavcRateControl* control, const QuantiserModel* model, const FrameActivity* activity,
                             uint32_t request, uint32_t target) {
  if (!control->refinePending || control->deltasChecked || !model->haveIntra || !model->haveInter ||
      model->lastQp <= 0 || IsCut(model, activity))
    return 0;
  control->refinePending = 0;
  double delta = PredictedBytes(model, 0, activity, model->lastQp);
  double key = PredictedBytes(model, 1, activity, model->lastQp);
  double frames = std::min(MostRefinementFrames, key / std::max(delta, 1.0) / 2);
  if (delta >= PersistentShare * key || frames * request <= target) return 0;
  int qp = model->lastQp;
  auto cost = [&](int q) {
    return RefinementShare * (PredictedBytes(model, 1, activity, q) - key) + PredictedBytes(model, 0, activity, q);
  };
  while (qp > FinestSized && cost(qp - 1) <= frames * request) --qp;
  qp = std::min(qp, (int)control->deltaCap);
  if (qp >= model->lastQp) return 0;
  control->refining = 1;
  control->refinedQp = qp;
  control->stepWorth = Worth(model, activity, qp, qp + 1);
  return qp;
}

int PlanQuantiser(LavcRateControl* control, const QuantiserModel* model, const QuantiserLimits* limits,
                  LavcFrameKind kind, const FrameActivity* activity, uint32_t request, uint32_t* retryAbove) {
  control->restarted = 0;
  control->refining = 0;
  *retryAbove = 0;
  if (ReplacesDelta(kind)) {
    // The delta thrown away is not in the stream: its bytes go, its request
    // stays, as the frame still has to be paid for.
    control->spent -= control->lastBytes;
  }
  if (kind == LavcReplacingNoisyFrame) {
    // Deltas from now on are coded finer than the one that failed.
    // A rejection just above a quantiser that passed last time goes back to
    // that one rather than below it; a rejection after it steps on down.
    int failed = control->steppedQp > 0 ? std::min(control->lastQp, control->steppedQp) : control->lastQp;
    double cap = std::min(control->deltaCap, (double)failed);
    double lowered = cap - std::max(1.0, (control->anyPassed ? CapStep : FirstCapStep) * cap);
    if (control->passedQp < failed) lowered = std::max(lowered, (double)control->passedQp);
    // Finer is not always better: fine quantisers clip the coefficients of a
    // noisy picture, and there every delta fails. A quantiser that does not
    // hold up is passed over, for a finer one that does, else for the
    // nearest coarser one that passed and holds up, even above the failure
    // (a chance one, then); while none has passed, for the nearest coarser
    // one not yet tried (the first steps down may have passed over the one
    // that passes); else for the one that passed most often for its
    // failures.
    NoteOutcome(control, control->lastQp, 0);
    int chosen = std::max(FinestSized, (int)lowered);
    if (!HoldsUp(control, chosen)) {
      int found = 0;
      for (int q = chosen - 1; q >= FinestSized && !found; --q)
        if (HoldsUp(control, q)) found = q;
      for (int q = chosen + 1; q <= CoarsestQuantiser && !found; ++q)
        if (HoldsUp(control, q) && control->passes[q] > 0) found = q;
      int passedAny = 0;
      for (int q = 0; q <= CoarsestQuantiser; ++q) passedAny |= control->passes[q] > 0;
      for (int q = chosen + 1; q <= CoarsestQuantiser && !found && !passedAny; ++q)
        if (control->failures[q] == 0) found = q;
      double best = 0;
      for (int q = FinestSized; q <= CoarsestQuantiser && !found; ++q) {
        double rate = (double)control->passes[q] / (control->passes[q] + control->failures[q] + 1);
        if (rate > best || (rate == best && rate > 0 && std::abs(q - chosen) < std::abs(found - chosen))) {
          best = rate;
          found = q;
        }
      }
      if (found) lowered = found;
    }
    control->deltaCap = std::max((double)FinestSized, lowered);
    control->passedQp = 0;
    control->failedQp = failed;
  }
  control->steppedQp = 0;
  if (request == 0) return ChooseQuantiser(model, kind != LavcDeltaFrame, activity, 0, limits);
  double balance = control->wanted - control->spent;
  double reaction = Reaction(control, request);
  double aim = std::min(HighestAim, std::max(LowestAim, 1.0 + balance / reaction));
  // Every frame of the clip's first seconds builds on the first one, which
  // the frames after it pay back for.
  if (control->lastKind < 0) aim = FirstKeyAim;
  uint32_t target = (uint32_t)std::max(1.0, request * aim);
  QuantiserLimits sized = *limits;
  if (balance > UnderspendForFinest * reaction || control->spent < FarUnderspend * control->wanted)
    sized.minimum = std::min(sized.minimum, FinestSized);
  if (kind == LavcDeltaFrame) {
    StartCap(control, model, activity);
    // What passed or failed before a cut was another picture's.
    if (IsCut(model, activity)) {
      std::fill(std::begin(control->passes), std::end(control->passes), 0);
      std::fill(std::begin(control->failures), std::end(control->failures), 0);
      // Nor does a quality that passed there, before any rejection, bind
      // the new scene's deltas: held to it, a cut into a detailed scene
      // took five times the file's share at 720p.
      if (control->failedQp == 0 && control->deltasChecked) {
        control->deltaCap = CoarsestQuantiser;
        control->capFromNextPass = 1;
      }
    }
    int refined = RefiningQuantiser(control, model, activity, request, target);
    if (refined > 0) return refined;
    double complexity = PredictedBytes(model, 0, activity, ComplexityQp);
    double& mean = control->meanComplexity;
    mean = mean > 0 ? mean + ComplexityBlur * (complexity - mean) : complexity;
    double share = std::pow(complexity / mean, ComplexityPower);
    target = (uint32_t)std::max(1.0, target * std::min(HighestShare, std::max(LowestShare, share)));
    // Should the encoder find a cut here and code the picture intra, it is
    // at the quantiser planned for the delta, which the size model predicts
    // as intra only where the picture's change shows the cut; where it does
    // not, the intra frame may far exceed what the delta was to cost.
    control->lastTarget = target;
    *retryAbove = (uint32_t)std::min(4294967295.0, target * (1.0 + KeyRetryMargin));
    if (PredictedBytes(model, 0, activity, FinestSized) < FarUnderspend * target)
      sized.minimum = std::min(sized.minimum, FinestSized);
    // The job's first delta is sized by its request alone, past the few
    // steps a delta may take from the frame before it: the first key frame
    // is far finer than the deltas' requests pay for, and held to the steps
    // the delta after it took 21 requests on a 720p clip of life, whose
    // picture changes all over, and that one frame made the spread of the
    // delta sizes 1.42 where ffmpeg's is 1.04. Should a caller that checks
    // reject it, the cap and the key frame in its place step down from where
    // the steps would have held it, as if it had failed there: nothing
    // coarser than that is known of the check, and stepping down from the
    // coarse quantiser it took cost a key frame for every step on the way.
    int chosen = ChooseQuantiser(model, 0, activity, target, &sized);
    if (control->lastKind == LavcKeyFrame && control->framesSettled == 1) {
      int fitting = FittingQuantiser(model, 0, activity, target, &sized);
      if (fitting > chosen) {
        control->steppedQp = chosen;
        chosen = fitting;
      }
    }
    int qp = std::max(1, std::min(chosen, (int)control->deltaCap));
    // The deltas after a refinement pay for it by what they leave of their
    // requests, at its quality: coarser, they code parts of the refined
    // picture over again, worse (a 640x480 automaton refined to 39 dB fell
    // back to 38 within ten frames, and the clip lost 0.3 dB). Once a delta
    // there would take more than its request, the picture no longer
    // persists and sizes lead again.
    if (control->refinedQp > 0 && !IsCut(model, activity) &&
        PredictedBytes(model, 0, activity, control->refinedQp + 1) <= request)
      qp = std::min(qp, control->refinedQp + 1);
    else
      control->refinedQp = 0;
    // The job's first delta, when the picture changed much: with no delta
    // seen yet it is predicted as if coded intra, and came out far smaller
    // and coarser than its request (on a scrolling automaton, quantiser 31
    // and 4 KB against 50 KB). Nothing is known yet of what the check
    // passes; the key frame before it is the only quality the caller has
    // been given, and a delta coarser than that carries its noise and adds
    // its own: rejected, it cost a key frame at every request but the
    // largest.
    if (control->lastKind == LavcKeyFrame && !control->anyPassed && control->failedQp == 0 && !model->haveInter &&
        IsCut(model, activity))
      qp = std::min(qp, control->lastQp);
    control->stepWorth = Worth(model, activity, qp, qp + 1);
    control->gapWorth = Worth(model, activity, qp, control->failedQp - 1);
    return qp;
  }
  if (kind == LavcKeyFrame) control->refinePending = 1;
  control->refinedQp = 0;
  int qp = ChooseQuantiser(model, 1, activity, target, &sized);
  if (kind == LavcKeyFrame && control->lastKind == LavcDeltaFrame && balance > 0) {
    for (int q = control->lastQp + KeyStepsAboveDeltas; q < qp; ++q) {
      double bytes = PredictedBytes(model, 1, activity, q);
      if (bytes - target <= balance) {
        qp = q;
        target = (uint32_t)std::min(4294967295.0, std::max((double)target, bytes));
        break;
      }
    }
  }
  // The key frame is finer than the delta that failed, even when the cap went
  // back above it, but not past the finest sized quantiser: quantiser 1
  // clips the coefficients of a detailed key frame into blocks far worse
  // than the delta's.
  if (kind == LavcReplacingNoisyFrame)
    return std::min(qp, std::max(FinestSized, std::min((int)control->deltaCap, control->failedQp - 1)));
  // Key frames are never checked. Once the check has turned a delta down,
  // or its first pass set the cap, the cap is what it asks of deltas, and a
  // key frame coarser than that would show the noise it turns deltas down
  // for, and hand it to the deltas after it: sized by its request, the
  // periodic key frame of the automaton at 720p came out at quantiser 31
  // amid deltas at 4, the delta after it at the cap took 190 KB to make up
  // for it and failed, and the key frame in its place another 630 KB. (The
  // cap is the coarsest quantiser until the first pass or a rejection sets
  // it.)
  if ((control->failedQp > 0 || control->deltasChecked) && qp > (int)control->deltaCap)
    return std::max(1, (int)control->deltaCap);
  if (kind == LavcReplacingFrame) return std::min(qp, control->lastQp);
  control->lastTarget = target;
  *retryAbove = (uint32_t)std::min(4294967295.0, target * (1.0 + KeyRetryMargin));
  return qp;
}

// A caller that checks its deltas takes the encoder's intra frame at a cut
// unchecked, and nothing in the driver knows the quality its check passes:
// coded at the delta's quantiser, three frames of a new scene came out at 24
// to 31 (640x480, 9000 kbit/s; the worst block went from 9.5 to 24); no
// coarser than the delta before them, the first took 1.3 MB at 720p and
// 16000 kbit/s, where the check had been content with 590 KB, and the file
// passed 1.5 times its request; no coarser than the cap, the first after a
// rejection far above the quality that passes left blocks as bad. So for
// such a caller a cut stays a delta, for the check to judge.
int CutsComeIntra(const LavcRateControl* control) { return !control->deltasChecked; }

// The motion search starts from the vectors of neighbouring blocks and of the
// same block in the previous frame. On a detailed picture whose only match is
// a small shift it can settle, block after block, on the wrong vector they
// agree on: for a caller that checks its deltas, those after a cut into a
// scrolling automaton stayed thirty times their size for a second, and each
// one the check rejects costs a key frame. The vectors of the previous frame's
// neighbours as well give it the way out, for a tenth more work in the
// encoder, for every macroblock, whatever the delta costs.
//
// What it saves is bytes of the blocks a delta codes. A delta that costs a few
// hundredths of an intra frame of its picture at its quantiser is almost all
// skipped and copied blocks (a scrolling automaton, bars with a moving box:
// 1-2 %), and the search's vectors for the rest moved nothing there: without it,
// the same bytes to the last one at 1500-6000 kbit/s. Where deltas carry the
// picture (a zoom, life, noise: half an intra frame and more; a slow smooth
// gradient at 720p, 4-15 %), the wider search keeps its deltas and key frames
// as they were: without it, noise at 720p took 17 key frames instead of 10, and
// the life scene of a clip of cuts 10 % larger deltas. So a delta searches wide
// after a delta that cost more than WideSearchShare of an intra frame, and
// after an intra frame, which tells nothing of what deltas cost: on noise at
// 720p the first delta after each key frame made most of the difference. The
// decision looks no further back than the latest intra frame, so a job cut at
// its key frames searches as the whole job does.
//
// What the picture about to be coded tells narrows that further. Where it
// changed by only a small part of its own detail (cells living and dying on a
// detailed picture: the change of the sampled luma a tenth of its detail),
// nothing moved for the neighbours' vectors to follow, and the wider search
// left the deltas' sizes and quality as they were. It still pays on a smooth
// picture, whose flat matches let the search drift (a gradient: detail under
// 1.2, against 8 and more for a zoom and 30 for life), and where the change
// is a larger part of the detail: a zoom (a fifth and more), whose vectors
// keep from frame to frame, and without it lost 0.04 dB at 1500 kbit/s and
// took three more key frames in a clip of cuts; noise (four tenths).
static const double WideSearchShare = 0.03;
static const double SmoothDetail = 4.0;
static const double LargeChange = 0.12;

void NoteSearchWorth(LavcRateControl* control, int intra, uint32_t bytes, double intraBytes) {
  control->searchPays = intra ? 2 : bytes > WideSearchShare * intraBytes;
}

// A caller that does not check gets its cuts as intra frames and pays nothing
// for a slow delta but its bits, so the wider search stays off for it.
int WideSearch(const LavcRateControl* control, const FrameActivity* picture) {
  if (!(control->deltasChecked || !control->deltasKeptUndecoded) || !control->searchPays) return 0;
  if (control->searchPays == 2 || !picture->haveTemporal) return 1;
  return picture->spatial < SmoothDetail || picture->temporal >= LargeChange * picture->spatial;
}

// The job's first delta comes before anything tells whether the caller
// checks its deltas, so the encoder may still find a cut there
// (CutsComeIntra); an intra frame there is a key frame that a checking
// caller never sees, planned as a delta: after a cut at a clip's first
// frame, coded at the delta's quantiser, it came out up to fifteen times as
// coarse as the key frame before it. It is coded no coarser than that key
// frame, the one quality the caller has been given. Later in the job the
// driver knows: a caller that checks gets no intra deltas, and one that does
// not gets them as planned (a clip of noise, where every delta call came
// back intra, took 1.13 times its requests when each one after a key call
// was held to it).
int CoarsestUncheckedCut(const LavcRateControl* control) {
  if (control->framesSettled != 1 || control->lastKind != LavcKeyFrame || control->lastQp <= 0) return 0;
  return control->lastQp;
}

void SettleFrame(LavcRateControl* control, LavcFrameKind kind, int qp, uint32_t bytes, uint32_t request) {
  // The delta before this frame was kept: if it was coded at the cap, the
  // cap was fine enough there.
  if (!ReplacesDelta(kind) && control->lastKind == LavcDeltaFrame) {
    control->passedQp = control->lastQp;
    NoteOutcome(control, control->lastQp, 1);
    control->anyPassed = 1;
    if (control->lastQp >= (int)control->deltaCap) {
      double gap = std::max(0.0, control->failedQp - 1.0 - control->deltaCap);
      double closing = GapRelief * gap * std::min(1.0, GapPayback * control->gapWorth);
      control->deltaCap = std::min((double)CoarsestQuantiser, control->deltaCap + Relief(control) + closing);
    }
  }
  control->spent += bytes;
  if (control->lastKind < 0 && bytes > request) {
    control->firstKeyDebt = bytes - request;
    control->spent -= control->firstKeyDebt;
    control->firstKeyInstalment = control->firstKeyDebt / control->repayFrames;
  } else if (kind == LavcDeltaFrame && control->refining && control->framesSettled < ReactionFrames &&
             bytes > request) {
    // A refinement in the job's first second builds, with the first key
    // frame, the picture the clip's first seconds build on; paid back within
    // the reaction buffer, it drove the deltas after it to the coarsest
    // quantiser, which undid it (a scrolling automaton at 720p, without a
    // check: a dozen deltas at 31). Later ones are paid back as any frame
    // is: deferred, one after every cut of a clip of short scenes ran the
    // clip past its requests.
    double excess = bytes - request;
    control->spent -= excess;
    control->firstKeyDebt += excess;
    control->firstKeyInstalment = control->firstKeyDebt / control->repayFrames;
  } else if (control->firstKeyDebt > 0) {
    double due = std::min(control->firstKeyDebt, control->firstKeyInstalment);
    control->spent += due;
    control->firstKeyDebt -= due;
  }
  if (!ReplacesDelta(kind)) control->wanted += request;
  // The reaction buffer follows the requests of delta calls, which most
  // frames are.
  if ((kind == LavcDeltaFrame || kind == LavcCutFrame) && request != 0) control->reaction = ReactionFrames * request;
  if (kind == LavcCutFrame) {
    // A new scene: what passed or failed in the old one says nothing of it,
    // and its picture, like any key frame's, may be refined once.
    std::fill(std::begin(control->passes), std::end(control->passes), 0);
    std::fill(std::begin(control->failures), std::end(control->failures), 0);
    control->refinePending = 1;
    control->refinedQp = 0;
  }
  control->framesSettled += 1;
  control->lastKind = kind;
  control->lastQp = qp;
  control->lastBytes = bytes;
  control->lastRequest = request;
}
