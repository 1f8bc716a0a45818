// What the driver adds to an encode: the same frames and quantisers through
// ICCompress and through libavcodec directly (swscale conversion included in
// both), at the two sizes of the job comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include "codecs/lavc/lavc_driver.h"
#include "encode/dib_layout.h"

namespace {

// Builds the whole clip before timing starts. Each frame shifts the pattern by 3 pixels across and
// 1 row, so delta frames have motion to code.
std::vector<std::vector<unsigned char>> PanFrames(int width, int height, int count) {
  std::vector<std::vector<unsigned char>> frames;
  uint32_t rowBytes = DibRowBytes(width);
  for (int f = 0; f < count; ++f) {
    std::vector<unsigned char> dib(DibImageBytes(width, height));
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          int sx = x + 3 * f, sy = height - row + f;
          // The amplitudes 60 and 40 around 128 keep v within 28 to 228, so the clamp below is
          // only a guard for changed constants.
          double v = 128 + 60 * std::sin(sx * 0.07 + c) * std::cos(sy * 0.05) + 40 * std::sin((sx + 2 * sy) * 0.021);
          dib[row * rowBytes + x * 3 + c] = (unsigned char)std::max(0.0, std::min(255.0, v));
        }
    frames.push_back(std::move(dib));
  }
  return frames;
}

// Serves as both clip length and key interval: the jump from the last frame back to the first then
// falls on a key frame, not on a costly delta.
const int FrameCount = 30;

BITMAPINFOHEADER Format(int width, int height, DWORD compression) {
  BITMAPINFOHEADER format = DibFormat(width, height);
  format.biCompression = compression;
  return format;
}

// sized: the job's requests (3000 kbit/s at 30 frames per second, a key call
// every 30 frames); otherwise no request and a compress value that gives the
// same constant quantiser, 4, as the bare encoder below.
void DriverCompress(benchmark::State& state, bool sized) {
  int width = (int)state.range(0), height = (int)state.range(1);
  auto frames = PanFrames(width, height, FrameCount);
  static bool installed = false;
  // The library calls this function several times, for calibration and for each size, while the
  // codec needs installing once per process.
  if (!installed) InstallLavcCodec(), installed = true;
  DWORD fourCC = mmioFOURCC('M', 'P', '4', '2');
  HIC codec = ICOpen(ICTYPE_VIDEO, fourCC, ICMODE_COMPRESS);
  BITMAPINFOHEADER input = Format(width, height, BI_RGB), output = Format(width, height, fourCC);
  // With no buffer, ICM_GETSTATE returns the size of the state; the second call fills it. Only the
  // four bytes at offset 16 are changed, so the other settings go back as the driver gave them.
  std::vector<unsigned char> block(ICSendMessage(codec, ICM_GETSTATE, 0, 0));
  ICSendMessage(codec, ICM_GETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)block.size());
  uint32_t compress = sized ? 0 : 20;
  std::memcpy(&block[16], &compress, 4);
  ICSendMessage(codec, ICM_SETSTATE, (DWORD_PTR)block.data(), (DWORD_PTR)block.size());
  ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output);
  std::vector<unsigned char> buffer(input.biSizeImage);
  // A key frame may take five times a delta's bytes, 5 * 12567 = 62835; without sizing both
  // requests are 0.
  DWORD deltaRequest = sized ? 12567 : 0, keyRequest = 5 * deltaRequest;
  int i = 0;
  for (auto _ : state) {
    bool key = i % FrameCount == 0;
    DWORD flags = 0;
    // The frame number stays 0 and the previous bits are null, so a delta frame can build only on
    // what the driver itself keeps between calls.
    ICCompress(codec, key ? ICCOMPRESS_KEYFRAME : 0, &output, buffer.data(), &input, frames[i % FrameCount].data(),
               nullptr, &flags, 0, key ? keyRequest : deltaRequest, 10000, &input, nullptr);
    benchmark::DoNotOptimize(buffer.data());
    ++i;
  }
  ICSendMessage(codec, ICM_COMPRESS_END, 0, 0);
  ICClose(codec);
  state.SetItemsProcessed(state.iterations());
}

// The same work without the driver: convert, encode at a fixed quantiser.
void BareLibavcodec(benchmark::State& state) {
  int width = (int)state.range(0), height = (int)state.range(1);
  auto frames = PanFrames(width, height, FrameCount);
  const AVCodec* found = avcodec_find_encoder(AV_CODEC_ID_MSMPEG4V2);
  AVCodecContext* context = avcodec_alloc_context3(found);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 30};
  context->gop_size = 600;
  // Without B-frames or extra threads the encoder has no reason to hold frames back, so the loop
  // can pair each send with one receive.
  context->max_b_frames = 0;
  context->thread_count = 1;
  // Makes the encoder take its quantiser from each picture's quality field instead of aiming at a
  // bitrate.
  context->flags |= AV_CODEC_FLAG_QSCALE;
  AVDictionary* options = nullptr;
  // A threshold this high keeps scene-change detection from adding key frames; with a group size
  // of 600, they come from the forced type every 30 frames.
  av_dict_set(&options, "sc_threshold", "1000000000", 0);
  avcodec_open2(context, found, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, which the caller still has
  // to free.
  av_dict_free(&options);
  SwsContext* sws =
      sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, 0, 0, 0);
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = width;
  picture->height = height;
  av_frame_get_buffer(picture, 0);
  AVPacket* packet = av_packet_alloc();
  int rowBytes = (int)DibRowBytes(width);
  int i = 0;
  for (auto _ : state) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own if so, before sws_scale overwrites it.
    av_frame_make_writable(picture);
    // The DIB is stored bottom row first, so reading starts at its last row and steps back.
    const uint8_t* rows[4] = {frames[i % FrameCount].data() + (size_t)rowBytes * (height - 1)};
    int strides[4] = {-rowBytes};
    sws_scale(sws, rows, strides, 0, height, picture->data, picture->linesize);
    picture->pict_type = i % FrameCount == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Quality is in lambda units, so quantiser 4 becomes 4 * 118 = 472.
    picture->quality = 4 * FF_QP2LAMBDA;
    picture->pts = i;
    avcodec_send_frame(context, picture);
    avcodec_receive_packet(context, packet);
    av_packet_unref(packet);
    ++i;
  }
  av_packet_free(&packet);
  av_frame_free(&picture);
  sws_freeContext(sws);
  avcodec_free_context(&context);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(DriverCompress, sized, true)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DriverCompress, constant_qp, false)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibavcodec)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
