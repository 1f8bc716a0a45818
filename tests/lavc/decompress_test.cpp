// Decompression: the driver's pictures against an independent libavcodec
// decoder fed the exact packets. The decoder is the same library, so the
// codec's mismatch bound here is zero: the pictures must be identical.
#include <gtest/gtest.h>

#include "encode/dib_layout.h"
#include "tests/lavc/lavc_fixture.h"

namespace {

const char* const EncodingFourCCs[] = {"MP42", "MP43", "DIV3", "DIV4"};

TEST(LavcDecompress, ReproducesTheIndependentDecodeOfExactPackets) {
  for (const char* fourCC : EncodingFourCCs) {
    SCOPED_TRACE(fourCC);
    Clip clip = MakeClip(Pan, 176, 144, 24);
    Compression compression(fourCC, clip.width, clip.height);
    Decompression driver(fourCC, clip.width, clip.height);
    IndependentDecoder independent(fourCC, clip.width, clip.height);
    ASSERT_EQ(driver.Begin(), ICERR_OK);
    std::vector<unsigned char> decoded;
    for (int i = 0; i < 24; ++i) {
      Encoded encoded = compression.Compress(clip.frames[i], i % 10 == 0, i % 10 == 0 ? 10000 : 2000);
      ASSERT_EQ(driver.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), encoded.key, &decoded), ICERR_OK);
      ASSERT_TRUE(independent.Decode(encoded.bytes));
      EXPECT_EQ(decoded, independent.PictureAsDib()) << "frame " << i;
    }
  }
}

// The job decodes its fresh frames straight from its compression buffer with
// the stream format as input format, whose image size is the raw frame's:
// the packet is followed by the stale tail of earlier, larger frames. It
// restarts the decompressor after every key frame, as the job does.
TEST(LavcDecompress, FramesGivenWithTheRawImageSizeDecodeAsTheExactPackets) {
  for (const char* fourCC : EncodingFourCCs) {
    SCOPED_TRACE(fourCC);
    Clip clip = MakeClip(SceneCuts, 176, 144, 30);
    Compression compression(fourCC, clip.width, clip.height);
    Decompression driver(fourCC, clip.width, clip.height);
    IndependentDecoder independent(fourCC, clip.width, clip.height);
    std::vector<unsigned char> decoded;
    for (int i = 0; i < 30; ++i) {
      bool keyCall = i % 8 == 0;
      Encoded encoded = compression.Compress(clip.frames[i], keyCall, keyCall ? 12000 : 1500);
      if (encoded.key) {
        ASSERT_EQ(driver.Begin(), ICERR_OK);
      }
      ASSERT_EQ(driver.Decompress(compression.buffer.data(), driver.picture.biSizeImage, encoded.key, &decoded),
                ICERR_OK);
      ASSERT_TRUE(independent.Decode(encoded.bytes));
      EXPECT_EQ(decoded, independent.PictureAsDib()) << "frame " << i;
    }
  }
}

// A rejected delta frame as the job sees it: the delta is compressed and
// decoded for the check, then both sides begin again on the running stream
// and the same picture comes as a key frame. The file keeps only the key
// frame; the frames after it must decode from the file alone to what the
// job's own decoder saw, with nothing of the thrown-away delta in either.
TEST(LavcDecompress, RejectedDeltasLeaveNoTraceOnEitherSide) {
  for (const char* fourCC : EncodingFourCCs) {
    SCOPED_TRACE(fourCC);
    Clip clip = MakeClip(Pan, 176, 144, 30);
    Compression compression(fourCC, clip.width, clip.height);
    Decompression driver(fourCC, clip.width, clip.height);
    IndependentDecoder file(fourCC, clip.width, clip.height);
    ASSERT_EQ(driver.Begin(), ICERR_OK);
    std::vector<unsigned char> decoded;
    for (int i = 0; i < 30; ++i) {
      bool rejected = i == 4 || i == 9 || i == 10 || i == 21;
      Encoded encoded = compression.Compress(clip.frames[i], i == 0, i == 0 ? 12000 : 1500);
      ASSERT_EQ(driver.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), encoded.key, &decoded), ICERR_OK);
      if (rejected) {
        ASSERT_FALSE(encoded.key) << "frame " << i;
        ASSERT_EQ(ICSendMessage(compression.codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&compression.input,
                                (DWORD_PTR)&compression.output),
                  ICERR_OK);
        encoded = compression.Compress(clip.frames[i], true, 7500);
        ASSERT_TRUE(encoded.key) << "frame " << i;
        ASSERT_EQ(driver.Begin(), ICERR_OK);
        EXPECT_EQ(driver.Decompress(nullptr, 0, false, &decoded), ICERR_DONTDRAW) << "left over, frame " << i;
        ASSERT_EQ(driver.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), true, &decoded), ICERR_OK);
      }
      ASSERT_TRUE(file.Decode(encoded.bytes)) << "frame " << i;
      EXPECT_EQ(file.PictureIsIntra(), encoded.key) << "frame " << i;
      EXPECT_EQ(decoded, file.PictureAsDib()) << "frame " << i;
      EXPECT_GT(PsnrOfDibs(clip.frames[i], decoded, clip.width, clip.height), 28.0) << "frame " << i;
    }
  }
}

