/*
 * Supplies the lavc tests with repeatable clips, sessions with the installed driver and ways to
 * judge the result. MakeClip paints bottom-up 24-bit pictures; Compression and Decompression pass
 * them through the system's codec manager, and IndependentDecoder decodes the same bytes with
 * libavcodec directly, past the driver. The constructor of Compression also begins the job, while
 * Decompression leaves Begin to its user. Each session owns its handle and keeps the two format
 * headers, whose biSizeImage is set anew for each call. The error functions at the end compare
 * pictures in the same DIB layout.
 */
#include "tests/lavc/lavc_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs/lavc/dib_out_rows.h"
#include "codecs/lavc/lavc_driver.h"
#include "encode/dib_layout.h"

const char* ClipName(ClipKind kind) {
  switch (kind) {
    case MovingGradient:
      return "moving gradient";
    case Noise:
      return "noise";
    case Pan:
      return "pan";
    case SceneCuts:
      return "scene cuts";
    case Scroll:
      return "scroll";
    case Zoom:
      return "zoom";
  }
  return "?";
}

// A textured landscape wider than the picture, so a pan has detail to move.
static unsigned char Landscape(int x, int y, int channel) {
  // The waves span 28 to 228 and the 24-pixel checks add 25, so the peak is 253 and nothing is
  // flattened by the clamp. The channel shifts the phase, which gives the picture colour.
  double v = 128 + 60 * std::sin(x * 0.07 + channel) * std::cos(y * 0.05) + 40 * std::sin((x + 2 * y) * 0.021);
  if (((x / 24) + (y / 24)) % 2 == 0) v += 25;
  return (unsigned char)std::max(0.0, std::min(255.0, v));
}

// A cell of a fixed random pattern, two-valued like an automaton's.
static unsigned char Cell(int x, int y) {
  // The value depends on the position alone, so a cell looks the same in whichever frame it
  // appears and scrolling is pure motion. The unsigned arithmetic wraps by design.
  uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 1) ? 200 : 40;
}

Clip MakeClip(ClipKind kind, int32_t width, int32_t height, int frameCount) {
  Clip clip{width, height, {}};
  uint32_t rowBytes = DibRowBytes(width);
  // The fixed seed gives equal clips on each call, while one generator running through all frames
  // makes each noise frame new.
  std::mt19937 random(1234);
  for (int f = 0; f < frameCount; ++f) {
    // Row padding is poisoned: the codec must never read it as pixels.
    std::vector<unsigned char> dib(DibImageBytes(width, height), 0xcc);
    for (int32_t row = 0; row < height; ++row) {
      // Stored row 0 is the bottom of the picture: with height 120 it shows y = 119.
      int y = height - 1 - row;  // bottom row first
      unsigned char* p = &dib[(size_t)row * rowBytes];
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          unsigned char v = 0;
          switch (kind) {
            case MovingGradient:
              v = (unsigned char)(128 + 90 * std::sin(0.02 * (x * 2 + y) + f * 0.15 + c));
              break;
            case Noise:
              v = (unsigned char)(random() & 255);
              break;
            case Pan:
              // The view moves 3 pixels right and 1 down per frame.
              v = Landscape(x + f * 3, y + f, c);
              break;
            case SceneCuts:
              // f / 8 is the scene number. From frame 7 to 8 it goes from 0 to 1: the texture is
              // sampled at twice the step, 37 lines further down and with its channels rotated, so
              // little of the old picture helps to predict the new one.
              v = Landscape(x * (1 + f / 8) + f, y + 37 * (f / 8), (c + f / 8) % 3);
              break;
            case Scroll:
              // Cells are 2x2 pixels and move by one cell, so the picture rises 2 pixels per
              // frame. The channel isn't used, which makes it grey.
              v = Cell(x / 2, y / 2 + f);
              break;
            case Zoom: {
              // Zooms in around the centre: at frame 10 the scale is 1 / 1.2, so a pixel 60 from
              // the centre shows the point 50 from it.
              double scale = 1.0 / (1.0 + 0.02 * f);
              v = Landscape((int)(width / 2 + (x - width / 2) * scale), (int)(height / 2 + (y - height / 2) * scale), c);
              break;
            }
          }
          p[x * 3 + c] = v;
        }
      }
    }
    clip.frames.push_back(std::move(dib));
  }
  return clip;
}

