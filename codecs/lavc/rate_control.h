// The quantiser of each frame, so that the stream holds the sizes its caller
// asks for over the clip, not only frame by frame, and so that the caller's
// own key-frame decision pays.
//
// Sizes: each frame's request feeds a running account of bytes wanted and
// bytes spent; a frame aims at its request scaled by how far the account is
// off, spread over a reaction buffer of about a second of requests, so that
// one frame's miss is paid back over many and the quantiser settles instead
// of swinging. The job's first key frame aims higher than the rest, and
// what it takes beyond its request is paid back over the key interval the
// caller announced, or over a few seconds where it is shorter; the
// delta after it is sized by its request alone, not held to a few steps from
// the key frame's quantiser as later deltas are from the frame before. The
// `compress` floor yields to the finest sized quantiser while the clip runs
// well below its request; a key frame asked for amid deltas then stays near
// their quality while the account can pay for it.
//
// Rejections: a caller that checks each delta frame throws away those it does
// not like and asks for the same picture again as a key frame after a second
// begin; it decoded the delta before. A caller also throws deltas away
// unseen, for their size or for a key frame it had planned there: these say
// nothing about the delta's quality and teach nothing. Every rejection lowers
// a cap on the quantiser of delta frames below the rejected one, and the cap
// creeps back up while deltas coded at it pass: the delta quality settles
// just fine enough that rejections stay rare, which costs fewer bytes than
// the key frames they would force; it creeps faster where a key frame costs
// little more than a delta. The job's first delta, before anything is known
// of the check, is no coarser than the key frame before it where its size
// can only be guessed from the picture's change. Before any rejection, the
// first delta the caller is seen to check sets the cap a step finer than
// itself where key frames are dear, and it creeps from there: nothing
// coarser is known to pass, each rejection costs a key frame, and deltas
// that build on their own quality drift further from the source than the
// first did on the key frame's; a cut lifts it until a delta of the new
// scene has been checked. A rejected first delta of the job steps down from
// where those few steps would have held it. A
// record of each quantiser's passes and failures keeps the cap off
// quantisers where deltas keep failing however fine they are; a cut starts
// it afresh. The key frame
// that replaces a rejected delta is coded at the lowered cap or finer,
// whatever its request: a key frame no finer than the delta that failed
// would carry the same noise, and pass it on. One that replaces a delta
// thrown away unseen is no coarser than that delta. For a caller that
// checks, no key frame is coarser than the cap: key frames are not checked.
//
// Cuts: for a caller that does not check its deltas, the encoder codes a
// delta call intra where the picture cut to another scene, and the caller
// takes that frame as a key frame. It is planned as the delta it would have
// been (at a cut the size model predicts that delta as intra) and paid for
// by the account like one; it is coded again coarser only when it misses
// that aim by far; it is then booked as a key frame: no delta that passed,
// and the record of passes and failures starts afresh. For a caller that
// checks, a cut stays a delta for the check to judge: it would take the
// intra frame unchecked, and the driver does not know the quality it passes.
// The job's first delta comes before the driver can tell the two apart; an
// intra frame there is coded no coarser than the key frame before it.
//
// Refinement: for a caller that does not check its deltas, the first delta
// after a key frame of a picture that persists (its deltas cost a small share
// of a key frame) makes the picture's quality good at once, and the deltas
// after it keep to that quality while they cost less than their requests.
// What a refinement in the job's first second takes beyond its request is
// paid back over seconds, as the first key frame's excess is.
#pragma once

#include <cstdint>

#include "codecs/lavc/quantiser_model.h"

enum LavcFrameKind {
  LavcDeltaFrame,
  LavcKeyFrame,        // asked for, or the first after a begin
  LavcReplacingFrame,  // a key frame in place of the delta just thrown away unseen
  LavcReplacingNoisyFrame,  // in place of a delta thrown away after a decode
  LavcCutFrame,  // a delta call the encoder coded intra: the picture cut to another scene
};

int ReplacesDelta(LavcFrameKind kind);

