// The look before a job is cut reads only the rows its measures use: those
// rows come out as the whole frame has them, and what the look learns from
// them is what it learns from whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "encode/dib_layout.h"
#include "host/clip.h"
#include "host/options.h"
#include "host/sample_clip.h"
#include "host/segment_look.h"
#include "host/segments.h"
#include "tests/support/scratch_folder.h"

namespace {

uint32_t Noise(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed >> 24;
}

// A clip of noise in every sample, so that each pixel's colour depends on
// its own luma and chroma samples alone: a YUV4MPEG2 file (4:2:0 or 4:4:4)
// or raw bgr24 frames.
struct RowClip {
  const char* name;
  int32_t width, height;
  const char* chroma;  // nullptr for raw bgr24
};

HostOptions WriteNoiseClip(const RowClip& row, int frames) {
  HostOptions options;
  options.input = ScratchFolder() + row.name;
  std::ofstream out(options.input, std::ios::binary);
  size_t bytes = (size_t)row.width * row.height * 3;
  if (row.chroma != nullptr) {
    out << "YUV4MPEG2 W" << row.width << " H" << row.height << " F25:1 C" << row.chroma << "\n";
    const bool half = std::strcmp(row.chroma, "420jpeg") == 0;
    const size_t chroma = half ? (size_t)((row.width + 1) / 2) * ((row.height + 1) / 2) : (size_t)row.width * row.height;
    bytes = (size_t)row.width * row.height + 2 * chroma;
  } else {
    options.rawWidth = row.width;
    options.rawHeight = row.height;
    options.rateNumerator.set = options.rateDenominator.set = true;
    options.rateNumerator.value = 25;
    options.rateDenominator.value = 1;
  }
  uint32_t seed = (uint32_t)row.width * 7919u + (uint32_t)row.height;
  for (int frame = 0; frame < frames; frame++) {
    if (row.chroma != nullptr) out << "FRAME\n";
    std::string planes(bytes, '\0');
    for (char& sample : planes) sample = (char)Noise(&seed);
    out << planes;
  }
  return options;
}

// Rows asked for one frame after another, out of order, come out as the
// frames' own; a whole frame read between them comes out whole. In the wide
// clips some rows are far enough apart in the file to be read on their own,
// others close enough to be read with their neighbours.
TEST(LookRows, ListedRowsComeOutAsInTheWholeFrame) {
  const RowClip clips[] = {
      {"odd.y4m", 161, 99, "420jpeg"},
      {"full.y4m", 64, 50, "444"},
      {"raw.bgr", 75, 41, nullptr},
      {"wide.y4m", 320, 200, "420jpeg"},
      {"far.y4m", 2400, 40, "420jpeg"},
      {"far.bgr", 2000, 30, nullptr},
  };
  for (const RowClip& row : clips) {
    const HostOptions options = WriteNoiseClip(row, 4);
    Clip whole, rows;
    std::string error;
    ASSERT_TRUE(OpenClip(options, &whole, &error)) << row.name << ": " << error;
    ASSERT_TRUE(OpenClip(options, &rows, &error)) << row.name << ": " << error;
    const int32_t h = row.height;
    const std::vector<std::vector<int32_t>> sets = {
        WorkRows(row.width, h), GridRows(row.width, h), {0, 3, 4, 5, 10, h - 2, h - 1}, {1}, {h - 2}};
    const uint32_t rowBytes = DibRowBytes(row.width);
    int32_t frame = 3;
    for (const std::vector<int32_t>& set : sets) {
      frame = (frame + 2) % 4;
      const uint8_t* got = ReadClipRows(&rows, frame, set, &error);
      ASSERT_NE(nullptr, got) << row.name << ": " << error;
      const std::vector<uint8_t> kept(got, got + (size_t)rowBytes * h);
      const uint8_t* want = ReadClipFrame(&whole, frame, &error);
      ASSERT_NE(nullptr, want) << row.name << ": " << error;
      for (int32_t y : set)
        EXPECT_EQ(0, std::memcmp(want + (size_t)y * rowBytes, kept.data() + (size_t)y * rowBytes, rowBytes))
            << row.name << ", frame " << frame << ", DIB row " << y << " of " << set.size();
      const uint8_t* again = ReadClipFrame(&rows, frame, &error);
      ASSERT_NE(nullptr, again) << row.name << ": " << error;
      EXPECT_EQ(0, std::memcmp(want, again, (size_t)rowBytes * h)) << row.name << ", whole frame " << frame;
    }
    EXPECT_EQ(nullptr, ReadClipRows(&rows, 4, {0}, &error)) << row.name;
    CloseClip(&whole);
    CloseClip(&rows);
  }
}

// FrameDetail and MotionBlocks read nothing of a frame beyond WorkRows: a
// picture whose other rows are another picture's measures the same. The
// change measure reads the grid's rows of the same frames.
TEST(LookRows, WorkMeasuresReadOnlyTheirRows) {
  for (const auto& size : {std::pair<int32_t, int32_t>{1280, 720}, {640, 480}, {321, 199}, {40, 30}, {200, 129}}) {
    const int32_t width = size.first, height = size.second;
    const uint32_t rowBytes = DibRowBytes(width);
    uint32_t seed = 5;
    std::vector<uint8_t> picture((size_t)rowBytes * height), other(picture.size());
    for (uint8_t& byte : picture) byte = (uint8_t)(100 + Noise(&seed) % 24);
    for (uint8_t& byte : other) byte = (uint8_t)(100 + Noise(&seed) % 32);
    for (int32_t y : WorkRows(width, height))
      std::memcpy(other.data() + (size_t)y * rowBytes, picture.data() + (size_t)y * rowBytes, rowBytes);
    EXPECT_EQ(FrameDetail(picture.data(), width, height), FrameDetail(other.data(), width, height)) << width << "x" << height;
    EXPECT_EQ(MotionBlocks(picture.data(), width, height), MotionBlocks(other.data(), width, height))
        << width << "x" << height;
    const std::vector<int32_t> work = WorkRows(width, height);
    for (int32_t y : GridRows(width, height))
      EXPECT_TRUE(std::binary_search(work.begin(), work.end(), y)) << width << "x" << height << ", row " << y;
  }
}

// The built-in sample (a pan over a detailed pattern, a fade, a cut at
// frame 120) read whole, and its frames stored as raw bgr24 read by rows:
// the same work and change in every stretch, and the same cuts.
TEST(LookRows, TheLookLearnsFromRowsWhatItLearnsFromWholeFrames) {
  const int32_t first = 100, frames = 30;
  HostOptions raw;
  raw.input = ScratchFolder() + "sample.bgr";
  raw.rawWidth = SampleWidth;
  raw.rawHeight = SampleHeight;
  raw.rateNumerator.set = raw.rateDenominator.set = true;
  raw.rateNumerator.value = SampleRate;
  raw.rateDenominator.value = 1;
  {
    std::ofstream out(raw.input, std::ios::binary);
    const uint32_t rowBytes = DibRowBytes(SampleWidth);
    std::vector<uint8_t> dib((size_t)rowBytes * SampleHeight);
    for (int32_t frame = first; frame < first + frames; frame++) {
      RenderSampleFrame(frame, dib.data());
      for (int32_t y = SampleHeight - 1; y >= 0; y--)
        out.write(reinterpret_cast<const char*>(dib.data() + (size_t)y * rowBytes), 3 * SampleWidth);
    }
  }
  HostOptions sample;
  sample.sample = true;
  Clip whole, rows;
  std::string error;
  ASSERT_TRUE(OpenClip(sample, &whole, &error)) << error;
  ASSERT_TRUE(OpenClip(raw, &rows, &error)) << error;
  ASSERT_EQ(frames, rows.frameCount);
  std::vector<uint32_t> wholeCuts, rowCuts;
  ASSERT_TRUE(FindClipCuts(&whole, first + 5, first + 25, &wholeCuts, &error)) << error;
  ASSERT_TRUE(FindClipCuts(&rows, 5, 25, &rowCuts, &error)) << error;
  EXPECT_EQ(std::vector<uint32_t>{(uint32_t)SampleCutFrame}, wholeCuts);
  for (uint32_t& cut : rowCuts) cut += first;
  EXPECT_EQ(wholeCuts, rowCuts);
  // The sample's stretches from its start, against the raw file's: the
  // same frames once the raw file's stretches start where the sample's do.
  sample.frameLimit.set = true;
  sample.frameLimit.value = first + frames;
  CloseClip(&whole);
  ASSERT_TRUE(OpenClip(sample, &whole, &error)) << error;
  WorkProfile wholeWork, rowWork;
  ASSERT_TRUE(EstimateClipWork(sample, whole, 13, &wholeWork, &error)) << error;
  ASSERT_TRUE(EstimateClipWork(raw, rows, 3, &rowWork, &error)) << error;
  ASSERT_EQ(10, wholeWork.step);
  ASSERT_EQ(10, rowWork.step);
  ASSERT_EQ(13u, wholeWork.work.size());
  ASSERT_EQ(3u, rowWork.work.size());
  for (size_t i = 0; i < rowWork.work.size(); i++) {
    EXPECT_EQ(wholeWork.work[10 + i], rowWork.work[i]) << "stretch " << i;
    EXPECT_EQ(wholeWork.change[10 + i], rowWork.change[i]) << "stretch " << i;
    EXPECT_GT(rowWork.change[i], 0.5) << "stretch " << i << " changes";
  }
  CloseClip(&whole);
  CloseClip(&rows);
}

}  // namespace