// Reads exactly four characters, so the text must have at least that many.
DWORD FourCC(const char* text) { return mmioFOURCC(text[0], text[1], text[2], text[3]); }

BITMAPINFOHEADER StreamFormat(DWORD fourCC, int32_t width, int32_t height) {
  BITMAPINFOHEADER format = DibFormat(width, height);
  format.biCompression = fourCC;
  return format;
}

// Tests in one process share the installation, and whichever needs it first performs it.
void InstallDriverOnce() {
  static std::once_flag once;
  std::call_once(once, [] { InstallLavcCodec(); });
}

// The handle may be null if the open is refused; a test should look at it before going on.
Decompression::Decompression(const char* fourCC, int32_t width, int32_t height) {
  InstallDriverOnce();
  stream = StreamFormat(FourCC(fourCC), width, height);
  picture = DibFormat(width, height);
  codec = ICOpen(ICTYPE_VIDEO, FourCC(fourCC), ICMODE_DECOMPRESS);
}

Decompression::~Decompression() {
  if (!codec) return;
  ICSendMessage(codec, ICM_DECOMPRESS_END, 0, 0);
  ICClose(codec);
}

LRESULT Decompression::Begin() {
  return ICSendMessage(codec, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&stream, (DWORD_PTR)&picture);
}

LRESULT Decompression::Decompress(const void* data, DWORD bytes, bool key, std::vector<unsigned char>* out) {
  // Filled with a pattern so that pixels the driver doesn't write stand out, and sized for the
  // whole picture before the call.
  out->assign(picture.biSizeImage, 0x55);
  // This is how the driver learns the packet's length, as ICDecompress has no argument for it.
  stream.biSizeImage = bytes;
  return (LONG)ICDecompress(codec, key ? 0 : ICDECOMPRESS_NOTKEYFRAME, &stream, (void*)data, &picture, out->data());
}

Compression::Compression(const char* fourCC, int32_t width, int32_t height) {
  InstallDriverOnce();
  input = DibFormat(width, height);
  output = StreamFormat(FourCC(fourCC), width, height);
  codec = ICOpen(ICTYPE_VIDEO, FourCC(fourCC), ICMODE_COMPRESS);
  if (codec) {
    // EXPECT and not ASSERT, because a constructor can't use the return that ASSERT contains.
    EXPECT_EQ(ICSendMessage(codec, ICM_COMPRESS_BEGIN, (DWORD_PTR)&input, (DWORD_PTR)&output), ICERR_OK);
    buffer.assign(DibImageBytes(width, height), 0x55);
  }
}

Compression::~Compression() {
  if (codec) {
    ICSendMessage(codec, ICM_COMPRESS_END, 0, 0);
    ICClose(codec);
  }
}

Encoded Compression::Compress(const std::vector<unsigned char>& frame, bool keyCall, DWORD requested) {
  DWORD flags = 0;
  // The previous call left its compressed length here, so the field is set back to the full size
  // before each frame.
  output.biSizeImage = input.biSizeImage;
  Encoded result{};
  result.result = (LONG)ICCompress(codec, keyCall ? ICCOMPRESS_KEYFRAME : 0, &output, buffer.data(), &input,
                                      (void*)frame.data(), nullptr, &flags, 0, requested, 10000, &input, nullptr);
  result.key = (flags & AVIIF_KEYFRAME) != 0;
  // A length beyond the buffer fails the test, and the min below keeps the copy inside the buffer
  // even then.
  EXPECT_LE(output.biSizeImage, buffer.size());
  result.bytes.assign(buffer.begin(), buffer.begin() + std::min<size_t>(output.biSizeImage, buffer.size()));
  return result;
}