struct LavcRateControl {
  double wanted;  // requested bytes of the frames kept so far
  double spent;
  double reaction;   // bytes over which a miss is paid back
  double deltaCap;   // coarsest quantiser a delta frame may take
  int passedQp;      // of the latest delta that passed since the last rejection, 0 for none
  int anyPassed;     // some delta of the job passed
  uint16_t passes[32];    // deltas kept, by quantiser
  uint16_t failures[32];  // deltas rejected, by quantiser
  int failedQp;      // of the latest rejected delta, 0 before any
  double stepWorth;  // of the latest delta: what a step coarser saves over what a rejection costs
  double gapWorth;   // the same for coding it one step below the latest failure
  double meanComplexity;  // running mean of delta frames' predicted bytes at a fixed quantiser
  double firstKeyDebt;        // what the first key frame and a refinement right after it took beyond
                              // their requests, not yet paid back
  double firstKeyInstalment;  // paid back with each frame after them
  double repayFrames;         // over which firstKeyDebt is paid back
  uint32_t framesSettled;     // frames coded in the job, replaced ones included
  int refinePending;  // a key frame came and no delta has yet been weighed for a refinement
  int deltasChecked;  // the caller decoded a delta of the job: it checks them
  int deltasKeptUndecoded;  // the caller moved on from a delta it never decoded
  int searchPays;     // the latest frame says a wider motion search may pay on the next delta; 2: it was intra
  int capFromNextPass;  // before any rejection: the next delta the check passes may set the cap
  int refining;       // the frame planned last refines the picture: its bytes say little of later deltas'
  int refinedQp;      // of the latest refining delta, while the deltas after it keep to it; else 0
  int steppedQp;     // where the steps from the frame before would have held the delta planned last,
                     // when it went past them; else 0
  int restarted;     // a begin came since the last frame
  int lastKind;      // of the latest frame, or -1 before any
  int lastQp;
  uint32_t lastBytes;
  uint32_t lastRequest;
  uint32_t lastPacket;  // the number the packet memory gave the latest frame
  uint32_t lastTarget;  // the size the frame planned last aims at
};

void ResetRateControl(LavcRateControl* control);
void NoteRestart(LavcRateControl* control);
// The frames from one key frame to the next that the caller announced, 0 for
// none: the first key frame's excess is paid back over them.
void NoteKeyInterval(LavcRateControl* control, uint32_t frames);

// Whether the latest frame went through a decompressor before this call: a
// delta that did tells that the caller checks its deltas; one it moved on
// from undecoded to a delta call (a restart's call is a key call) that it
// does not.
void NoteLatestDecoded(LavcRateControl* control, int decoded, int intraCall);

// What the next frame is. intraCall: the caller asked for a key frame or the
// stream must start afresh; samePicture: the picture is the one coded last;
// lastDecoded: the latest frame went through a decompressor since.
LavcFrameKind ClassifyFrame(const LavcRateControl* control, int intraCall, int samePicture, int lastDecoded);

// The quantiser for the frame; request 0 means none (the constant quantiser).
// retryAbove receives the size past which the frame, if it comes out intra,
// is to be coded again for its size, 0 when it is not. A delta call may come
// out intra at a cut, planned for as the delta it would have been.
int PlanQuantiser(LavcRateControl* control, const QuantiserModel* model, const QuantiserLimits* limits,
                  LavcFrameKind kind, const FrameActivity* activity, uint32_t request, uint32_t* retryAbove);

// Whether the encoder may code a delta call intra at a cut: only for a
// caller that does not check its deltas.
int CutsComeIntra(const LavcRateControl* control);

// The coarsest quantiser at which a delta call that the encoder coded intra
// may stand, 0 for any: the caller takes it as a key frame, unchecked.
int CoarsestUncheckedCut(const LavcRateControl* control);

// What the frame just settled tells of the next delta's motion search:
// intra, whether it was an intra frame; intraBytes, what the size model
// predicts for an intra frame of the same picture at the same quantiser.
void NoteSearchWorth(LavcRateControl* control, int intra, uint32_t bytes, double intraBytes);

// Whether the next delta's motion search, for the picture measured as
// picture, also starts from the vectors of the previous frame's neighbouring
// blocks.
int WideSearch(const LavcRateControl* control, const FrameActivity* picture);

// Books the frame as delivered.
void SettleFrame(LavcRateControl* control, LavcFrameKind kind, int qp, uint32_t bytes, uint32_t request);
