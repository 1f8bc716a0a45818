// The reference codec's frame coder, free of any driver or message: it turns
// 24-bit bottom-up DIB frames into its own bitstream and back.
//
// A frame is two header bytes (kind, quantiser index) and a bit stream: the
// number of coded blocks, then for each coded block its distance from the
// previous one and its three planes of quantised Haar coefficients (luma and
// two chroma differences). Key frames start from a mid-grey picture, delta
// frames from the previous decoded picture; every coded block carries the
// residual against that start, and a block not coded keeps it. So a delta
// frame that could not afford a block leaves that block stale, as temporal
// codecs do when they are starved.
#pragma once

#include <cstdint>
#include <vector>

enum RefStatus {
  kRefOk,
  kRefBadFormat,
  kRefNoMemory,
  kRefNotStarted,
  kRefDamagedFrame,
  kRefNoRoom,
};

const uint8_t kRefKeyFrameMark = 0x4B;
const uint8_t kRefDeltaFrameMark = 0x44;
const uint32_t kRefFrameHeaderBytes = 2;
// Header plus a block count of zero: the smallest frame there is.
const uint32_t kRefSmallestFrameBytes = 3;
const int32_t kRefLargestSide = 8192;

// A decoded frame in the layout of the codec's DIBs.
struct RefPicture {
  int32_t width;
  int32_t height;
  uint32_t rowBytes;
  uint32_t blocksAcross;
  uint32_t blocksDown;
  std::vector<uint8_t> pixels;
};

struct RefEncoder {
  RefPicture reconstruction;
  bool hasReference;
  // Per-frame work, sized once when the encoder starts.
  // Where the next delta frame's quantiser search starts: the latest delta
  // frame's, or the key frame's right after one. A key frame's search starts
  // from a fixed point, so that a key frame depends on its picture and its
  // request alone and a clip cut there codes the same as the whole.
  uint32_t lastDeltaQuantiser;
  // Size asked for by the latest key-frame request (0: none yet). A new scene
  // that the codec itself turns into a key frame is given this size, as the
  // host would have given a key frame there.
  uint32_t keyTargetBytes;
  std::vector<uint32_t> blockError;
  // Error of each block (sum and peak over its samples) right after it was
  // last brought up to date; a delta frame codes a block when its error
  // against the new frame has grown past that.
  std::vector<uint32_t> settledError;
  std::vector<uint32_t> settledPeak;
  std::vector<uint8_t> bestCoded;
  std::vector<uint32_t> candidates;
  std::vector<int16_t> coefficients;
  std::vector<uint16_t> bandPeaks;
  std::vector<uint8_t> coded;
  std::vector<uint32_t> blockBits;
  std::vector<uint32_t> priority;
};

struct RefEncodeRequest {
  bool keyFrameRequested;
  // Bytes the frame should fit in; 0 asks for no particular size.
  uint32_t targetBytes;
  // 1..100: higher lets the quantiser go finer.
  uint32_t compress;
  // Share of strongly changed blocks (percent) that turns a delta request
  // into a key frame; 0 never does.
  uint32_t sceneChangePercent;
};

struct RefEncodeResult {
  bool isKeyFrame;
  uint32_t bytes;
  uint32_t quantiser;
  uint32_t codedBlocks;
};

struct RefDecoder {
  RefPicture picture;
};

// 1 when the codec can take frames of this size.
bool RefIsSupportedSize(int32_t width, int32_t height);
uint32_t RefImageBytes(int32_t width, int32_t height);

// Sizes the encoder for frames of width x height and forgets any reference,
// so the next frame becomes a key frame.
RefStatus RefStartEncoder(RefEncoder* encoder, int32_t width, int32_t height);
void RefReleaseEncoder(RefEncoder* encoder);
// Encodes one frame of the started size into at most `capacity` bytes of
// `output` and updates the encoder's reconstruction to what a decoder makes
// of the result.
RefStatus RefEncodeFrame(RefEncoder* encoder, const uint8_t* frame, const RefEncodeRequest& request, uint8_t* output,
                         uint32_t capacity, RefEncodeResult* result);

// Sizes the decoder and resets its picture to mid-grey.
RefStatus RefStartDecoder(RefDecoder* decoder, int32_t width, int32_t height);
void RefReleaseDecoder(RefDecoder* decoder);
// Decodes one frame onto the decoder's picture: a key frame replaces it, a
// delta frame changes the blocks it codes. A damaged frame may leave the
// picture partly updated, as it would on screen.
RefStatus RefDecodeFrame(RefPicture* picture, const uint8_t* data, uint32_t size, bool* isKeyFrame);
