// Compares decoded frames with their source, both raw bgr24 files of the
// same size: luma PSNR over the clip and the worst 8x8 block, the block's
// mean absolute luma error. Luma is BT.601 from the full-range pixels; with
// "gray" both files hold luma planes already (the codec's own Y against the
// source's Y, no colour conversion on either side).
//
//   tr8k_lavc_compare SOURCE DECODED WIDTH HEIGHT [gray]
// prints: frames N psnr_y DB worst_block E mean_frame_worst_block E
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static void Luma(const std::vector<unsigned char>& bgr, std::vector<double>* luma) {
  luma->resize(bgr.size() / 3);
  for (size_t i = 0; i < luma->size(); ++i)
    (*luma)[i] = 0.114 * bgr[3 * i] + 0.587 * bgr[3 * i + 1] + 0.299 * bgr[3 * i + 2];
}

int main(int argc, char** argv) {
  const bool gray = argc == 6 && std::string(argv[5]) == "gray";
  if (argc != 5 && !gray) {
    std::fprintf(stderr, "usage: %s SOURCE DECODED WIDTH HEIGHT [gray]\n", argv[0]);
    return 2;
  }
  FILE* source = std::fopen(argv[1], "rb");
  FILE* decoded = std::fopen(argv[2], "rb");
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  if (!source || !decoded || width <= 0 || height <= 0) {
    std::fprintf(stderr, "cannot open the inputs\n");
    return 2;
  }
  size_t frameBytes = (size_t)width * height * (gray ? 1 : 3);
  std::vector<unsigned char> a(frameBytes), b(frameBytes);
  std::vector<double> ya, yb;
  double squared = 0, worst = 0, sumFrameWorst = 0;
  long frames = 0;
  while (std::fread(a.data(), 1, frameBytes, source) == frameBytes &&
         std::fread(b.data(), 1, frameBytes, decoded) == frameBytes) {
    if (gray) {
      ya.assign(a.begin(), a.end());
      yb.assign(b.begin(), b.end());
    } else {
      Luma(a, &ya);
      Luma(b, &yb);
    }
    double frameWorst = 0;
    for (size_t i = 0; i < ya.size(); ++i) squared += (ya[i] - yb[i]) * (ya[i] - yb[i]);
    for (int by = 0; by + 8 <= height; by += 8)
      for (int bx = 0; bx + 8 <= width; bx += 8) {
        double error = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) error += std::fabs(ya[(size_t)y * width + x] - yb[(size_t)y * width + x]);
        frameWorst = std::max(frameWorst, error / 64);
      }
    worst = std::max(worst, frameWorst);
    sumFrameWorst += frameWorst;
    ++frames;
  }
  if (frames == 0) {
    std::fprintf(stderr, "no complete frame in both inputs\n");
    return 1;
  }
  double mse = squared / ((double)frames * width * height);
  double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
  std::printf("frames %ld psnr_y %.2f worst_block %.2f mean_frame_worst_block %.2f\n", frames, psnr, worst,
              sumFrameWorst / frames);
  return 0;
}
