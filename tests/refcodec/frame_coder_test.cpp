// The frame coder on its own: reconstruction, rate control, stale blocks,
// odd sizes, damaged input and byte-for-byte determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "codecs/refcodec/ref_block.h"
#include "codecs/refcodec/ref_frame.h"
#include "tests/refcodec/sequence_digest.h"
#include "tests/refcodec/synthetic_frames.h"

namespace {

RefEncodeRequest Request(bool key, uint32_t target, uint32_t compress = 75, uint32_t scenePercent = 50) {
  return RefEncodeRequest{key, target, compress, scenePercent};
}

struct Coded {
  RefStatus status;
  RefEncodeResult result;
  std::vector<uint8_t> bytes;
};

Coded Encode(RefEncoder* encoder, const TestFrame& frame, const RefEncodeRequest& request) {
  Coded coded{};
  coded.bytes.assign(frame.pixels.size(), 0xCC);
  coded.status = RefEncodeFrame(encoder, frame.pixels.data(), request, coded.bytes.data(), (uint32_t)coded.bytes.size(),
                                &coded.result);
  coded.bytes.resize(coded.status == kRefOk ? coded.result.bytes : 0);
  return coded;
}

// One step of a sequence: which frame, how it is asked for, and whether the
// encoder is started afresh before it (a restart in the middle of a job).
struct Step {
  int32_t shift;
  bool key;
  uint32_t target;
  bool restartBefore;
};

TEST(RefFrameCoder, DecoderReproducesTheEncodersReconstruction) {
  const Step steps[] = {{0, true, 4000, false},   {2, false, 600, false}, {5, false, 80, false},
                        {9, false, 0, false},     {9, false, 300, true},  {14, false, 40, false},
                        {20, false, 2000, false}, {26, true, 150, false}, {30, false, 700, false}};
  const int32_t sizes[][2] = {{64, 48}, {33, 17}, {7, 5}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    RefEncoder encoder;
    RefDecoder decoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, size[0], size[1]));
    ASSERT_EQ(kRefOk, RefStartDecoder(&decoder, size[0], size[1]));
    for (const Step& step : steps) {
      if (step.restartBefore) {
        ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, size[0], size[1]));
      }
      const Coded coded =
          Encode(&encoder, MakeScene(size[0], size[1], step.shift % size[0]), Request(step.key, step.target));
      ASSERT_EQ(kRefOk, coded.status);
      if (step.restartBefore) {
        EXPECT_TRUE(coded.result.isKeyFrame) << "the first frame after a restart is fresh";
      }
      bool isKey = false;
      ASSERT_EQ(kRefOk, RefDecodeFrame(&decoder.picture, coded.bytes.data(), (uint32_t)coded.bytes.size(), &isKey));
      EXPECT_EQ(coded.result.isKeyFrame, isKey);
      ASSERT_EQ(encoder.reconstruction.pixels, decoder.picture.pixels) << "shift " << step.shift;
    }
  }
}

TEST(RefFrameCoder, FitsTheRequestedSizeAndUsesMostOfIt) {
  struct Row {
    bool key;
    uint32_t target;
  };
  const Row rows[] = {{true, 200}, {true, 1000}, {true, 4000}, {true, 9000}, {false, 100}, {false, 800}, {false, 3000}};
  const TestFrame first = MakeNoise(64, 48, 11);
  const TestFrame second = MakeNoise(64, 48, 12);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.key ? "key " : "delta ") << row.target);
    RefEncoder encoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 64, 48));
    // The delta frame changes a third of the picture, so it stays a delta frame.
    TestFrame next = first;
    PasteColumns(second, 0, 21, &next);
    const Coded start = Encode(&encoder, first, Request(true, 9000));
    ASSERT_EQ(kRefOk, start.status);
    const Coded coded = Encode(&encoder, row.key ? second : next, Request(row.key, row.target));
    ASSERT_EQ(kRefOk, coded.status);
    EXPECT_EQ(row.key, coded.result.isKeyFrame);
    EXPECT_LE(coded.result.bytes, row.target);
    // Noise never fits losslessly, so a sound rate control spends the budget.
    EXPECT_GE(coded.result.bytes * 2, row.target);
  }
}