IndependentDecoder::IndependentDecoder(const char* fourCC, int32_t w, int32_t h) : width(w), height(h) {
  // Case matters here, and MP43, DIV3 and DIV4 all end in the last branch, as would any other
  // text.
  AVCodecID id = std::string(fourCC) == "MP42"   ? AV_CODEC_ID_MSMPEG4V2
                 : std::string(fourCC) == "MPG4" ? AV_CODEC_ID_MSMPEG4V1
                                                 : AV_CODEC_ID_MSMPEG4V3;
  const AVCodec* found = avcodec_find_decoder(id);
  context = avcodec_alloc_context3(found);
  // These streams don't carry their picture size, so it must be set before the decoder is opened.
  context->width = w;
  context->height = h;
  // With one thread a packet yields its picture at once; frame threads would hold pictures back
  // and break Decode's one-in, one-out use.
  context->thread_count = 1;
  EXPECT_EQ(avcodec_open2(context, found, nullptr), 0);
  picture = av_frame_alloc();
}

IndependentDecoder::~IndependentDecoder() {
  av_frame_free(&picture);
  avcodec_free_context(&context);
}

int IndependentDecoder::Decode(const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> padded(bytes);
  // libavcodec may read beyond the end of a packet and asks for zeroed padding there. The packet's
  // size still counts only the real bytes.
  padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* packet = av_packet_alloc();
  packet->data = padded.data();
  packet->size = (int)bytes.size();
  int sent = avcodec_send_packet(context, packet);
  av_packet_free(&packet);
  // Drops the last picture even when sending failed, so a stale one can't be taken for this
  // packet's result.
  av_frame_unref(picture);
  return sent >= 0 && avcodec_receive_frame(context, picture) >= 0;
}

bool IndependentDecoder::PictureIsIntra() const { return picture->pict_type == AV_PICTURE_TYPE_I; }

// Needs a successful Decode before it, since it converts the picture held from that call.
std::vector<unsigned char> IndependentDecoder::PictureAsDib() const {
  std::vector<unsigned char> dib(DibImageBytes(width, height), 0);
  PictureToDib(picture->data, picture->linesize, width, height, dib.data());
  return dib;
}

double PsnrOfDibs(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                  int32_t height) {
  uint32_t rowBytes = DibRowBytes(width);
  double sum = 0;
  for (int32_t row = 0; row < height; ++row)
    for (int32_t i = 0; i < width * 3; ++i) {
      double d = (double)a[row * rowBytes + i] - b[row * rowBytes + i];
      sum += d * d;
    }
  double mse = sum / ((double)width * height * 3);
  // Identical pictures would divide by zero, so they get 99. A difference of 16 in each byte gives
  // a mean square of 256 and about 24 dB.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean absolute difference over one pixel column, in levels per byte, which shows an error at a
// picture edge that a PSNR of the whole would dilute.
double ColumnError(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                   int32_t height, int32_t x) {
  uint32_t rowBytes = DibRowBytes(width);
  double sum = 0;
  for (int32_t row = 0; row < height; ++row)
    for (int c = 0; c < 3; ++c) sum += std::abs((int)a[row * rowBytes + x * 3 + c] - b[row * rowBytes + x * 3 + c]);
  return sum / (height * 3.0);
}

double RowError(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                int32_t height, int32_t yFromTop) {
  uint32_t rowBytes = DibRowBytes(width);
  // Turns a row counted from the top into its stored place: with height 48, row 0 is stored row
  // 47. yFromTop must lie in 0..height - 1, as nothing checks it here.
  size_t start = (size_t)(height - 1 - yFromTop) * rowBytes;
  double sum = 0;
  for (int32_t i = 0; i < width * 3; ++i) sum += std::abs((int)a[start + i] - b[start + i]);
  return sum / (width * 3.0);
}
