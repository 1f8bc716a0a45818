// The pictures the encoder is handed, laid out as its own pictures are, so
// that it takes each one by reference instead of copying it. libavcodec's
// MPEG-4 family encoders use an input picture in place only when its row
// strides equal those of the pictures they allocate themselves and its
// planes are aligned; any other picture is copied on every frame. The
// encoder keeps a reference to such a picture until the next frame, so a
// picture is written only when nothing else holds it, and held ones are
// replaced by a fresh one from a pool instead of allocated anew each frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

struct EncoderPictures {
  AVBufferPool* pool;
  int strides[3];      // luma, then the two chroma planes
  size_t offsets[3];   // of each plane in a pooled buffer
  int32_t width;       // the frames' own size
  int32_t height;
};

// Learns the open encoder's strides and makes the pool; 0 or a negative
// libav error code.
int PrepareEncoderPictures(EncoderPictures* pictures, AVCodecContext* encoder, int32_t width, int32_t height);

// Makes picture one the caller may write, with room for the padded size the
// converter writes (dib_picture.h): the same one when no one else holds
// it, a pooled one otherwise. 0 or a negative libav error code.
int WritableEncoderPicture(EncoderPictures* pictures, AVFrame* picture);

// The pool goes once every picture taken from it is released.
void ReleaseEncoderPictures(EncoderPictures* pictures);
