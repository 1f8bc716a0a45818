// Raw 4:2:0 frames, as ffmpeg writes them with -f rawvideo -pix_fmt yuv420p,
// into 24-bit bottom-up DIBs (rows padded to four bytes) one after another,
// through the driver's own conversion: what the codec's ICDecompress would
// hand back for pictures decoded to those planes. The Wine codec suite
// compares the DLL's pictures with ffmpeg's decode turned so, which leaves
// only the two decoders to differ.
//
//   tr8k_yuv_frames_to_dibs WIDTH HEIGHT IN.yuv OUT.bgr
//
// Prints "frames N" and exits 0; 1 on a short frame or an I/O error, 2 on
// bad arguments.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/lavc/dib_out_rows.h"
#include "encode/dib_layout.h"

int main(int argc, char** argv) {
  const int32_t width = argc == 5 ? std::atoi(argv[1]) : 0, height = argc == 5 ? std::atoi(argv[2]) : 0;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT IN.yuv OUT.bgr\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[3], "rb");
  std::FILE* out = std::fopen(argv[4], "wb");
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], in == nullptr ? argv[3] : argv[4]);
    return 1;
  }
  const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const size_t lumaBytes = (size_t)width * height, chromaBytes = (size_t)chromaWidth * chromaHeight;
  std::vector<uint8_t> frame(lumaBytes + 2 * chromaBytes), dib(DibImageBytes(width, height), 0);
  const uint8_t* planes[3] = {frame.data(), frame.data() + lumaBytes, frame.data() + lumaBytes + chromaBytes};
  const int strides[3] = {width, chromaWidth, chromaWidth};
  int frames = 0;
  for (;;) {
    const size_t got = std::fread(frame.data(), 1, frame.size(), in);
    if (got == 0) break;
    if (got != frame.size()) {
      std::fprintf(stderr, "%s: frame %d is %zu bytes short\n", argv[0], frames, frame.size() - got);
      return 1;
    }
    PictureToDib(planes, strides, width, height, dib.data());
    if (std::fwrite(dib.data(), 1, dib.size(), out) != dib.size()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
      return 1;
    }
    ++frames;
  }
  if (std::fclose(out) != 0 || std::ferror(in)) return 1;
  std::fclose(in);
  std::printf("frames %d\n", frames);
  return 0;
}
