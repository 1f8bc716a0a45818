// Compression through the Video Compression Manager: key frames where asked,
// flags that match what a decoder sees, sizes near the request.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/lavc/lavc_codec.h"
#include "encode/dib_layout.h"
#include "tests/lavc/lavc_fixture.h"

namespace {

const char* const EncodingFourCCs[] = {"MP42", "MP43", "DIV3", "DIV4"};

TEST(LavcCompress, KeyCallsGiveIntraFramesAndEveryFlagMatchesTheDecodedPicture) {
  const ClipKind kinds[] = {MovingGradient, Pan, SceneCuts};
  for (const char* fourCC : EncodingFourCCs) {
    for (ClipKind kind : kinds) {
      SCOPED_TRACE(std::string(fourCC) + " " + ClipName(kind));
      Clip clip = MakeClip(kind, 160, 120, 36);
      Compression compression(fourCC, clip.width, clip.height);
      ASSERT_NE(compression.codec, nullptr);
      IndependentDecoder decoder(fourCC, clip.width, clip.height);
      for (int i = 0; i < (int)clip.frames.size(); ++i) {
        // Periodic key calls plus irregular ones, as forced key frames come.
        bool keyCall = i % 12 == 0 || i == 5 || i == 17;
        Encoded encoded = compression.Compress(clip.frames[i], keyCall, keyCall ? 6000 : 1200);
        ASSERT_EQ(encoded.result, ICERR_OK) << "frame " << i;
        if (keyCall) {
          EXPECT_TRUE(encoded.key) << "frame " << i;
        }
        ASSERT_TRUE(decoder.Decode(encoded.bytes)) << "frame " << i;
        EXPECT_EQ(decoder.PictureIsIntra(), encoded.key) << "frame " << i;
      }
    }
  }
}

// The frame's quantiser, from the picture header both versions begin with:
// two bits of picture type, then five of quantiser.
int QuantiserOf(const Encoded& frame) { return (frame.bytes.at(0) >> 1) & 31; }

// Scenes of sceneFrames each, taken in turn from clips of different kinds,
// every other one the fine scrolling pattern.
const ClipKind SceneKinds[] = {Scroll, Pan, Scroll, MovingGradient, Scroll, Zoom};

Clip Scenes(int sceneFrames, int frames) {
  std::vector<Clip> sources;
  for (ClipKind kind : SceneKinds) sources.push_back(MakeClip(kind, 160, 120, frames));
  Clip clip{160, 120, {}};
  for (int i = 0; i < frames; ++i) clip.frames.push_back(sources[(i / sceneFrames) % 6].frames[i]);
  return clip;
}

// The encoder codes a delta call intra, flagged key, where the picture cut to
// another scene, and only there: a picture that moves as a whole (a pan, a
// scroll of fine detail, a zoom) changes at every pixel but costs a delta
// little, and a key frame there would cost the clip for nothing. A cut into
// the fine pattern may stay a delta: intra, its macroblocks cost what its
// residual does. A caller that checks its deltas (it decodes them) gets
// deltas at the cuts as well, for its check to judge: it would take the
// intra frame unchecked, and the driver does not know what its check passes.
TEST(LavcCompress, DeltaCallsAtCutsAndOnlyThereComeBackAsKeyFrames) {
  struct Row {
    ClipKind kind;  // of a clip of one scene
    DWORD deltaRequest;
    int cutEvery;  // frames per scene of a clip of scenes; 0: one scene
  };
  const Row rows[] = {{Pan, 1200, 8}, {Pan, 4000, 8}, {Pan, 1200, 0},
                      {Scroll, 1200, 0}, {Scroll, 6000, 0}, {Zoom, 1200, 0}};
  const int frames = 48;
  for (const char* fourCC : {"MP42", "MP43"}) {
    for (const Row& row : rows) {
      for (bool checks : {false, true}) {
        SCOPED_TRACE(std::string(fourCC) + " " + (row.cutEvery ? "scenes" : ClipName(row.kind)) + " request " +
                     std::to_string(row.deltaRequest) + (checks ? " checked" : ""));
        Clip clip = row.cutEvery ? Scenes(row.cutEvery, frames) : MakeClip(row.kind, 160, 120, frames);
        Compression compression(fourCC, clip.width, clip.height);
        Decompression decompression(fourCC, clip.width, clip.height);
        ASSERT_EQ(decompression.Begin(), ICERR_OK);
        std::vector<unsigned char> decoded;
        std::vector<int> cuts, keys;
        for (int i = 0; i < frames; ++i) {
          bool keyCall = i == 0;
          Encoded encoded = compression.Compress(clip.frames[i], keyCall, keyCall ? 5 * row.deltaRequest : row.deltaRequest);
          ASSERT_EQ(encoded.result, ICERR_OK);
          if (checks || encoded.key)
            decompression.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), encoded.key, &decoded);
          if (keyCall) continue;
          bool cut = row.cutEvery && i % row.cutEvery == 0 && !checks;
          bool intoPattern = cut && SceneKinds[(i / row.cutEvery) % 6] == Scroll;
          if (cut && !intoPattern) cuts.push_back(i);
          if (encoded.key && (checks || !intoPattern)) keys.push_back(i);
        }
        EXPECT_EQ(keys, cuts);
      }
    }
  }
}

