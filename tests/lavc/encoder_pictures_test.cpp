#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "codecs/lavc/encoder_pictures.h"

namespace {

AVCodecContext* OpenEncoder(int32_t width, int32_t height) {
  const AVCodec* found = avcodec_find_encoder(AV_CODEC_ID_MSMPEG4V2);
  AVCodecContext* context = avcodec_alloc_context3(found);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 30};
  context->gop_size = 600;
  context->max_b_frames = 0;
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_QSCALE;
  if (avcodec_open2(context, found, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

void Fill(AVFrame* picture, int frame) {
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane ? (picture->height + 1) / 2 : picture->height;
    const int columns = plane ? (picture->width + 1) / 2 : picture->width;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        picture->data[plane][(size_t)picture->linesize[plane] * y + x] = (uint8_t)(x * 3 + y * 5 + frame * 7 + plane * 50);
  }
}

// The encoder takes whole-macroblock pictures by reference (it holds the one
// just sent, so the next frame is written into another), and copies others
// (then the one picture is written again and again). Either way no picture
// the encoder still holds is written: its samples stay as they were sent.
TEST(EncoderPictures, HeldPicturesAreNeverWrittenAndWholeMacroblocksAreTakenByReference) {
  struct Case {
    int32_t width, height;
    bool byReference;
  } cases[] = {{176, 144, true}, {1280, 720, true}, {100, 50, false}, {640, 360, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    AVCodecContext* encoder = OpenEncoder(c.width, c.height);
    ASSERT_NE(nullptr, encoder);
    EncoderPictures pictures{};
    ASSERT_EQ(0, PrepareEncoderPictures(&pictures, encoder, c.width, c.height));
    AVFrame* picture = av_frame_alloc();
    AVFrame* sent = av_frame_alloc();  // what the encoder was given last, by reference
    AVPacket* packet = av_packet_alloc();
    for (int frame = 0; frame < 6; ++frame) {
      ASSERT_EQ(0, WritableEncoderPicture(&pictures, picture));
      Fill(picture, frame);
      // Whatever the encoder still holds must have kept its samples.
      if (sent->buf[0] && frame > 0) {
        AVFrame* expected = av_frame_alloc();
        expected->format = AV_PIX_FMT_YUV420P;
        expected->width = c.width;
        expected->height = c.height;
        ASSERT_EQ(0, av_frame_get_buffer(expected, 0));
        Fill(expected, frame - 1);
        for (int y = 0; y < c.height; ++y)
          ASSERT_EQ(0, std::memcmp(expected->data[0] + (size_t)expected->linesize[0] * y,
                                   sent->data[0] + (size_t)sent->linesize[0] * y, c.width))
              << "frame " << frame << " row " << y;
        av_frame_free(&expected);
      }
      picture->pts = frame;
      picture->quality = 4 * FF_QP2LAMBDA;
      ASSERT_EQ(0, avcodec_send_frame(encoder, picture));
      ASSERT_EQ(0, avcodec_receive_packet(encoder, packet));
      av_frame_unref(sent);
      ASSERT_EQ(0, av_frame_ref(sent, picture));
      // The first frame sets the encoder's strides, so it is always copied.
      if (frame > 0) {
        // Held by us twice (picture and sent) and, taken by reference, by the encoder.
        EXPECT_EQ(c.byReference, av_buffer_get_ref_count(picture->buf[0]) > 2) << "frame " << frame;
      }
    }
    av_packet_free(&packet);
    av_frame_free(&sent);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
    ReleaseEncoderPictures(&pictures);
  }
}

}  // namespace