TEST(RefFrameCoder, NeverWritesMoreThanTheImage) {
  const int32_t sizes[][2] = {{1, 1}, {2, 1}, {1, 9}, {7, 5}, {33, 17}, {64, 48}};
  const uint32_t targets[] = {0, 1, 2, 3, 5, 1u << 30};
  for (const auto& size : sizes) {
    const TestFrame noise = MakeNoise(size[0], size[1], 3);
    const uint32_t imageBytes = DibImageBytes(size[0], size[1]);
    for (uint32_t target : targets) {
      for (uint32_t compress : {1u, 100u}) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " target " << target << " compress "
                                        << compress);
        RefEncoder encoder;
        ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, size[0], size[1]));
        std::vector<uint8_t> output(imageBytes + 64, 0xCC);
        RefEncodeResult result{};
        ASSERT_EQ(kRefOk, RefEncodeFrame(&encoder, noise.pixels.data(), Request(true, target, compress), output.data(),
                                         (uint32_t)output.size(), &result));
        EXPECT_LE(result.bytes, imageBytes);
        EXPECT_GE(result.bytes, kRefSmallestFrameBytes);
        for (size_t i = imageBytes; i < output.size(); i++) ASSERT_EQ(0xCC, output[i]) << "wrote past the image";
      }
    }
  }
}

// A delta frame that cannot afford the blocks that changed leaves them
// stale; given room, the same frame comes out clean.
TEST(RefFrameCoder, StarvedDeltaFrameLeavesStaleBlocks) {
  const TestFrame before = MakeScene(96, 64, 0);
  TestFrame after = before;
  PasteColumns(MakeNoise(96, 64, 5), 0, 32, &after);
  struct Row {
    uint32_t target;
    bool stale;
  };
  const Row rows[] = {{40, true}, {200, true}, {18000, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    RefEncoder encoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 96, 64));
    ASSERT_EQ(kRefOk, Encode(&encoder, before, Request(true, 18000, 100)).status);
    const Coded delta = Encode(&encoder, after, Request(false, row.target, 100));
    ASSERT_EQ(kRefOk, delta.status);
    EXPECT_FALSE(delta.result.isKeyFrame);
    EXPECT_LE(delta.result.bytes, row.target);
    const FrameError error = CompareFrames(after, encoder.reconstruction.pixels.data());
    if (row.stale) {
      EXPECT_GT(error.worstBlockMean, 40.0) << "a changed block should have stayed as it was";
    } else {
      EXPECT_LT(error.worstBlockMean, 12.0);
    }
  }
}

TEST(RefFrameCoder, MostBlocksChangedMakesAKeyFrame) {
  struct Row {
    int32_t pastedColumns;
    uint32_t scenePercent;
    uint32_t target;
    bool key;
  };
  // A new scene that no key frame could code whole stays a delta frame.
  const Row rows[] = {{96, 50, 5000, true}, {70, 50, 5000, true}, {32, 50, 5000, false},
                      {96, 0, 5000, false}, {32, 20, 5000, true}, {96, 50, 200, false}};
  const TestFrame before = MakeScene(96, 64, 0);
  const TestFrame other = MakeNoise(96, 64, 9);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pastedColumns << " columns, " << row.scenePercent << "%, " << row.target
                                    << " bytes");
    RefEncoder encoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 96, 64));
    ASSERT_EQ(kRefOk, Encode(&encoder, before, Request(true, 0, 75, row.scenePercent)).status);
    TestFrame after = before;
    PasteColumns(other, 0, row.pastedColumns, &after);
    const Coded delta = Encode(&encoder, after, Request(false, row.target, 75, row.scenePercent));
    ASSERT_EQ(kRefOk, delta.status);
    EXPECT_EQ(row.key, delta.result.isKeyFrame);
    EXPECT_EQ(row.key ? kRefKeyFrameMark : kRefDeltaFrameMark, delta.bytes[0]);
  }
}

