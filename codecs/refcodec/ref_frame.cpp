/*
 * Codes 24-bit frames block by block as key frames, which build on plain grey, or delta frames,
 * which build on the previous picture, and decodes them again. RefEncodeFrame lists candidate
 * blocks, transforms their residuals, has a quantiser searched for the byte budget, writes the
 * frame and then runs RefDecodeFrame on its own output, so its reconstruction follows the
 * decoder's picture. Candidates, coefficients, bandPeaks and bestCoded are indexed by slot in the
 * candidate list; blockError, settledError and settledPeak by block number. A start function must
 * size the picture first, and an empty pixel buffer marks one that is not started.
 */
#include "codecs/refcodec/ref_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/refcodec/ref_bitstream.h"
#include "codecs/refcodec/ref_block.h"
#include "codecs/refcodec/ref_rate_control.h"
#include "encode/dib_layout.h"

namespace {

// Larger quantised magnitudes never come out of the encoder; the decoder
// treats them as damage rather than let them grow without bound.
const uint32_t kLargestMagnitude = 4095;
// Both sides must start a key frame from this same value: TransformBlock subtracts it and FillGrey
// puts it into the picture.
const uint8_t kGrey = 0x80;
// A block is worth coding in a delta frame when its mean error per sample
// has grown by more than this since it was last brought up to date, or its
// worst sample by at least kPeakErrorToCode.
const uint32_t kMeanErrorToCode = 1;
const uint32_t kPeakErrorToCode = 16;
// Mean error per sample that counts a block as changed for scene detection.
const uint32_t kSceneChangeMeanError = 16;
// With no size asked for, the quantiser starts this many steps above its floor.
const uint32_t kDefaultQuantiserOffset = 6;

// The part of a block that lies inside the picture; blocks at the right and top edges may be
// narrower or lower than kRefBlockSide.
struct BlockArea {
  uint32_t left;
  uint32_t bottom;  // first row in memory
  uint32_t width;
  uint32_t height;
};

// With 8-pixel blocks and a picture 20 wide there are 3 across, so index 5 starts at left 16,
// bottom 8 and is 4 wide.
BlockArea AreaOf(const RefPicture& picture, uint32_t index) {
  BlockArea area;
  area.left = (index % picture.blocksAcross) * kRefBlockSide;
  area.bottom = (index / picture.blocksAcross) * kRefBlockSide;
  area.width = std::min<uint32_t>(kRefBlockSide, (uint32_t)picture.width - area.left);
  area.height = std::min<uint32_t>(kRefBlockSide, (uint32_t)picture.height - area.bottom);
  return area;
}

void FillGrey(RefPicture* picture) { std::memset(picture->pixels.data(), kGrey, picture->pixels.size()); }

uint32_t BlockCount(const RefPicture& picture) { return picture.blocksAcross * picture.blocksDown; }

RefStatus SizePicture(RefPicture* picture, int32_t width, int32_t height) {
  if (!RefIsSupportedSize(width, height)) return kRefBadFormat;
  picture->width = width;
  picture->height = height;
  picture->rowBytes = DibRowBytes(width);
  picture->blocksAcross = ((uint32_t)width + kRefBlockSide - 1) / kRefBlockSide;
  picture->blocksDown = ((uint32_t)height + kRefBlockSide - 1) / kRefBlockSide;
  try {
    picture->pixels.assign(RefImageBytes(width, height), kGrey);
  } catch (const std::bad_alloc&) {
    // An empty buffer is what the encode and decode calls take as not started.
    picture->pixels = std::vector<uint8_t>();
    return kRefNoMemory;
  }
  return kRefOk;
}

// ---- Analysis -------------------------------------------------------------

struct BlockError {
  uint32_t sum;
  uint32_t peak;
  // Counts only samples inside the picture, so thresholds multiplied by it shrink for cut-off edge
  // blocks.
  uint32_t samples;
};

const uint8_t kGreyRow[kRefBlockSide * 3] = {kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey,
                                             kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey,
                                             kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey};

// Error of the frame against the reference picture, or against the grey a
// key frame starts from.
BlockError MeasureBlock(const RefPicture& reference, bool againstGrey, const uint8_t* frame, const BlockArea& area) {
  BlockError error{0, 0, area.width * area.height * 3};
  const uint32_t samples = area.width * 3;
  for (uint32_t y = 0; y < area.height; y++) {
    const size_t offset = (size_t)(area.bottom + y) * reference.rowBytes + (size_t)area.left * 3;
    const uint8_t* source = frame + offset;
    const uint8_t* known = againstGrey ? kGreyRow : reference.pixels.data() + offset;
    uint32_t sum = 0, peak = 0;
    for (uint32_t i = 0; i < samples; i++) {
      const int32_t signedDifference = (int32_t)source[i] - (int32_t)known[i];
      const uint32_t difference = (uint32_t)(signedDifference < 0 ? -signedDifference : signedDifference);
      sum += difference;
      peak = difference > peak ? difference : peak;
    }
    error.sum += sum;
    error.peak = std::max(error.peak, peak);
  }
  return error;
}

// Residual of the frame against the reference over one block, in the three
// colour planes, transformed and stored in coding order, with each band's
// largest magnitude so that an all-zero plane is seen without a full scan.
void TransformBlock(const RefPicture& reference, bool referenceIsGrey, const uint8_t* frame, const BlockArea& area,
                    int16_t* coefficients, uint16_t* peaks) {
  int32_t planes[kRefPlaneCount][kRefBlockArea];
  // Outside the picture the edge pixels repeat, which keeps the details small.
  uint32_t columnOffset[kRefBlockSide];
  // For an area 4 pixels wide, the columns from 4 on all read offset 9, the fourth pixel.
  for (uint32_t x = 0; x < (uint32_t)kRefBlockSide; x++) columnOffset[x] = std::min(x, area.width - 1) * 3;
  for (int y = 0; y < kRefBlockSide; y++) {
    const uint32_t row = area.bottom + std::min<uint32_t>((uint32_t)y, area.height - 1);
    const size_t rowOffset = (size_t)row * reference.rowBytes + (size_t)area.left * 3;
    const uint8_t* sourceRow = frame + rowOffset;
    const uint8_t* knownRow = reference.pixels.data() + rowOffset;
    int32_t* luma = planes[0] + y * kRefBlockSide;
    int32_t* orange = planes[1] + y * kRefBlockSide;
    int32_t* greenDiff = planes[2] + y * kRefBlockSide;
    for (int x = 0; x < kRefBlockSide; x++) {
      const uint8_t* source = sourceRow + columnOffset[x];
      int32_t sy, so, sg;
      RefToYCoCg(source[0], source[1], source[2], &sy, &so, &sg);
      luma[x] = sy;
      orange[x] = so;
      greenDiff[x] = sg;
    }
    if (referenceIsGrey) {
      // Grey has no colour, so only the luma plane needs a subtraction.
      for (int x = 0; x < kRefBlockSide; x++) luma[x] -= kGrey;
      continue;
    }
    for (int x = 0; x < kRefBlockSide; x++) {
      const uint8_t* known = knownRow + columnOffset[x];
      int32_t ky, ko, kg;
      RefToYCoCg(known[0], known[1], known[2], &ky, &ko, &kg);
      luma[x] -= ky;
      orange[x] -= ko;
      greenDiff[x] -= kg;
    }
  }
  for (int plane = 0; plane < kRefPlaneCount; plane++) {
    RefForwardHaar(planes[plane]);
    int16_t* planeCoefficients = coefficients + plane * kRefBlockArea;
    for (int band = 0; band < kRefBandCount; band++) {
      uint32_t peak = 0;
      // A band fills consecutive slots up to the first slot of the next, so the table needs one
      // entry past the last band.
      for (int slot = kRefBandFirstSlot[band]; slot < kRefBandFirstSlot[band + 1]; slot++) {
        const int32_t value = planes[plane][kRefScan.position[slot]];
        planeCoefficients[slot] = (int16_t)value;
        peak = std::max(peak, RefMagnitude(value));
      }
      peaks[plane * kRefBandCount + band] = (uint16_t)peak;
    }
  }
}

// Records how far each block brought up to date now stands from its source.
// Blocks a starved frame had to leave out keep what they had, so they stay
// candidates; a starved key frame's blocks have nothing to keep.
void SettleBlocks(RefEncoder* encoder, const uint8_t* frame, bool isKey, bool starved) {
  // Must run after the reconstruction holds the new frame, since it measures what error the coding
  // left behind.
  const RefPicture& picture = encoder->reconstruction;
  if (isKey) {
    std::fill(encoder->settledError.begin(), encoder->settledError.end(), 0u);
    std::fill(encoder->settledPeak.begin(), encoder->settledPeak.end(), 0u);
  }
  for (uint32_t slot = 0; slot < encoder->candidates.size(); slot++) {
    // In a frame that was not starved, a block without coded data is measured too: its residual
    // was not sent at this quantiser, and recording the error stops it from returning as a
    // candidate until it changes further.
    if (starved && !encoder->bestCoded[slot]) continue;
    const uint32_t index = encoder->candidates[slot];
    const BlockError error = MeasureBlock(picture, false, frame, AreaOf(picture, index));
    encoder->settledError[index] = error.sum;
    encoder->settledPeak[index] = error.peak;
  }
}

// Every block, for a key frame.
void CollectEveryBlock(RefEncoder* encoder) {
  const uint32_t blockCount = BlockCount(encoder->reconstruction);
  encoder->candidates.clear();
  // WriteFrame stores gaps between block numbers, so the list must be in ascending order here and
  // in CollectChangedBlocks.
  for (uint32_t index = 0; index < blockCount; index++) encoder->candidates.push_back(index);
}

// The blocks a delta frame should consider; answers how many changed
// strongly, for telling a new scene.
uint32_t CollectChangedBlocks(RefEncoder* encoder, const uint8_t* frame) {
  const RefPicture& picture = encoder->reconstruction;
  const uint32_t blockCount = BlockCount(picture);
  uint32_t changedBlocks = 0;
  encoder->candidates.clear();
  for (uint32_t index = 0; index < blockCount; index++) {
    const BlockError error = MeasureBlock(picture, false, frame, AreaOf(picture, index));
    encoder->blockError[index] = error.sum;
    // Compares with the error already accepted, so a block that coding left imperfect is not sent
    // over and over. With 192 samples and a settled error of 100, the sum must pass 292.
    if (error.sum > encoder->settledError[index] + error.samples * kMeanErrorToCode ||
        error.peak >= encoder->settledPeak[index] + kPeakErrorToCode) {
      encoder->candidates.push_back(index);
    }
    // Scene detection looks at the whole distance from the reference, not its growth: for 192
    // samples the sum must pass 3072.
    if (error.sum > error.samples * kSceneChangeMeanError) changedBlocks++;
  }
  return changedBlocks;
}

// Results are stored by slot, so they fit only the candidate list of this moment; whoever rebuilds
// the list must call this again before the search or the write.
void TransformCandidates(RefEncoder* encoder, const uint8_t* frame, bool isKey) {
  const RefPicture& picture = encoder->reconstruction;
  for (uint32_t slot = 0; slot < encoder->candidates.size(); slot++) {
    TransformBlock(picture, isKey, frame, AreaOf(picture, encoder->candidates[slot]),
                   encoder->coefficients.data() + (size_t)slot * kRefCoefficientsPerBlock,
                   encoder->bandPeaks.data() + (size_t)slot * kRefPeaksPerBlock);
  }
}

// Codes every fourth block as a key frame at the coarsest quantiser and
// scales the count up. The delta frame's candidates are kept meanwhile.
bool KeyFrameLikelyFits(RefEncoder* encoder, const uint8_t* frame, uint64_t budgetBits) {
  const uint32_t blockCount = BlockCount(encoder->reconstruction);
  const uint32_t sampleStep = 4;
  // The delta list is parked in priority, and the second swap must put it back before returning.
  // The coefficients are not restored, which is why RefEncodeFrame transforms again after either
  // answer.
  encoder->priority.swap(encoder->candidates);
  encoder->candidates.clear();
  for (uint32_t index = 0; index < blockCount; index += sampleStep) encoder->candidates.push_back(index);
  TransformCandidates(encoder, frame, true);
  const uint64_t headerBits = kRefFrameHeaderBytes * 8u;
  // The header is taken out before scaling because a frame has one however many blocks it holds.
  const uint64_t sampledBits = RefCountFrameBits(encoder, RefStepsOf(kRefQuantiserCount - 1), UINT64_MAX) - headerBits;
  const uint64_t sampled = encoder->candidates.size();
  encoder->priority.swap(encoder->candidates);
  // With 4800 blocks 1200 are sampled; 60000 bits for them become 240000, plus the header. Block 0
  // is sampled in any picture, so the divisor is at least 1.
  return headerBits + sampledBits * blockCount / sampled <= budgetBits;
}

// ---- Writing --------------------------------------------------------------

void WritePlane(RefBitWriter* writer, const int16_t* coefficients, const RefQuantiserSteps& steps) {
  uint32_t levels[kRefBlockArea];
  uint32_t nonZero = 0;
  for (int slot = 0; slot < kRefBlockArea; slot++) {
    levels[slot] = RefQuantise(RefMagnitude(coefficients[slot]), kRefScan.band[slot], steps);
    if (levels[slot] != 0) nonZero++;
  }
  RefPutUe(writer, nonZero);
  uint32_t run = 0;
  for (int slot = 0; slot < kRefBlockArea; slot++) {
    if (levels[slot] == 0) {
      run++;
      continue;
    }
    // Levels 5, 0, 0, -2 and then zeros give the count 2, then run 0, 4, sign 0, then run 2, 1,
    // sign 1. A level here is at least 1, so one less is stored, and trailing zeros need no code
    // as the reader stops at the count.
    RefPutUe(writer, run);
    RefPutUe(writer, levels[slot] - 1);
    RefPutBit(writer, coefficients[slot] < 0 ? 1u : 0u);
    run = 0;
  }
}

RefStatus WriteFrame(const RefEncoder& encoder, bool isKey, uint32_t quantiser, const RefQuantiserSteps& steps,
                     uint8_t* output, uint32_t capacity, uint32_t* bytes, uint32_t* codedBlocks) {
  output[0] = isKey ? kRefKeyFrameMark : kRefDeltaFrameMark;
  output[1] = (uint8_t)quantiser;
  uint32_t codedCount = 0;
  // The flags are added up as numbers, so a coded slot must hold exactly 1.
  for (uint32_t slot = 0; slot < encoder.candidates.size(); slot++) codedCount += encoder.bestCoded[slot];
  RefBitWriter writer;
  RefStartWriting(&writer, output + kRefFrameHeaderBytes, capacity - kRefFrameHeaderBytes);
  RefPutUe(&writer, codedCount);
  // Starting at -1 makes the first gap the block number itself: blocks 3, 4 and 9 are stored as 3,
  // 0 and 4.
  int64_t previous = -1;
  for (uint32_t slot = 0; slot < encoder.candidates.size(); slot++) {
    if (!encoder.bestCoded[slot]) continue;
    const uint32_t index = encoder.candidates[slot];
    RefPutUe(&writer, (uint32_t)(index - previous - 1));
    previous = index;
    const int16_t* coefficients = encoder.coefficients.data() + (size_t)slot * kRefCoefficientsPerBlock;
    for (int plane = 0; plane < kRefPlaneCount; plane++) {
      WritePlane(&writer, coefficients + plane * kRefBlockArea, steps);
    }
  }
  // The last partial byte must go out before the overrun test and the byte count, or both could
  // miss it.
  RefFlushBits(&writer);
  if (writer.overrun) return kRefNoRoom;
  *bytes = kRefFrameHeaderBytes + RefWrittenBytes(&writer);
  *codedBlocks = codedCount;
  return kRefOk;
}

// Setting 100 allows the finest quantiser, 0, and 75 gives an eighth of the way to the coarsest,
// rounded down. Because of the divisor 200 even setting 1 stays below the middle. Values outside 1
// to 100 are clamped, since RefSetState stores what it is given.
uint32_t QuantiserFloor(uint32_t compress) {
  const uint32_t clamped = std::min<uint32_t>(std::max<uint32_t>(compress, 1), 100);
  return (100 - clamped) * (kRefQuantiserCount - 1) / 200;
}

// ---- Decoding -------------------------------------------------------------

bool DecodeBlock(RefBitReader* reader, const RefQuantiserSteps& steps, RefPicture* picture, uint32_t index) {
  int32_t planes[kRefPlaneCount][kRefBlockArea] = {};
  for (int plane = 0; plane < kRefPlaneCount; plane++) {
    const uint32_t nonZero = RefGetUe(reader);
    if (nonZero > (uint32_t)kRefBlockArea) return false;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < nonZero; i++) {
      slot += RefGetUe(reader);
      const uint32_t magnitude = RefGetUe(reader) + 1;
      const uint32_t negative = RefGetBit(reader);
      if (reader->overrun || slot >= (uint32_t)kRefBlockArea || magnitude > kLargestMagnitude) return false;
      const int32_t value = (int32_t)(magnitude * steps.step[kRefScan.band[slot]]);
      planes[plane][kRefScan.position[slot]] = negative ? -value : value;
      slot++;
    }
  }
  // The block's codes have all been read by now, so damage found inside a block returns before any
  // of its pixels change.
  for (int plane = 0; plane < kRefPlaneCount; plane++) RefInverseHaar(planes[plane]);
  const BlockArea area = AreaOf(*picture, index);
  for (uint32_t y = 0; y < area.height; y++) {
    uint8_t* pixel = picture->pixels.data() + (size_t)(area.bottom + y) * picture->rowBytes + (size_t)area.left * 3;
    for (uint32_t x = 0; x < area.width; x++, pixel += 3) {
      const int position = (int)(y * kRefBlockSide + x);
      int32_t luma, orange, greenDiff, blue, green, red;
      // The residual is added in the colour space it was taken in. The pixel holds grey in a key
      // frame and the previous picture in a delta frame.
      RefToYCoCg(pixel[0], pixel[1], pixel[2], &luma, &orange, &greenDiff);
      RefFromYCoCg(luma + planes[0][position], orange + planes[1][position], greenDiff + planes[2][position], &blue,
                   &green, &red);
      pixel[0] = RefClampByte(blue);
      pixel[1] = RefClampByte(green);
      pixel[2] = RefClampByte(red);
    }
  }
  return true;
}

}  // namespace

