// Decodes the video stream of an AVI through the system's AVIFile and codec
// manager, ICDecompress frame by frame into 24-bit DIBs, as a Windows player
// would, and writes the DIBs one after another (bottom-up rows, padded to
// four bytes) to a file.
//
//   vfw_decode.exe IN.avi OUT.bgr
//
// Prints "frames N WIDTHxHEIGHT FOURCC" and exits 0, or a line on stderr and 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

int Fail(const char* what, long code = 0) {
  std::fprintf(stderr, "vfw_decode: %s (%ld)\n", what, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: vfw_decode.exe IN.avi OUT.bgr");
  AVIFileInit();
  PAVIFILE file = nullptr;
  HRESULT result = AVIFileOpenA(&file, argv[1], OF_READ, nullptr);
  if (result != 0) return Fail("AVIFileOpen", result);
  PAVISTREAM stream = nullptr;
  result = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0);
  if (result != 0) return Fail("no video stream", result);

  LONG formatBytes = 0;
  AVIStreamReadFormat(stream, 0, nullptr, &formatBytes);
  if (formatBytes < LONG(sizeof(BITMAPINFOHEADER))) return Fail("format too small", formatBytes);
  std::vector<unsigned char> formatBlock(static_cast<size_t>(formatBytes));
  AVIStreamReadFormat(stream, 0, formatBlock.data(), &formatBytes);
  BITMAPINFOHEADER input;
  std::memcpy(&input, formatBlock.data(), sizeof input);

  HIC codec = ICOpen(ICTYPE_VIDEO, input.biCompression, ICMODE_DECOMPRESS);
  if (codec == nullptr) return Fail("no codec decompresses the stream's FourCC");
  BITMAPINFOHEADER output = {};
  output.biSize = sizeof output;
  output.biWidth = input.biWidth;
  output.biHeight = input.biHeight;
  output.biPlanes = 1;
  output.biBitCount = 24;
  output.biCompression = BI_RGB;
  const uint32_t rowBytes = (uint32_t(input.biWidth) * 3u + 3u) & ~3u;
  output.biSizeImage = rowBytes * uint32_t(input.biHeight);
  LRESULT status = ICDecompressBegin(codec, &input, &output);
  if (status != ICERR_OK) return Fail("ICDecompressBegin", long(status));

  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return Fail("cannot write the output file");
  std::vector<unsigned char> sample(output.biSizeImage + 65536), picture(output.biSizeImage);
  const LONG first = AVIStreamStart(stream), length = AVIStreamLength(stream);
  LONG frames = 0;
  for (LONG i = first; i < first + length; ++i) {
    LONG bytes = 0, samples = 0;
    result = AVIStreamRead(stream, i, 1, sample.data(), LONG(sample.size()), &bytes, &samples);
    if (result != 0) return Fail("AVIStreamRead", result);
    BITMAPINFOHEADER frameFormat = input;
    frameFormat.biSizeImage = DWORD(bytes);
    const DWORD flags = AVIStreamIsKeyFrame(stream, i) ? 0 : ICDECOMPRESS_NOTKEYFRAME;
    status = ICDecompress(codec, flags, &frameFormat, sample.data(), &output, picture.data());
    // A frame that draws nothing leaves the previous picture, as on screen.
    if (status != ICERR_OK && status != ICERR_DONTDRAW) return Fail("ICDecompress", long(status));
    if (std::fwrite(picture.data(), 1, picture.size(), out) != picture.size()) return Fail("short write");
    ++frames;
  }
  std::fclose(out);
  ICDecompressEnd(codec);
  ICClose(codec);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  AVIFileExit();
  const char* fourcc = reinterpret_cast<const char*>(&input.biCompression);
  std::printf("frames %ld %ldx%ld %.4s\n", long(frames), long(input.biWidth), long(input.biHeight), fourcc);
  return 0;
}