// Once the reconstruction matches the source, a repeated frame codes no block.
TEST(RefFrameCoder, UnchangedFrameCostsAlmostNothing) {
  RefEncoder encoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 64, 48));
  const TestFrame frame = MakeScene(64, 48, 3);
  const Coded key = Encode(&encoder, frame, Request(true, (uint32_t)frame.pixels.size(), 100));
  ASSERT_EQ(kRefOk, key.status);
  ASSERT_EQ(0u, key.result.quantiser);
  const Coded again = Encode(&encoder, frame, Request(false, 0));
  ASSERT_EQ(kRefOk, again.status);
  EXPECT_EQ(0u, again.result.codedBlocks);
  EXPECT_EQ(kRefSmallestFrameBytes, again.result.bytes);
}

// A delta frame compares with what the decoder shows, not with the previous
// source: a small change is coded, and so is a slow drift once it adds up.
TEST(RefFrameCoder, DeltaFramesCodeWhatTheReconstructionMisses) {
  struct Row {
    const char* what;
    int frames;
    int32_t step;  // added to one channel of the pixels touched, per frame
    bool wholeBlock;
  };
  const Row rows[] = {{"one pixel changes a lot", 1, 90, false}, {"a block drifts slowly", 6, 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RefEncoder encoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 32, 32));
    TestFrame frame = MakeScene(32, 32, 0);
    ASSERT_EQ(kRefOk, Encode(&encoder, frame, Request(true, (uint32_t)frame.pixels.size(), 100)).status);
    uint32_t coded = 0;
    for (int i = 0; i < row.frames; i++) {
      for (int y = 16; y < (row.wholeBlock ? 24 : 17); y++) {
        for (int x = 16; x < (row.wholeBlock ? 24 : 17); x++) {
          uint8_t& green = frame.pixels[(size_t)y * DibRowBytes(32) + (size_t)x * 3 + 1];
          green = (uint8_t)std::min(255, green + row.step);
        }
      }
      const Coded delta = Encode(&encoder, frame, Request(false, 0, 100));
      ASSERT_EQ(kRefOk, delta.status);
      coded += delta.result.codedBlocks;
    }
    EXPECT_GE(coded, 1u);
    EXPECT_LT(CompareFrames(frame, encoder.reconstruction.pixels.data()).worstBlockMean, 2.0);
  }
}

// Partial edge blocks are coded like whole ones: with room to spare the
// frame comes back close to its source at every size.
TEST(RefFrameCoder, OddSizesRoundTrip) {
  struct Row {
    int32_t width;
    int32_t height;
    double worstBlockMean;
  };
  // A single pixel's image is four bytes: no room for a block, so it stays grey.
  const Row rows[] = {{1, 1, 255.0}, {7, 5, 4.0}, {33, 17, 4.0}, {9, 63, 4.0}, {65, 9, 4.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
    RefEncoder encoder;
    RefDecoder decoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, row.width, row.height));
    ASSERT_EQ(kRefOk, RefStartDecoder(&decoder, row.width, row.height));
    for (int32_t shift = 0; shift < 3; shift++) {
      const TestFrame frame = MakeScene(row.width, row.height, shift);
      const Coded coded = Encode(&encoder, frame, Request(shift == 0, 0, 100));
      ASSERT_EQ(kRefOk, coded.status);
      EXPECT_LE(coded.result.bytes, frame.pixels.size());
      bool isKey = false;
      ASSERT_EQ(kRefOk, RefDecodeFrame(&decoder.picture, coded.bytes.data(), (uint32_t)coded.bytes.size(), &isKey));
      ASSERT_EQ(encoder.reconstruction.pixels, decoder.picture.pixels);
      EXPECT_LE(CompareFrames(frame, decoder.picture.pixels.data()).worstBlockMean, row.worstBlockMean);
    }
  }
}

