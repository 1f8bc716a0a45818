/*
 * Checks how the host turns YUV4MPEG2 and raw bgr24 input into bottom-up DIB frames. The Y4mHeader
 * tests call the header parser alone; the ClipInput tests write a small file and take it through
 * OpenClip, ReadClipFrame and CloseClip, which is called only after an opening that succeeded.
 * Sample values are chosen so that a byte tells which frame, plane or row it came from. Expected
 * colours come from YuvToBgr, so these tests check the choice of samples and coefficients, not the
 * conversion formula.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/dib_layout.h"
#include "host/clip.h"
#include "host/pixels.h"
#include "host/y4m.h"

namespace {

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "tr8k_host_" + std::to_string(getpid()) + "_" + name;
}

// The assertion needs a function that returns void, and it leaves only this helper: the calling
// test goes on after a failure.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(Y4mHeader, AcceptsEightBit420And444) {
  struct Row {
    const char* line;
    int32_t width, height, rateNumerator, rateDenominator;
    // One shift serves both directions: 1 halves the chroma planes each way (4:2:0), 0 keeps them
    // at full size (4:4:4).
    int shift;
    // Luma plus two chroma planes. At 33x17 in 4:2:0 the chroma planes are 17x9, so a frame takes
    // 561 + 2 * 153 = 867 bytes.
    uint64_t frameBytes;
    bool fullRange;
    char interlacing;
  } rows[] = {
      {"YUV4MPEG2 W640 H480 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG", 640, 480, 30000, 1001, 1, 460800, false,
       'p'},
      {"YUV4MPEG2 W33 H17 F25:1 C444 XCOLORRANGE=FULL It", 33, 17, 25, 1, 0, 33 * 17 * 3, true, 't'},
      {"YUV4MPEG2 W33 H17 F25:1 C420paldv XCOLORRANGE=LIMITED Ib", 33, 17, 25, 1, 1, 33 * 17 + 2 * 17 * 9, false,
       'b'},  // odd sizes round up
      {"YUV4MPEG2 W4 H2 F1:1 C420mpeg2 XCOLORRANGE=SOMETHING", 4, 2, 1, 1, 1, 12, false, 'p'},
      {"YUV4MPEG2 C420 W4 H2 F1:1", 4, 2, 1, 1, 1, 12, false, 'p'},
      {"YUV4MPEG2 W4 H2 F24:1", 4, 2, 24, 1, 1, 12, false, 'p'},  // no C: 4:2:0
      {"YUV4MPEG2 W4 H2", 4, 2, 0, 0, 1, 12, false, 'p'},         // no F: the rate must come from --rate
  };
  for (const Row& row : rows) {
    Y4mHeader header;
    std::string error;
    ASSERT_TRUE(ParseY4mHeader(row.line, &header, &error)) << row.line << ": " << error;
    EXPECT_EQ(row.width, header.width) << row.line;
    EXPECT_EQ(row.height, header.height) << row.line;
    EXPECT_EQ(row.rateNumerator, header.rateNumerator) << row.line;
    EXPECT_EQ(row.rateDenominator, header.rateDenominator) << row.line;
    EXPECT_EQ(row.shift, header.chromaShiftX) << row.line;
    EXPECT_EQ(row.shift, header.chromaShiftY) << row.line;
    EXPECT_EQ(row.frameBytes, Y4mFrameBytes(header)) << row.line;
    EXPECT_EQ(row.fullRange, header.fullRange) << row.line;
    EXPECT_EQ(row.interlacing, header.interlacing) << row.line;
  }
}

// Each line has one fault, and the error must name it. The lines without F are still refused for
// their width, since a missing rate alone is accepted by the parser.
TEST(Y4mHeader, RefusesWhatItCannotConvert) {
  struct Row {
    const char* line;
    const char* errorPart;
  } rows[] = {
      {"YUV4MPEG W4 H4 F1:1", "signature"},
      {"", "signature"},
      {"YUV4MPEG2 W4 H4 F1:1 C422", "chroma"},
      {"YUV4MPEG2 W4 H4 F1:1 C420p10", "chroma"},
      {"YUV4MPEG2 W4 H4 F1:1 Cmono", "chroma"},
      {"YUV4MPEG2 W4 H4 F1:1 C444alpha", "chroma"},
      {"YUV4MPEG2 H4 F1:1", "no width"},
      {"YUV4MPEG2 W4 F1:1", "no height"},
      {"YUV4MPEG2 W0 H4", "width"},
      {"YUV4MPEG2 W-4 H4", "width"},
      {"YUV4MPEG2 W4x H4", "width"},
      {"YUV4MPEG2 W4 H4 F30", "frame rate"},
      {"YUV4MPEG2 W4 H4 F30:0", "frame rate"},
      {"YUV4MPEG2 W4 H4 Q9", "unknown"},
  };
  for (const Row& row : rows) {
    Y4mHeader header;
    std::string error;
    EXPECT_FALSE(ParseY4mHeader(row.line, &header, &error)) << row.line;
    EXPECT_NE(std::string::npos, error.find(row.errorPart)) << row.line << ": " << error;
  }
}

TEST(ClipInput, RawFramesAreFlippedIntoPaddedRows) {
  const std::string path = TempPath("raw.bgr");
  std::string bytes;
  // A 3x2 frame takes 18 bytes, so the file has 41. Each byte holds its own offset in the file,
  // which makes the source of any DIB byte readable.
  for (int i = 0; i < 2 * 18 + 5; ++i) bytes.push_back((char)i);  // two 3x2 frames and a stray tail
  WriteFile(path, bytes);
  HostOptions options;
  options.input = path;
  options.rawWidth = 3;
  options.rawHeight = 2;
  options.rateNumerator = {true, 25};
  options.rateDenominator = {true, 1};
  Clip clip;
  std::string error;
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  EXPECT_EQ(2, clip.frameCount);  // the partial frame is left out
  const uint8_t* dib = ReadClipFrame(&clip, 1, &error);
  ASSERT_NE(nullptr, dib) << error;
  // Frame 1 starts at byte 18 and its second row at 27. A DIB stores the bottom row first, and 9
  // bytes of pixels are padded to a stride of 12, so dib[0] is 27 and dib[12] is 18.
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(18 + 9 + x, dib[x]) << "bottom DIB row is the file's second row";
    EXPECT_EQ(18 + x, dib[12 + x]) << "top DIB row is the file's first row";
  }
  for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(0, dib[pad]);
  // Frames count from 0, so index 2 is the first one past the end.
  EXPECT_EQ(nullptr, ReadClipFrame(&clip, 2, &error));
  CloseClip(&clip);
}

TEST(ClipInput, Y4mFramesWithParametersAndACutShortEnd) {
  const std::string path = TempPath("clip.y4m");
  std::string bytes = "YUV4MPEG2 W3 H2 F30000:1001 C444\n";
  for (int frame = 0; frame < 2; ++frame) {
    bytes += frame == 0 ? "FRAME\n" : "FRAME Ixyz\n";
    // The first six samples are luma, rising by one per pixel; the other twelve are U and V, all
    // alike. Frame 0 has luma 16 to 21 and chroma 128, frame 1 has luma 26 to 31 and chroma 138.
    for (int i = 0; i < 18; ++i) bytes.push_back((char)(16 + 10 * frame + (i < 6 ? i : 0) + (i >= 6 ? 112 : 0)));
  }
  bytes += "FRAME\n";
  bytes += "short";
  WriteFile(path, bytes);
  HostOptions options;
  options.input = path;
  // The limit is above the two whole frames in the file and must not raise the count.
  options.frameLimit = {true, 5};
  Clip clip;
  std::string error;
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  EXPECT_EQ(2, clip.frameCount);
  EXPECT_EQ(30000, clip.rate);
  EXPECT_EQ(1001, clip.scale);
  const uint8_t* dib = ReadClipFrame(&clip, 1, &error);
  ASSERT_NE(nullptr, dib) << error;
  // Top-left pixel of frame 1: Y 26, U and V 128 + 10.
  const Bgr want = YuvToBgr(26, 138, 138, CoefficientsFor(YuvMatrix::Bt601, YuvRange::Limited));
  // The top row is the second one in the DIB, so its first pixel starts at byte 12, after one
  // padded row.
  EXPECT_EQ(want.b, dib[12]);
  EXPECT_EQ(want.g, dib[13]);
  EXPECT_EQ(want.r, dib[14]);
  // The planes keep the file's own order, top row first, so the same pixel is at index 0 there.
  ASSERT_TRUE(clip.havePlanes);
  EXPECT_EQ(26, clip.planes.planes[0][0]);
  EXPECT_EQ(138, clip.planes.planes[2][0]);
  CloseClip(&clip);

  // The same Clip is opened again after CloseClip, now with a limit below the file's own count.
  options.frameLimit = {true, 1};
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  EXPECT_EQ(1, clip.frameCount);
  CloseClip(&clip);
}

// Frames are read ahead of the requests; a file cut short after it was
// opened (frames 0 and 1 are whole, 2 is half there, 3 is gone) fails at the
// first lost frame, however far ahead reading had gone, and the frames
// before it, their planes included, are still served in any order. Frames
// are larger than a stdio buffer, so the cut is seen and not read from one.
TEST(ClipInput, Y4mCutShortAfterOpeningFailsAtTheLostFrame) {
  const std::string path = TempPath("shrinking.y4m");
  const std::string header = "YUV4MPEG2 W64 H32 F25:1 C444\n";
  // Six bytes for the "FRAME\n" line and 6144 for three full-size planes, 6150 in all.
  const size_t frameBytes = 6 + 64 * 32 * 3;
  std::string bytes = header;
  // All samples of a frame have one value, 20 for frame 0 up to 23 for frame 3, so any pixel or
  // plane sample will do for the checks.
  for (int frame = 0; frame < 4; ++frame) bytes += "FRAME\n" + std::string(frameBytes - 6, (char)(20 + frame));
  WriteFile(path, bytes);
  HostOptions options;
  options.input = path;
  Clip clip;
  std::string error;
  ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
  ASSERT_EQ(4, clip.frameCount);
  // Cuts the file while the clip has it open, 3075 bytes into frame 2; the frame count found at
  // opening stays at 4.
  ASSERT_EQ(0, truncate(path.c_str(), (off_t)(header.size() + 2 * frameBytes + frameBytes / 2)));
  struct Request {
    int32_t index;
    // 0 is free to mean this because the real values start at 20.
    int luma;  // 0: the frame cannot be read
  } requests[] = {{0, 20}, {1, 21}, {2, 0}, {3, 0}, {1, 21}, {0, 20}, {0, 20}, {2, 0}};
  // The order goes past the cut, back to frames already served, to the same frame twice, and to
  // the lost frame once more, which must still fail.
  for (const Request& request : requests) {
    // Without this, the message of an earlier request could pass for this one's.
    error.clear();
    const uint8_t* dib = ReadClipFrame(&clip, request.index, &error);
    if (request.luma == 0) {
      EXPECT_EQ(nullptr, dib) << "frame " << request.index;
      EXPECT_NE(std::string::npos, error.find("cannot read a frame of")) << request.index << ": " << error;
      continue;
    }
    ASSERT_NE(nullptr, dib) << "frame " << request.index << ": " << error;
    const Bgr want = YuvToBgr(request.luma, request.luma, request.luma,
                              CoefficientsFor(YuvMatrix::Bt601, YuvRange::Limited));
    EXPECT_EQ(want.g, dib[1]) << "frame " << request.index;
    ASSERT_TRUE(clip.havePlanes);
    // This shows that the planes belong to the frame asked for, and not to another one read ahead.
    EXPECT_EQ(request.luma, clip.planes.planes[0][0]) << "frame " << request.index;
  }
  CloseClip(&clip);
}

// The stream header's range decides what the samples mean (Y 235 is white
// in limited range, a light grey in full range), and the options decide over
// it; the header names no matrix, so BT.601 holds unless one is given.
TEST(ClipInput, Y4mColoursFromTheHeaderAndTheOptions) {
  struct Row {
    const char* extension;
    // The option values as the rows use them: -1 leaves the choice to the header or the default;
    // matrix 1 is BT.709 and 2 is BT.2020; range 0 is limited and 1 is full.
    int inputMatrix, inputRange;
    YuvMatrix matrix;
    YuvRange range;
  } rows[] = {
      {"", -1, -1, YuvMatrix::Bt601, YuvRange::Limited},
      {" XCOLORRANGE=LIMITED", -1, -1, YuvMatrix::Bt601, YuvRange::Limited},
      {" XCOLORRANGE=FULL", -1, -1, YuvMatrix::Bt601, YuvRange::Full},
      {" XCOLORRANGE=FULL", -1, 0, YuvMatrix::Bt601, YuvRange::Limited},
      {"", 1, 1, YuvMatrix::Bt709, YuvRange::Full},
      {"", 2, -1, YuvMatrix::Bt2020, YuvRange::Limited},
  };
  // A white pixel, then a saturated one whose colour depends on the matrix.
  const uint8_t y[2] = {235, 63}, u[2] = {128, 102}, v[2] = {128, 240};
  for (const Row& row : rows) {
    const std::string path = TempPath("colours.y4m");
    std::string frame = "FRAME\n";
    // With 4:4:4 at 2x1 each plane is just two bytes, one per pixel, in the order Y, U, V.
    for (const uint8_t* plane : {y, u, v}) frame += std::string((const char*)plane, 2);
    WriteFile(path, std::string("YUV4MPEG2 W2 H1 F25:1 C444") + row.extension + "\n" + frame);
    HostOptions options;
    options.input = path;
    options.inputMatrix = row.inputMatrix;
    options.inputRange = row.inputRange;
    Clip clip;
    std::string error;
    ASSERT_TRUE(OpenClip(options, &clip, &error)) << error;
    const uint8_t* dib = ReadClipFrame(&clip, 0, &error);
    ASSERT_NE(nullptr, dib) << error;
    const YuvCoefficients& k = CoefficientsFor(row.matrix, row.range);
    // The picture has a single row, so flipping changes nothing and pixel x starts at byte 3 * x.
    for (int x = 0; x < 2; ++x) {
      const Bgr want = YuvToBgr(y[x], u[x], v[x], k);
      EXPECT_EQ(want.b, dib[3 * x]) << row.extension << " " << row.inputMatrix << " " << row.inputRange;
      EXPECT_EQ(want.g, dib[3 * x + 1]) << row.extension << " " << row.inputMatrix << " " << row.inputRange;
      EXPECT_EQ(want.r, dib[3 * x + 2]) << row.extension << " " << row.inputMatrix << " " << row.inputRange;
    }
    // The next row writes a new file under the same name, so this clip is closed first.
    CloseClip(&clip);
  }
}

// All of these must fail in OpenClip, before any frame is asked for. In badframe.y4m the first
// frame is whole (2 * 2 * 3 = 12 bytes) and only the second has a wrong header, so opening has to
// look beyond the first frame. In norate.y4m the header itself parses; what is missing is a rate
// from either the file or the options. A short end is refused here only because no whole frame
// comes before it.
TEST(ClipInput, UnusableInputsAreRefused) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* errorPart;
  } rows[] = {
      {"badframe.y4m", "YUV4MPEG2 W2 H2 F1:1 C444\nFRAME\n012345678901FRAMX\n012345678901", "FRAME header"},
      {"norate.y4m", "YUV4MPEG2 W2 H2 C444\nFRAME\n012345678901", "no frame rate"},
      {"badheader.y4m", "YUV4MPEG2 W2 H2 F1:1 C411\nFRAME\n012345678901", "chroma"},
      {"noend.y4m", "YUV4MPEG2 W2 H2 F1:1", "header line"},
      {"text.txt", "this is no video at all\n", "cannot read"},
      // A header alone, or a first frame cut short: nothing to allocate for.
      {"huge.y4m", "YUV4MPEG2 W26000 H26000 F25:1 C420jpeg\n", "more than the 0 left"},
      {"short.y4m", "YUV4MPEG2 W4 H4 F1:1 C444\nFRAME\n0123", "more than the 10 left"},
  };
  for (const Row& row : rows) {
    const std::string path = TempPath(row.name);
    WriteFile(path, row.bytes);
    HostOptions options;
    options.input = path;
    Clip clip;
    std::string error;
    EXPECT_FALSE(OpenClip(options, &clip, &error)) << row.name;
    EXPECT_NE(std::string::npos, error.find(row.errorPart)) << row.name << ": " << error;
  }
  // The missing file has a case of its own because the loop above writes each file before opening
  // it.
  HostOptions options;
  options.input = TempPath("does-not-exist.y4m");
  Clip clip;
  std::string error;
  EXPECT_FALSE(OpenClip(options, &clip, &error));
  EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
}

}  // namespace