// Negative heights, which mark top-down images, are refused along with zero.
bool RefIsSupportedSize(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= kRefLargestSide && height <= kRefLargestSide;
}

uint32_t RefImageBytes(int32_t width, int32_t height) { return DibImageBytes(width, height); }

RefStatus RefStartEncoder(RefEncoder* encoder, int32_t width, int32_t height) {
  // Cleared before the early return below, so a restart with the same size still opens with a key
  // frame.
  encoder->hasReference = false;
  encoder->lastDeltaQuantiser = kRefQuantiserCount / 2;
  encoder->keyTargetBytes = 0;
  if (!RefIsSupportedSize(width, height)) return kRefBadFormat;
  const RefPicture& current = encoder->reconstruction;
  // The buffers depend on the size alone, so they are reused. The old pixels may stay, because a
  // key frame is measured against grey and its decoding refills the picture.
  if (current.width == width && current.height == height && !current.pixels.empty()) return kRefOk;
  const RefStatus sized = SizePicture(&encoder->reconstruction, width, height);
  if (sized != kRefOk) {
    RefReleaseEncoder(encoder);
    return sized;
  }
  const size_t blocks = BlockCount(encoder->reconstruction);
  try {
    encoder->blockError.assign(blocks, 0);
    encoder->settledError.assign(blocks, 0);
    encoder->settledPeak.assign(blocks, 0);
    encoder->bestCoded.assign(blocks, 0);
    encoder->candidates.assign(blocks, 0);
    encoder->coefficients.assign(blocks * kRefCoefficientsPerBlock, 0);
    encoder->bandPeaks.assign(blocks * kRefPeaksPerBlock, 0);
    encoder->coded.assign(blocks, 0);
    encoder->blockBits.assign(blocks, 0);
    // Room for every block, because KeyFrameLikelyFits swaps this vector with the candidates and
    // then fills it outside any handler for failed allocation.
    encoder->priority.reserve(blocks);
  } catch (const std::bad_alloc&) {
    RefReleaseEncoder(encoder);
    return kRefNoMemory;
  }
  return kRefOk;
}