TEST(RefFrameCoder, FinestQuantiserIsLossless) {
  const TestFrame frame = MakeScene(40, 24, 4);
  RefEncoder encoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 40, 24));
  const Coded coded = Encode(&encoder, frame, Request(true, (uint32_t)frame.pixels.size(), 100));
  ASSERT_EQ(kRefOk, coded.status);
  ASSERT_EQ(0u, coded.result.quantiser);
  EXPECT_EQ(0.0, CompareFrames(frame, encoder.reconstruction.pixels.data()).worstBlockMean);
}

TEST(RefFrameCoder, HigherCompressValueKeepsMoreDetail) {
  const TestFrame frame = MakeScene(64, 48, 1);
  uint32_t previousBytes = 0;
  for (uint32_t compress : {1u, 50u, 100u}) {
    RefEncoder encoder;
    ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 64, 48));
    const Coded coded = Encode(&encoder, frame, Request(true, 0, compress));
    ASSERT_EQ(kRefOk, coded.status);
    EXPECT_GT(coded.result.bytes, previousBytes) << "compress " << compress;
    previousBytes = coded.result.bytes;
  }
}

TEST(RefFrameCoder, DamagedFramesAreRefused) {
  RefEncoder encoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 33, 17));
  const Coded good = Encode(&encoder, MakeScene(33, 17, 2), Request(true, 0));
  ASSERT_EQ(kRefOk, good.status);
  ASSERT_GT(good.bytes.size(), 8u);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"too short", {kRefKeyFrameMark, 0}});
  rows.push_back({"unknown kind", good.bytes});
  rows.back().bytes[0] = 'X';
  rows.push_back({"quantiser out of range", good.bytes});
  rows.back().bytes[1] = (uint8_t)kRefQuantiserCount;
  // 0000 0000 0000 0000 ...: a count code longer than any the encoder writes.
  rows.push_back({"endless count code", {kRefDeltaFrameMark, 3, 0, 0, 0, 0}});
  // Count 15 (0001 0000) and a first distance of 15, past the last of 15 blocks.
  rows.push_back({"block past the end", {kRefDeltaFrameMark, 3, 0x10, 0x01, 0x00}});
  rows.push_back({"cut short", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + good.bytes.size() / 2)});
  for (const Row& row : rows) {
    RefDecoder decoder;
    ASSERT_EQ(kRefOk, RefStartDecoder(&decoder, 33, 17));
    bool isKey = false;
    EXPECT_EQ(kRefDamagedFrame, RefDecodeFrame(&decoder.picture, row.bytes.data(), (uint32_t)row.bytes.size(), &isKey))
        << row.what;
  }
}

// Seeded random damage to real frames: every decode either succeeds or says
// the frame is damaged, and none reads or writes outside its buffers (which
// the sanitizer build checks).
TEST(RefFrameCoder, RandomDamageIsContained) {
  RefEncoder encoder;
  ASSERT_EQ(kRefOk, RefStartEncoder(&encoder, 21, 13));
  std::vector<std::vector<uint8_t>> frames;
  for (int32_t shift = 0; shift < 4; shift++) {
    const Coded coded = Encode(&encoder, MakeScene(21, 13, shift), Request(shift == 0, 0, 100));
    ASSERT_EQ(kRefOk, coded.status);
    frames.push_back(coded.bytes);
  }
  uint32_t seed = 2024;
  int refused = 0;
  for (int trial = 0; trial < 3000; trial++) {
    std::vector<uint8_t> damaged = frames[(size_t)trial % frames.size()];
    const int flips = 1 + (int)(NextRandom(&seed) % 4);
    for (int i = 0; i < flips; i++)
      damaged[NextRandom(&seed) * 7919u % damaged.size()] ^= (uint8_t)(1u << (NextRandom(&seed) % 8));
    if (trial % 5 == 0) damaged.resize(damaged.size() * (NextRandom(&seed) % 100) / 100);
    RefDecoder decoder;
    ASSERT_EQ(kRefOk, RefStartDecoder(&decoder, 21, 13));
    bool isKey = false;
    const RefStatus status = RefDecodeFrame(&decoder.picture, damaged.data(), (uint32_t)damaged.size(), &isKey);
    ASSERT_TRUE(status == kRefOk || status == kRefDamagedFrame) << "trial " << trial;
    refused += status == kRefDamagedFrame;
  }
  EXPECT_GT(refused, 0);
}