TEST(LavcDecompress, AnEmptyFrameRepeatsThePreviousPicture) {
  Clip clip = MakeClip(Pan, 64, 48, 2);
  Compression compression("MP43", 64, 48);
  Decompression driver("MP43", 64, 48);
  ASSERT_EQ(driver.Begin(), ICERR_OK);
  std::vector<unsigned char> first, repeated;
  EXPECT_EQ(driver.Decompress(nullptr, 0, false, &repeated), ICERR_DONTDRAW);
  Encoded encoded = compression.Compress(clip.frames[0], true, 4000);
  ASSERT_EQ(driver.Decompress(encoded.bytes.data(), (DWORD)encoded.bytes.size(), true, &first), ICERR_OK);
  ASSERT_EQ(driver.Decompress(nullptr, 0, false, &repeated), ICERR_OK);
  EXPECT_EQ(first, repeated);
}

TEST(LavcDecompress, RefusesWhatItCannotDecode) {
  Decompression driver("MP42", 64, 48);
  ASSERT_NE(driver.codec, nullptr);
  std::vector<unsigned char> out, junk(100, 0);
  EXPECT_EQ(driver.Decompress(junk.data(), (DWORD)junk.size(), true, &out), ICERR_ERROR) << "not begun";
  struct Row {
    const char* what;
    BITMAPINFOHEADER stream;
    BITMAPINFOHEADER picture;
    LRESULT expected;
  };
  BITMAPINFOHEADER thirtyTwoBit = DibFormat(64, 48);
  thirtyTwoBit.biBitCount = 32;
  BITMAPINFOHEADER topDown = DibFormat(64, -48);
  const Row rows[] = {
      {"matching", StreamFormat(FourCC("MP42"), 64, 48), DibFormat(64, 48), ICERR_OK},
      {"other variant", StreamFormat(FourCC("MP43"), 64, 48), DibFormat(64, 48), ICERR_BADFORMAT},
      {"other size", StreamFormat(FourCC("MP42"), 64, 48), DibFormat(32, 48), ICERR_BADFORMAT},
      {"32-bit output", StreamFormat(FourCC("MP42"), 64, 48), thirtyTwoBit, ICERR_BADFORMAT},
      {"top-down output", StreamFormat(FourCC("MP42"), 64, 48), topDown, ICERR_BADFORMAT},
      {"empty stream", StreamFormat(FourCC("MP42"), 0, 48), DibFormat(64, 48), ICERR_BADFORMAT},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ICSendMessage(driver.codec, ICM_DECOMPRESS_QUERY, (DWORD_PTR)&row.stream, (DWORD_PTR)&row.picture),
              row.expected)
        << row.what;
  }
  BITMAPINFOHEADER format{};
  EXPECT_EQ(ICSendMessage(driver.codec, ICM_DECOMPRESS_GET_FORMAT, (DWORD_PTR)&driver.stream, 0),
            (LRESULT)sizeof(BITMAPINFOHEADER));
  ASSERT_EQ(ICSendMessage(driver.codec, ICM_DECOMPRESS_GET_FORMAT, (DWORD_PTR)&driver.stream, (DWORD_PTR)&format),
            ICERR_OK);
  EXPECT_EQ(format.biCompression, (DWORD)BI_RGB);
  EXPECT_EQ(format.biBitCount, 24);
  EXPECT_EQ(format.biSizeImage, DibImageBytes(64, 48));
}

}  // namespace