// A clip that cuts to another scene right after its first key frame: the
// driver cannot yet know whether its caller checks deltas, and the encoder
// codes the first delta call intra. The caller takes that frame as a key
// frame without a check, so it is no coarser than the key frame before it,
// whatever the delta's request would have allowed.
TEST(LavcCompress, AnIntraFrameAtACutBeforeAnyDeltaIsNoCoarserThanTheKeyFrame) {
  struct Row {
    ClipKind first, then;
    DWORD deltaRequest;
  };
  const Row rows[] = {{Scroll, Pan, 300}, {Noise, Pan, 400}, {Scroll, Zoom, 600}, {Noise, MovingGradient, 300}};
  for (const char* fourCC : {"MP42", "MP43"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(fourCC) + " " + ClipName(row.first) + " then " + ClipName(row.then));
      Clip clip = MakeClip(row.then, 160, 120, 4);
      clip.frames[0] = MakeClip(row.first, 160, 120, 1).frames[0];
      Compression compression(fourCC, clip.width, clip.height);
      Encoded key = compression.Compress(clip.frames[0], true, 5 * row.deltaRequest);
      Encoded cut = compression.Compress(clip.frames[1], false, row.deltaRequest);
      ASSERT_EQ(cut.result, ICERR_OK);
      ASSERT_TRUE(cut.key) << "the encoder saw no cut: no test";
      EXPECT_LE(QuantiserOf(cut), QuantiserOf(key));
    }
  }
}

struct SizeRow {
  ClipKind kind;
  DWORD deltaRequest;  // key calls ask for five times as much, as the job does
};

// Requests at which the quantiser is free to move: neither pinned at its
// finest (the clip is cheaper than the request) nor at its coarsest.
const SizeRow SizeRows[] = {
    {MovingGradient, 300}, {MovingGradient, 900}, {Noise, 12000}, {Noise, 24000},
    {Pan, 400},            {Pan, 1200},           {SceneCuts, 1500}, {SceneCuts, 4000},
};

// The clip as a whole stays within its requests: a frame's overshoot is paid
// back by the frames after it (these clips are cheap: some run below their
// requests even at the finest quantiser). A key frame aims at most at twice
// its request, the first at sixteen times, and is encoded again only when it
// misses its aim by half.
TEST(LavcCompress, RequestedSizesAreMetOverTheClip) {
  const double keyRetryMargin = 2 * 1.5, firstKeyRetryMargin = 16 * 1.5;
  for (const SizeRow& row : SizeRows) {
    for (const char* fourCC : {"MP42", "MP43"}) {
      SCOPED_TRACE(std::string(fourCC) + " " + ClipName(row.kind) + " request " + std::to_string(row.deltaRequest));
      Clip clip = MakeClip(row.kind, 320, 240, 90);
      Compression compression(fourCC, clip.width, clip.height);
      double bytes = 0, requested = 0;
      for (int i = 0; i < (int)clip.frames.size(); ++i) {
        bool keyCall = i % 30 == 0;
        DWORD request = keyCall ? 5 * row.deltaRequest : row.deltaRequest;
        Encoded encoded = compression.Compress(clip.frames[i], keyCall, request);
        ASSERT_EQ(encoded.result, ICERR_OK);
        if (keyCall) {
          EXPECT_LE(encoded.bytes.size(), request * (i == 0 ? firstKeyRetryMargin : keyRetryMargin)) << "key frame " << i;
        }
        bytes += encoded.bytes.size();
        requested += request;
      }
      EXPECT_LE(bytes / requested, 1.1);
    }
  }
}

