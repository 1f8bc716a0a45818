#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/dib_picture.h"
#include "codecs/lavc/row_bands.h"
#include "encode/dib_layout.h"

namespace {

// Sizes where chunks meet at odd places: heights that are no whole number of
// chunks, an odd last row, fewer rows than a chunk, widths the encode
// direction pads and strides wider than the rows.
const struct {
  int32_t width, height;
} Sizes[] = {{1, 1}, {7, 3}, {16, 2}, {17, 9}, {33, 5}, {64, 14}, {175, 143}, {640, 480}, {719, 405}, {1280, 720}};

std::vector<uint8_t> RandomBytes(size_t count, std::mt19937* random) {
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = (uint8_t)(*random)();
  return bytes;
}

struct Picture {
  AVFrame* frame;
  Picture(int32_t width, int32_t height) : frame(av_frame_alloc()) {
    EXPECT_EQ(0, AllocatePicture(frame, width, height));
    // The same fill in every picture, so bytes written out of place show.
    for (int plane = 0; plane < 3; ++plane)
      std::memset(frame->buf[plane] ? frame->buf[plane]->data : frame->data[plane], 0x5A,
                  frame->buf[plane] ? frame->buf[plane]->size : 0);
  }
  ~Picture() { av_frame_free(&frame); }
  bool SameAs(const Picture& other) const {
    for (int plane = 0; plane < 3 && frame->buf[plane]; ++plane)
      if (frame->buf[plane]->size != other.frame->buf[plane]->size ||
          std::memcmp(frame->buf[plane]->data, other.frame->buf[plane]->data, frame->buf[plane]->size) != 0)
        return false;
    return true;
  }
};

// Both directions on 2, 3 and 4 threads give the bytes of one, on threads
// that really were started.
TEST(RowBands, BandedConversionsGiveTheBytesOfOneBand) {
  std::mt19937 random(24);
  for (const auto& size : Sizes) {
    const int32_t w = size.width, h = size.height;
    const std::vector<uint8_t> dib = RandomBytes(DibImageBytes(w, h), &random);
    Picture reference(w, h);
    DibConverter single{};
    single.bandsWanted = 1;
    ASSERT_EQ(0, ConvertDibToPicture(&single, dib.data(), w, h, reference.frame));
    ReleaseDibConverter(&single);

    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int strides[3] = {w + 13, cw + 7, cw + 3};
    const std::vector<uint8_t> planes[3] = {RandomBytes((size_t)strides[0] * h, &random),
                                            RandomBytes((size_t)strides[1] * ch, &random),
                                            RandomBytes((size_t)strides[2] * ch, &random)};
    const uint8_t* pointers[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    const uint32_t guard = 2 * DibRowBytes(w);
    std::vector<uint8_t> rows(DibImageBytes(w, h) + 2 * guard, 0xA5);
    PictureToDib(pointers, strides, w, h, &rows[guard]);

    for (int count = 2; count <= MostRowBands; ++count) {
      DibConverter banded{};
      banded.bandsWanted = count;
      Picture picture(w, h);
      ASSERT_EQ(0, ConvertDibToPicture(&banded, dib.data(), w, h, picture.frame));
      ASSERT_EQ(count, RowBandCount(banded.bands)) << w << "x" << h;
      EXPECT_TRUE(picture.SameAs(reference)) << "to the picture, " << w << "x" << h << " in " << count << " bands";
      ReleaseDibConverter(&banded);
      EXPECT_EQ(nullptr, banded.bands);

      RowBands* bands = StartRowBands(count);
      ASSERT_EQ(count, RowBandCount(bands));
      std::vector<uint8_t> bandedRows(rows.size(), 0xA5);
      // Twice: the threads are woken for each picture.
      for (int pass = 0; pass < 2; ++pass) PictureToDib(pointers, strides, w, h, &bandedRows[guard], nullptr, bands);
      StopRowBands(bands);
      EXPECT_TRUE(bandedRows == rows) << "to rows, " << w << "x" << h << " in " << count << " bands";
    }
  }
}

// Every row handed out once, in chunks that begin on a row pair, for row
// counts below, at and above a chunk's and on every thread count.
TEST(RowBands, EveryRowIsGivenOnce) {
  struct Seen {
    std::vector<std::atomic<int>> rows;
    std::atomic<int> oddStarts{0};
    explicit Seen(int32_t count) : rows(count) {}
  };
  const RowBandWork note = [](void* context, int32_t begin, int32_t end) {
    Seen* seen = static_cast<Seen*>(context);
    if (begin % 2) ++seen->oddStarts;
    for (int32_t y = begin; y < end; ++y) ++seen->rows[y];
  };
  for (int count = 1; count <= MostRowBands; ++count) {
    RowBands* bands = StartRowBands(count);
    for (int32_t rows : {1, 2, 15, 16, 17, 33, 480, 481, 719, 720}) {
      Seen seen(rows);
      RunRowBands(bands, rows, note, &seen);
      EXPECT_EQ(0, seen.oddStarts.load()) << rows << " rows on " << count;
      for (int32_t y = 0; y < rows; ++y) ASSERT_EQ(1, seen.rows[y].load()) << "row " << y << " of " << rows << " on " << count;
    }
    StopRowBands(bands);
  }
}

}  // namespace
