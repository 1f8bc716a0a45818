#include "codecs/lavc/encoder_pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_picture.h"

// The encoder allocates its pictures with this many samples of edge on every
// side, so their strides are those of a picture this much larger.
static const int EncoderEdge = 16;
// Plane starts as aligned as the widest SIMD loads libavcodec makes.
static const size_t PlaneAlignment = 64;

static size_t Aligned(size_t bytes) { return (bytes + PlaneAlignment - 1) & ~(PlaneAlignment - 1); }

int PrepareEncoderPictures(EncoderPictures* pictures, AVCodecContext* encoder, int32_t width, int32_t height) {
  ReleaseEncoderPictures(pictures);
  // The strides the encoder's own allocation gives: asked of libavcodec
  // rather than worked out here, so that its alignment rules stay its own.
  AVFrame* probe = av_frame_alloc();
  if (!probe) return AVERROR(ENOMEM);
  probe->format = encoder->pix_fmt;
  probe->width = width + 2 * EncoderEdge;
  probe->height = height + 2 * EncoderEdge;
  int error = avcodec_default_get_buffer2(encoder, probe, 0);
  if (error >= 0)
    for (int plane = 0; plane < 3; ++plane) pictures->strides[plane] = probe->linesize[plane];
  av_frame_free(&probe);
  if (error < 0) return error;
  // Room for the padded size the DIB converter writes.
  const size_t rows = (size_t)PaddedHeight(height);
  pictures->offsets[0] = 0;
  pictures->offsets[1] = Aligned((size_t)pictures->strides[0] * rows);
  pictures->offsets[2] = pictures->offsets[1] + Aligned((size_t)pictures->strides[1] * rows / 2);
  const size_t bytes = pictures->offsets[2] + Aligned((size_t)pictures->strides[2] * rows / 2);
  // Zeroed once, when a buffer is first made: every byte a frame is coded
  // from is written by the converter before it is sent.
  pictures->pool = av_buffer_pool_init(bytes, av_buffer_allocz);
  if (!pictures->pool) return AVERROR(ENOMEM);
  pictures->width = width;
  pictures->height = height;
  return 0;
}

int WritableEncoderPicture(EncoderPictures* pictures, AVFrame* picture) {
  if (picture->buf[0] && av_frame_is_writable(picture)) return 0;
  av_frame_unref(picture);
  picture->buf[0] = av_buffer_pool_get(pictures->pool);
  if (!picture->buf[0]) return AVERROR(ENOMEM);
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = pictures->width;
  picture->height = pictures->height;
  for (int plane = 0; plane < 3; ++plane) {
    picture->data[plane] = picture->buf[0]->data + pictures->offsets[plane];
    picture->linesize[plane] = pictures->strides[plane];
  }
  return 0;
}

void ReleaseEncoderPictures(EncoderPictures* pictures) {
  av_buffer_pool_uninit(&pictures->pool);
  pictures->width = 0;
  pictures->height = 0;
}