TEST(RefFrameCoder, RefusesUnsupportedSizesAndUnstartedUse) {
  RefEncoder encoder;
  const int32_t sizes[][2] = {{0, 8}, {8, 0}, {-8, 8}, {8, -8}, {kRefLargestSide + 1, 8}};
  for (const auto& size : sizes) EXPECT_EQ(kRefBadFormat, RefStartEncoder(&encoder, size[0], size[1]));
  uint8_t pixels[12] = {};
  uint8_t output[12];
  RefEncodeResult result;
  EXPECT_EQ(kRefNotStarted, RefEncodeFrame(&encoder, pixels, Request(true, 0), output, sizeof(output), &result));
  RefDecoder decoder;
  bool isKey;
  EXPECT_EQ(kRefNotStarted, RefDecodeFrame(&decoder.picture, output, sizeof(output), &isKey));
}

// The same frames give the same bytes, here and on the 32-bit Windows build
// (whose digest tool is compared with the native one under Wine): the value
// is this coder's output for the sequence, pinned so that any change of its
// arithmetic shows.
TEST(RefFrameCoder, OutputIsPinnedByteForByte) {
  const uint64_t digest = ReferenceSequenceDigest();
  EXPECT_EQ(digest, ReferenceSequenceDigest());
  EXPECT_EQ(0x538d3dd096fbfb40ull, digest) << std::hex << digest;
}

}  // namespace

// A run cut at any frame that came out as a key frame, and started afresh
// there with the host's key-frame request, codes every later frame as the
// whole run did: the frames its own scene detection turned into key frames
// (asked for as delta frames) as well as the ones asked for.
TEST(RefFrameCoder, KeyFramesDependOnTheirPictureAlone) {
  const uint32_t keyTarget = 2500;
  struct Shot {
    bool keyAsked;
    uint32_t target;
    TestFrame frame;
  };
  std::vector<Shot> shots;
  for (int32_t i = 0; i < 24; i++) {
    // Three scenes with hard cuts between them; the delta sizes vary so that
    // the quantiser the searches start from wanders.
    const TestFrame frame = i < 8 ? MakeScene(64, 48, i) : i < 16 ? MakeNoise(64, 48, 100 + (uint32_t)i / 4)
                                                                   : MakeScene(64, 48, 40 - i);
    shots.push_back(Shot{i == 0 || i == 20, i == 0 || i == 20 ? keyTarget : 150u + 97u * (uint32_t)(i % 5), frame});
  }
  RefEncoder whole;
  ASSERT_EQ(kRefOk, RefStartEncoder(&whole, 64, 48));
  std::vector<Coded> coded;
  for (const Shot& shot : shots) coded.push_back(Encode(&whole, shot.frame, Request(shot.keyAsked, shot.target)));
  int ownKeys = 0;
  for (size_t cut = 1; cut < shots.size(); cut++) {
    if (!coded[cut].result.isKeyFrame) continue;
    ownKeys += shots[cut].keyAsked ? 0 : 1;
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    RefEncoder part;
    ASSERT_EQ(kRefOk, RefStartEncoder(&part, 64, 48));
    for (size_t i = cut; i < shots.size(); i++) {
      const bool first = i == cut;
      const Coded again =
          Encode(&part, shots[i].frame, Request(first || shots[i].keyAsked, first ? keyTarget : shots[i].target));
      ASSERT_EQ(coded[i].bytes, again.bytes) << "frame " << i;
    }
  }
  EXPECT_GE(ownKeys, 1) << "the sequence must show a key frame of the codec's own choosing";
}