void RefReleaseEncoder(RefEncoder* encoder) { *encoder = RefEncoder(); }

RefStatus RefEncodeFrame(RefEncoder* encoder, const uint8_t* frame, const RefEncodeRequest& request, uint8_t* output,
                         uint32_t capacity, RefEncodeResult* result) {
  RefPicture* reconstruction = &encoder->reconstruction;
  if (reconstruction->pixels.empty()) return kRefNotStarted;
  const uint32_t imageBytes = (uint32_t)reconstruction->pixels.size();
  capacity = std::min(capacity, imageBytes);
  if (capacity < kRefSmallestFrameBytes) return kRefNoRoom;
  const uint32_t blockCount = BlockCount(*reconstruction);
  const uint32_t coarsest = kRefQuantiserCount - 1;

  const uint32_t floor = QuantiserFloor(request.compress);
  // The budget and the finest quantiser allowed for a frame asked to fit
  // `target` bytes; 0 asks for no particular size.
  uint32_t budget = capacity, lowest = floor;
  auto aimAt = [&](uint32_t target) {
    budget = capacity;
    lowest = floor;
    if (target == 0) {
      lowest = std::min(floor + kDefaultQuantiserOffset, coarsest);
    } else {
      budget = std::max(std::min(target, capacity), kRefSmallestFrameBytes);
    }
  };
  // Remembered for a later delta request that a scene change turns into a key frame.
  if (request.keyFrameRequested) encoder->keyTargetBytes = request.targetBytes;
  aimAt(request.targetBytes);

  bool isKey = request.keyFrameRequested || !encoder->hasReference;
  if (isKey) {
    CollectEveryBlock(encoder);
    TransformCandidates(encoder, frame, true);
  } else {
    const uint32_t changedBlocks = CollectChangedBlocks(encoder, frame);
    // With 4800 blocks and 50 percent, more than 2400 must have changed. The comparison is strict,
    // so 100 or more never triggers.
    const bool sceneChange = request.sceneChangePercent != 0 &&
                             (uint64_t)changedBlocks * 100u > (uint64_t)blockCount * request.sceneChangePercent;
    // A new scene is coded as a key frame of the key-frame size, and only when
    // one is likely to fit whole: a key frame that had to leave blocks grey
    // would look worse than stale ones.
    if (sceneChange && encoder->keyTargetBytes != 0) aimAt(encoder->keyTargetBytes);
    if (sceneChange && KeyFrameLikelyFits(encoder, frame, (uint64_t)budget * 8u)) {
      isKey = true;
      CollectEveryBlock(encoder);
      TransformCandidates(encoder, frame, true);
    } else {
      aimAt(request.targetBytes);
      TransformCandidates(encoder, frame, false);
    }
  }
  // Computed only now because the choice of frame type may have changed the budget.
  const uint64_t budgetBits = (uint64_t)budget * 8u;

  const uint32_t hint = isKey ? kRefQuantiserCount / 2 : encoder->lastDeltaQuantiser;
  const uint32_t quantiser = RefSearchQuantiser(encoder, lowest, hint, budgetBits);
  // A result past the coarsest quantiser means that not even that one fits the budget, so blocks
  // must be left out.
  const bool starved = quantiser > coarsest;
  if (starved) {
    // A key frame's blocks are ranked by how far they are from the grey start.
    if (isKey) {
      // These errors replace any measured against the old picture while looking for changed
      // blocks.
      for (uint32_t index = 0; index < blockCount; index++) {
        encoder->blockError[index] = MeasureBlock(*reconstruction, true, frame, AreaOf(*reconstruction, index)).sum;
      }
    }
    RefChooseBlocksByError(encoder, RefStepsOf(coarsest), budgetBits, blockCount);
  }
  const uint32_t used = std::min(quantiser, coarsest);
  // Set after key frames as well, so the delta that follows one starts its search from here.
  encoder->lastDeltaQuantiser = used;

  uint32_t bytes = 0, codedBlocks = 0;
  const RefStatus written = WriteFrame(*encoder, isKey, used, RefStepsOf(used), output, capacity, &bytes, &codedBlocks);
  if (written != kRefOk) return written;
  bool decodedKey = false;
  // Decoding the bytes just written gives the encoder the picture a decoder will have, so
  // quantising errors do not build up from delta to delta. SettleBlocks needs this result and
  // therefore comes after.
  const RefStatus decoded = RefDecodeFrame(reconstruction, output, bytes, &decodedKey);
  if (decoded != kRefOk) return decoded;
  SettleBlocks(encoder, frame, isKey, starved);
  encoder->hasReference = true;
  result->isKeyFrame = isKey;
  result->bytes = bytes;
  result->quantiser = used;
  result->codedBlocks = codedBlocks;
  return kRefOk;
}