// A caller that rejects every delta coarser than it likes, as the block-noise
// check does: it decodes the delta, then sends a begin and a key call for the
// same picture. The key frame is finer than the delta it replaces, and the
// driver learns: after a few rejections the deltas come fine enough, and
// rejections stay rare, though the requests alone would keep them coarse. A
// caller that throws deltas away without decoding them (a planned key frame,
// a scene change) teaches nothing: its key frame is no coarser than the delta,
// and the deltas after it keep the quantisers their requests give.
TEST(LavcCompress, OnlyDeltasRejectedAfterADecodeTeachTheDriverTheQualityThatPasses) {
  const int finestRejected = 6, frames = 120;
  for (bool decodes : {true, false}) {
    for (const char* fourCC : {"MP42", "MP43"}) {
      SCOPED_TRACE(std::string(fourCC) + (decodes ? " decoded" : " unseen"));
      Clip clip = MakeClip(Pan, 160, 120, frames);
      Compression compression(fourCC, clip.width, clip.height);
      Decompression decompression(fourCC, clip.width, clip.height);
      ASSERT_EQ(decompression.Begin(), ICERR_OK);
      std::vector<unsigned char> decoded;
      int rejections = 0, lateRejections = 0;
      for (int i = 0; i < frames; ++i) {
        Encoded encoded = compression.Compress(clip.frames[i], i == 0, i == 0 ? 1500 : 200);
        ASSERT_EQ(encoded.result, ICERR_OK);
        if (decodes || encoded.key)
          decompression.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), encoded.key, &decoded);
        if (encoded.key || QuantiserOf(encoded) < finestRejected) continue;
        ++rejections;
        if (i >= frames / 2) ++lateRejections;
        ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&compression.input,
                                (DWORD_PTR)&compression.output),
                  ICERR_OK);
        Encoded key = compression.Compress(clip.frames[i], true, 1500);
        ASSERT_TRUE(key.key);
        if (decodes) {
          EXPECT_LT(QuantiserOf(key), QuantiserOf(encoded)) << "frame " << i;
        } else {
          EXPECT_LE(QuantiserOf(key), QuantiserOf(encoded)) << "frame " << i;
        }
        decompression.Decompress(key.bytes.data(), (DWORD)key.bytes.size(), true, &decoded);
      }
      EXPECT_GE(rejections, 1) << "the requests alone keep the deltas fine enough: no test";
      if (decodes) {
        EXPECT_LE(lateRejections, 2);
      } else {
        EXPECT_GE(lateRejections, frames / 4);
      }
    }
  }
}

TEST(LavcCompress, SecondBeginMakesTheNextFrameAFreshStart) {
  for (const char* fourCC : EncodingFourCCs) {
    SCOPED_TRACE(fourCC);
    Clip clip = MakeClip(Pan, 160, 120, 16);
    Compression compression(fourCC, clip.width, clip.height);
    std::vector<Encoded> stream;
    for (int i = 0; i < 16; ++i) {
      if (i == 8) {
        ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&compression.input,
                                (DWORD_PTR)&compression.output),
                  ICERR_OK);
      }
      // Frame 8 is a delta call: the begin alone must make it stand alone.
      stream.push_back(compression.Compress(clip.frames[i], i == 0, i == 0 ? 8000 : 1500));
    }
    EXPECT_TRUE(stream[8].key);
    // A decoder that starts at frame 8 sees the same pictures as one that
    // went through the whole stream.
    IndependentDecoder whole(fourCC, clip.width, clip.height), fromRestart(fourCC, clip.width, clip.height);
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(whole.Decode(stream[i].bytes));
      if (i < 8) continue;
      ASSERT_TRUE(fromRestart.Decode(stream[i].bytes));
      EXPECT_EQ(whole.PictureAsDib(), fromRestart.PictureAsDib()) << "frame " << i;
    }
  }
}

