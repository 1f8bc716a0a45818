// What the colour conversions alone cost a clip: each frame as the host hands
// it to the plug-in (24-bit RGB) and as the libavcodec driver then hands it to
// the encoder (4:2:0 BT.601 limited range), its luma against the luma of the
// source's own planes in that convention (computed exactly). Prints one line:
//   frames N source MATRIX RANGE psnr_y DB worst_abs LEVELS rgb_psnr_y DB
// where rgb_psnr_y is the RGB frame's unrounded luma against the same
// reference: what the host's conversion alone kept.
//
//   tr8k_colour_round_trip CLIP [--frames N] [--input-matrix bt601|bt709|bt2020]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "codecs/lavc/dib_picture.h"
#include "host/clip.h"
#include "host/pixels.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP [--frames N] [--input-matrix bt601|bt709|bt2020]\n", argv[0]);
    return 2;
  }
  HostOptions options;
  options.input = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--frames") options.frameLimit = {true, std::atoi(value.c_str())};
    if (name == "--input-matrix") options.inputMatrix = value == "bt709" ? 1 : value == "bt2020" ? 2 : 0;
  }
  Clip clip;
  std::string error;
  if (!OpenClip(options, &clip, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  AVFrame* picture = av_frame_alloc();
  if (picture == nullptr || AllocatePicture(picture, clip.width, clip.height) < 0) return 1;
  DibConverter converter{};
  std::vector<double> reference(clip.width);
  double squared = 0, worst = 0, rgbSquared = 0;
  uint64_t samples = 0;
  for (int32_t i = 0; i < clip.frameCount; ++i) {
    const uint8_t* dib = ReadClipFrame(&clip, i, &error);
    if (dib == nullptr || !clip.havePlanes) {
      std::fprintf(stderr, "%s\n", dib == nullptr ? error.c_str() : "the clip has no Y'CbCr planes to compare with");
      return 3;
    }
    if (ConvertDibToPicture(&converter, dib, clip.width, clip.height, picture) < 0) return 1;
    for (int32_t y = 0; y < clip.height; ++y) {
      Bt601LimitedLumaRow(clip.planes, y, reference.data());
      const uint8_t* coded = picture->data[0] + (ptrdiff_t)y * picture->linesize[0];
      const uint8_t* rgb = dib + (size_t)(clip.height - 1 - y) * ((3 * clip.width + 3) & ~3);
      for (int32_t x = 0; x < clip.width; ++x) {
        // The RGB frame's own luma, unrounded: what the host's conversion kept.
        const double rgbLuma = 16 + (65.481 * rgb[3 * x + 2] + 128.553 * rgb[3 * x + 1] + 24.966 * rgb[3 * x]) / 255;
        rgbSquared += (rgbLuma - reference[x]) * (rgbLuma - reference[x]);
        const double difference = coded[x] - reference[x];
        squared += difference * difference;
        worst = std::fmax(worst, std::fabs(difference));
      }
    }
    samples += (uint64_t)clip.width * clip.height;
  }
  auto psnr = [&](double sum) { return sum > 0 ? 10 * std::log10(255.0 * 255.0 * (double)samples / sum) : 99; };
  std::printf("frames %d source %s %s psnr_y %.2f worst_abs %.1f rgb_psnr_y %.2f\n", clip.frameCount,
              YuvMatrixName(clip.planes.matrix), YuvRangeName(clip.planes.range), psnr(squared), worst,
              psnr(rgbSquared));
  ReleaseDibConverter(&converter);
  av_frame_free(&picture);
  CloseClip(&clip);
  return 0;
}