RefStatus RefStartDecoder(RefDecoder* decoder, int32_t width, int32_t height) {
  RefPicture& picture = decoder->picture;
  if (picture.width == width && picture.height == height && !picture.pixels.empty()) {
    // Reuse must look like a fresh start: SizePicture also leaves the picture grey.
    FillGrey(&picture);
    return kRefOk;
  }
  const RefStatus sized = SizePicture(&picture, width, height);
  if (sized != kRefOk) RefReleaseDecoder(decoder);
  return sized;
}

void RefReleaseDecoder(RefDecoder* decoder) { *decoder = RefDecoder(); }

RefStatus RefDecodeFrame(RefPicture* picture, const uint8_t* data, uint32_t size, bool* isKeyFrame) {
  if (picture->pixels.empty()) return kRefNotStarted;
  if (size < kRefSmallestFrameBytes) return kRefDamagedFrame;
  if (data[0] != kRefKeyFrameMark && data[0] != kRefDeltaFrameMark) return kRefDamagedFrame;
  if (data[1] >= kRefQuantiserCount) return kRefDamagedFrame;
  const bool isKey = data[0] == kRefKeyFrameMark;
  const RefQuantiserSteps steps = RefStepsOf(data[1]);
  const uint32_t blockCount = BlockCount(*picture);
  RefBitReader reader;
  RefStartReading(&reader, data + kRefFrameHeaderBytes, size - kRefFrameHeaderBytes);
  const uint32_t codedCount = RefGetUe(&reader);
  if (reader.overrun || codedCount > blockCount) return kRefDamagedFrame;
  // Done only once header and block count are accepted, so a frame refused up to here leaves the
  // picture as it was. Damage found later leaves the blocks already decoded in place.
  if (isKey) FillGrey(picture);
  uint64_t index = 0;
  for (uint32_t i = 0; i < codedCount; i++) {
    // Gaps 3, 0 and 4 give blocks 3, 4 and 9: after the first, one is added back because the
    // writer left it out.
    index += RefGetUe(&reader) + (i == 0 ? 0u : 1u);
    if (reader.overrun || index >= blockCount) return kRefDamagedFrame;
    if (!DecodeBlock(&reader, steps, picture, (uint32_t)index)) return kRefDamagedFrame;
  }
  *isKeyFrame = isKey;
  return kRefOk;
}