// Odd sizes are padded, not refused: the picture is coded in whole
// macroblocks and cropped back, so the last column and row come back as well
// as the rest.
TEST(LavcCompress, OddSizesArePaddedAndComeBackWhole) {
  struct Size {
    int32_t width, height;
  };
  const Size sizes[] = {{33, 17}, {161, 121}, {15, 9}, {100, 75}};
  for (const char* fourCC : {"MP42", "MP43"}) {
    for (Size size : sizes) {
      SCOPED_TRACE(std::string(fourCC) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      Clip clip = MakeClip(MovingGradient, size.width, size.height, 4);
      Compression compression(fourCC, size.width, size.height);
      ASSERT_NE(compression.codec, nullptr);
      EXPECT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_QUERY, (DWORD_PTR)&compression.input,
                              (DWORD_PTR)&compression.output),
                ICERR_OK);
      HIC decompressor = ICOpen(ICTYPE_VIDEO, FourCC(fourCC), ICMODE_DECOMPRESS);
      BITMAPINFOHEADER stream = compression.output, picture = compression.input;
      ASSERT_EQ(ICSendMessage(decompressor, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&stream, (DWORD_PTR)&picture), ICERR_OK);
      DWORD request = DibImageBytes(size.width, size.height);
      for (int i = 0; i < 4; ++i) {
        Encoded encoded = compression.Compress(clip.frames[i], i == 0, request);
        ASSERT_EQ(encoded.result, ICERR_OK);
        stream.biSizeImage = (DWORD)encoded.bytes.size();
        std::vector<unsigned char> decoded(DibImageBytes(size.width, size.height), 0);
        ASSERT_EQ(ICDecompress(decompressor, encoded.key ? 0 : ICDECOMPRESS_NOTKEYFRAME, &stream,
                               encoded.bytes.data(), &picture, decoded.data()),
                  (DWORD)ICERR_OK);
        EXPECT_GT(PsnrOfDibs(clip.frames[i], decoded, size.width, size.height), 30.0) << "frame " << i;
        EXPECT_LT(ColumnError(clip.frames[i], decoded, size.width, size.height, size.width - 1), 8.0);
        EXPECT_LT(RowError(clip.frames[i], decoded, size.width, size.height, size.height - 1), 8.0);
      }
      ICSendMessage(decompressor, ICM_DECOMPRESS_END, 0, 0);
      ICClose(decompressor);
    }
  }
}

// Noise at the finest quantiser is the largest a frame can get; it must still
// fit the buffer size the codec announced.
TEST(LavcCompress, FramesNeverExceedTheAnnouncedSize) {
  for (const char* fourCC : {"MP42", "MP43"}) {
    SCOPED_TRACE(fourCC);
    Clip clip = MakeClip(Noise, 48, 32, 6);
    Compression compression(fourCC, clip.width, clip.height);
    LRESULT announced = ICSendMessage(compression.codec, ICM_COMPRESS_GET_SIZE, (DWORD_PTR)&compression.input,
                                      (DWORD_PTR)&compression.output);
    ASSERT_EQ(announced, (LRESULT)DibImageBytes(clip.width, clip.height));
    IndependentDecoder decoder(fourCC, clip.width, clip.height);
    for (int i = 0; i < 6; ++i) {
      Encoded encoded = compression.Compress(clip.frames[i], i == 0, (DWORD)announced);
      ASSERT_EQ(encoded.result, ICERR_OK);
      EXPECT_LE((LRESULT)encoded.bytes.size(), announced);
      ASSERT_TRUE(decoder.Decode(encoded.bytes));
      EXPECT_EQ(decoder.PictureIsIntra(), encoded.key);
    }
  }
}

// Sizes whose worst frames could outgrow the raw frame's buffer are refused
// before any frame; every other size codes its worst frames (noise, at a
// request that forces the coarsest quantiser and at none) within the buffer.
TEST(LavcCompress, RefusesAtQueryTheSizesItCannotCodeAndCodesTheRest) {
  struct Row {
    int32_t width, height;
    bool encodable;
  };
  const Row rows[] = {{1, 1, false},  {2, 16, false},   {16, 3, false}, {100, 3, false}, {8193, 16, false},
                      {16, 8192 + 1, false}, {8, 8, true}, {16, 4, true}, {5, 16, true}, {3, 64, true},
                      {100, 4, true}, {8192, 8, true}};
  for (const char* fourCC : {"MP42", "MP43"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(fourCC) + " " + std::to_string(row.width) + "x" + std::to_string(row.height));
      EXPECT_EQ(LavcEncodableSize(row.width, row.height, FourCC(fourCC)) != 0, row.encodable);
      InstallDriverOnce();
      HIC codec = ICOpen(ICTYPE_VIDEO, FourCC(fourCC), ICMODE_COMPRESS);
      BITMAPINFOHEADER input = DibFormat(row.width, row.height), output = StreamFormat(FourCC(fourCC), 1, 1);
      output.biWidth = row.width;
      output.biHeight = row.height;
      LRESULT expected = row.encodable ? ICERR_OK : ICERR_BADFORMAT;
      EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_QUERY, (DWORD_PTR)&input, (DWORD_PTR)&output), expected);
      EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output), expected);
      ICClose(codec);
      if (!row.encodable) continue;
      Clip clip = MakeClip(Noise, row.width, row.height, 6);
      Compression compression(fourCC, row.width, row.height);
      for (int i = 0; i < 6; ++i) {
        Encoded encoded = compression.Compress(clip.frames[i], i % 3 == 0, i < 3 ? 1 : 0);
        ASSERT_EQ(encoded.result, ICERR_OK) << "frame " << i;
        EXPECT_LE(encoded.bytes.size(), input.biSizeImage);
      }
    }
  }
}

TEST(LavcCompress, RefusesCallsItCannotServe) {
  Clip clip = MakeClip(Pan, 64, 48, 1);
  InstallDriverOnce();
  HIC codec = ICOpen(ICTYPE_VIDEO, FourCC("MP43"), ICMODE_COMPRESS);
  ASSERT_NE(codec, nullptr);
  BITMAPINFOHEADER input = DibFormat(64, 48), output = StreamFormat(FourCC("MP43"), 64, 48);
  std::vector<unsigned char> buffer(input.biSizeImage);
  DWORD flags = 0x5555;
  // Not begun.
  EXPECT_EQ((LONG)ICCompress(codec, ICCOMPRESS_KEYFRAME, &output, buffer.data(), &input, clip.frames[0].data(),
                                nullptr, &flags, 0, 5000, 10000, nullptr, nullptr),
            ICERR_ERROR);
  ASSERT_EQ(ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output), ICERR_OK);
  // A frame of another size than the one begun.
  BITMAPINFOHEADER other = DibFormat(32, 48);
  EXPECT_EQ((LONG)ICCompress(codec, 0, &output, buffer.data(), &other, clip.frames[0].data(), nullptr, &flags, 1,
                                5000, 10000, nullptr, nullptr),
            ICERR_BADFORMAT);
  // After the end, compression needs a new begin.
  ASSERT_EQ(ICSendMessage(codec, ICM_COMPRESS_END, 0, 0), ICERR_OK);
  EXPECT_EQ((LONG)ICCompress(codec, ICCOMPRESS_KEYFRAME, &output, buffer.data(), &input, clip.frames[0].data(),
                                nullptr, &flags, 0, 5000, 10000, nullptr, nullptr),
            ICERR_ERROR);
  ICClose(codec);
}

}  // namespace
