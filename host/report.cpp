/*
 * Prints an AVI's figures and, when a source is named, decodes the AVI and measures how far its
 * luma strays from the source's. RunReport reads the contents, opens the source clip and hands
 * both to CompareAviWithClip, which decodes the samples in order and gathers one FrameError per
 * compared frame. RunReport then pools these into a single PSNR and keeps each frame's worst block
 * for the optional SVG picture. Source and decoded luma are held in the same DIB row order
 * throughout, so one index serves both. Failures travel back as exit codes, with the message in
 * the error string.
 */
#include "host/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "encode/dib_layout.h"
#include "host/clip.h"
#include "host/host_main.h"
#include "host/host_system.h"
#include "host/options.h"
#include "host/pixels.h"
#include "host/plugin_host.h"
#include "host/report_svg.h"
#include "host/stats.h"
#include "platform/platform.h"

namespace {

// Source luma per sample in DIB row order (bottom row first), against the
// decoded frame's BT.601 limited-range luma in 8x8 blocks.
FrameError CompareLumaValues(const double* source, const uint8_t* decoded, int32_t width, int32_t height) {
  FrameError error;
  // The decoded rows are stepped by their DIB stride, while the source values are packed with
  // exactly width per row.
  const uint32_t rowBytes = DibRowBytes(width);
  for (int32_t by = 0; by < height; by += 8) {
    for (int32_t bx = 0; bx < width; bx += 8) {
      double blockSum = 0;
      uint32_t blockCount = 0;
      // Blocks at the right and top edges are cut to the picture: a width of 20 gives blocks 8, 8
      // and 4 wide.
      for (int32_t y = by; y < by + 8 && y < height; ++y) {
        const double* s = source + (size_t)y * width;
        const uint8_t* d = decoded + (size_t)y * rowBytes;
        for (int32_t x = bx; x < bx + 8 && x < width; ++x) {
          const double difference = s[x] - LumaOfBgr(d + 3 * x);
          error.squaredError += difference * difference;
          // The block keeps absolute differences for its mean, while the squares above go into the
          // frame's total for the PSNR.
          blockSum += std::fabs(difference);
          ++blockCount;
        }
      }
      // Dividing by the samples really visited keeps a cut block comparable, so one of 4x8 is
      // averaged over 32 and not 64.
      error.worstBlock = std::max(error.worstBlock, blockSum / blockCount);
      error.samples += blockCount;
    }
  }
  return error;
}

// The luma a decoded frame is judged against: the source's own luma plane
// where the clip has one (in the codec's BT.601 limited-range terms), else
// the luma of the RGB frame the plug-in was handed.
void SourceLuma(const Clip& clip, const uint8_t* dib, std::vector<double>* luma) {
  luma->resize((size_t)clip.width * clip.height);
  for (int32_t row = 0; row < clip.height; ++row) {
    double* out = luma->data() + (size_t)(clip.height - 1 - row) * clip.width;
    if (clip.havePlanes) {
      Bt601LimitedLumaRow(clip.planes, row, out);
      continue;
    }
    const uint8_t* pixels = dib + (size_t)(clip.height - 1 - row) * DibRowBytes(clip.width);
    for (int32_t x = 0; x < clip.width; ++x) out[x] = LumaOfBgr(pixels + 3 * x);
  }
}

}  // namespace

// Both buffers must be 24-bit DIBs of the same size; the source goes through the same luma formula
// as the decoded frame.
FrameError CompareLuma(const uint8_t* source, const uint8_t* decoded, int32_t width, int32_t height) {
  std::vector<double> luma((size_t)width * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      luma[(size_t)y * width + x] = LumaOfBgr(source + (size_t)y * DibRowBytes(width) + 3 * x);
  return CompareLumaValues(luma.data(), decoded, width, height);
}

double PsnrOf(double squaredError, uint64_t samples) {
  // A perfect match would divide by zero, so it gets 99 dB, as does an empty comparison. A mean
  // squared error of 1 gives 48.13 dB.
  if (samples == 0 || squaredError <= 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * (double)samples / squaredError);
}

namespace {

// An open decompressor with its two formats. A null codec means not open, which CloseDecoder
// relies on; data holds the compressed bytes of the current sample and is reused from one to the
// next.
struct Decoder {
  HIC codec = nullptr;
  BITMAPINFOHEADER input{}, output{};
  std::vector<uint8_t> data;
};

bool OpenDecoder(const AviContents& contents, Decoder* decoder) {
  // A format block shorter than the header would make the copy below read past its end.
  if (contents.format.size() < sizeof(BITMAPINFOHEADER) || contents.width <= 0 || contents.height <= 0) return false;
  std::memcpy(&decoder->input, contents.format.data(), sizeof(BITMAPINFOHEADER));
  // Starting from the input header carries the picture's dimensions over; only the pixel format
  // and image size then differ.
  decoder->output = decoder->input;
  decoder->output.biCompression = BI_RGB;
  decoder->output.biBitCount = 24;
  decoder->output.biSizeImage = DibImageBytes(contents.width, contents.height);
  decoder->codec = ICOpen(ICTYPE_VIDEO, contents.compression, ICMODE_DECOMPRESS);
  if (decoder->codec == nullptr) return false;
  ICSendMessage(decoder->codec, ICM_DECOMPRESS_BEGIN, (DWORD_PTR)&decoder->input, (DWORD_PTR)&decoder->output);
  return true;
}

void CloseDecoder(Decoder* decoder) {
  // Does nothing for a decoder that never opened or was already closed.
  if (decoder->codec == nullptr) return;
  ICSendMessage(decoder->codec, ICM_DECOMPRESS_END, 0, 0);
  ICClose(decoder->codec);
  decoder->codec = nullptr;
}

bool ReadSample(FILE* file, const AviSample& sample, std::vector<uint8_t>* data) {
  data->resize(sample.size);
  // A short read counts as failure, so a truncated file does not pass stale bytes to the codec.
  return SeekFile(file, sample.offset) && std::fread(data->data(), 1, sample.size, file) == sample.size;
}

}  // namespace

// The caller must have made the codecs reachable and checked that clip and AVI have the same
// dimensions. After a failure, errors still holds the frames compared before it.
int CompareAviWithClip(const std::string& avi, const AviContents& contents, Clip* clip,
                       std::vector<FrameError>* errors, std::string* error) {
  errors->clear();
  Decoder decoder;
  FILE* file = std::fopen(avi.c_str(), "rb");
  // The file is tested first, so no codec is opened without one, and a failed OpenDecoder leaves
  // only the file to close.
  if (file == nullptr || !OpenDecoder(contents, &decoder)) {
    *error = "no decoder for " + FourCCText(contents.compression) + " is installed";
    if (file != nullptr) std::fclose(file);
    return ExitJobFailed;
  }
  // Kept across the loop because an empty sample leaves it untouched; the zero fill means an AVI
  // that starts with an empty sample is compared as black.
  std::vector<uint8_t> picture(DibImageBytes(contents.width, contents.height), 0);
  std::vector<double> sourceLuma;
  int code = ExitOk;
  // A negative frame count is raised to 0 first, since as a size_t it would become huge and lift
  // the limit.
  const size_t compared = std::min(contents.samples.size(), (size_t)std::max(clip->frameCount, 0));
  for (size_t i = 0; i < compared; ++i) {
    const AviSample& sample = contents.samples[i];
    // An empty sample repeats the picture before it.
    if (sample.size > 0) {
      if (!ReadSample(file, sample, &decoder.data)) {
        *error = "cannot read sample " + std::to_string(i) + " of " + avi;
        code = ExitInput;
        break;
      }
      // Compressed sizes vary, so the header is brought up to date before each call.
      decoder.input.biSizeImage = sample.size;
      // Samples that are not key frames build on the pictures before them, which is why decoding
      // runs in order from the first sample.
      ICDecompress(decoder.codec, sample.key ? 0 : ICDECOMPRESS_NOTKEYFRAME, &decoder.input, decoder.data.data(),
                   &decoder.output, picture.data());
    }
    const uint8_t* source = ReadClipFrame(clip, (int32_t)i, error);
    if (source == nullptr) {
      // Leaving by break and not by return lets the decoder and file be closed below.
      code = ExitInput;
      break;
    }
    SourceLuma(*clip, source, &sourceLuma);
    errors->push_back(CompareLumaValues(sourceLuma.data(), picture.data(), contents.width, contents.height));
  }
  CloseDecoder(&decoder);
  std::fclose(file);
  return code;
}

int RunReport(const HostOptions& options) {
  const std::string avi = options.input;
  AviContents contents;
  std::string error;
  if (!ReadAviContents(avi, &contents, &error)) {
    std::fprintf(stderr, "tr8k: %s\n", error.c_str());
    return ExitInput;
  }
  uint64_t bytes = 0;
  for (const AviSample& sample : contents.samples) bytes += sample.size;
  const size_t frames = contents.samples.size();
  // The frame rate is rate / scale: 300 frames at 30000/1001 last 10.01 seconds. A rate of 0 gives
  // 0 seconds, which leaves out the bitrate line.
  const double seconds = contents.rate > 0 ? (double)frames * contents.scale / contents.rate : 0;
  std::printf("file          %s\n", avi.c_str());
  std::printf("codec         %s, %dx%d, %u/%u fps\n", FourCCText(contents.handler).c_str(), contents.width,
              contents.height, contents.rate, contents.scale);
  std::printf("frames        %zu\n", frames);
  std::printf("key frames    %zu\n", CountKeyFrames(contents));
  std::printf("bytes         %llu\n", (unsigned long long)bytes);
  if (seconds > 0) std::printf("bitrate       %.1f kbit/s (1 kbit = 1024 bits)\n", (double)bytes * 8 / 1024 / seconds);

  std::vector<double> worstBlocks;
  if (!options.reportSource.empty()) {
    // The source is opened with the same options as the job, apart from the input and the sample
    // flag.
    HostOptions sourceOptions = options;
    sourceOptions.input = options.reportSource;
    sourceOptions.sample = options.reportSource == "sample:";
    if (sourceOptions.sample) sourceOptions.input.clear();
    Clip clip;
    if (!OpenClip(sourceOptions, &clip, &error)) {
      std::fprintf(stderr, "tr8k: %s\n", error.c_str());
      return ExitInput;
    }
    // The comparison walks both pictures with the AVI's dimensions, so a different clip size would
    // misplace rows or run past a buffer.
    if (clip.width != contents.width || clip.height != contents.height) {
      std::fprintf(stderr, "tr8k: the source is %dx%d but the AVI %dx%d\n", clip.width, clip.height,
                   contents.width, contents.height);
      CloseClip(&clip);
      return ExitInput;
    }
    // Has to come before the comparison, which opens the codec by its FourCC.
    PrepareCodecs(options);
    std::vector<FrameError> errors;
    const int code = CompareAviWithClip(avi, contents, &clip, &errors, &error);
    std::string against = "the BT.601 limited-range luma of the source's RGB frames";
    // This text is put together while the clip is still open, as it reads the planes' matrix and
    // range.
    if (clip.havePlanes) {
      against = "the source's own luma plane";
      if (clip.planes.matrix != YuvMatrix::Bt601 || clip.planes.range != YuvRange::Limited)
        against += std::string(" (") + YuvMatrixName(clip.planes.matrix) + " " + YuvRangeName(clip.planes.range) +
                   ", in the codec's BT.601 limited-range terms)";
    }
    CloseClip(&clip);
    if (code != ExitOk) {
      std::fprintf(stderr, "tr8k: %s\n", error.c_str());
      return code;
    }
    double squared = 0, worst = 0;
    uint64_t samples = 0;
    for (const FrameError& frameError : errors) {
      // Squared errors are summed before taking the logarithm: two equal-sized frames with mean
      // errors 1 and 3 report 45.12 dB, the value for 2, not the average of their own PSNRs.
      squared += frameError.squaredError;
      samples += frameError.samples;
      worst = std::max(worst, frameError.worstBlock);
      worstBlocks.push_back(frameError.worstBlock);
    }
    const size_t compared = errors.size();
    if (compared < frames) std::printf("compared      the first %zu frames (the source has no more)\n", compared);
    std::printf("PSNR (luma)   %.2f dB\n", PsnrOf(squared, samples));
    std::printf("compared to   %s\n", against.c_str());
    std::printf("worst block   %.2f (mean absolute luma difference of the worst 8x8 block)\n", worst);
  }

  if (options.svgPath.empty()) return ExitOk;
  // Null tells the picture that nothing was compared; otherwise the list can be shorter than the
  // AVI when the source ran out first.
  ReportPicture drawn = PictureOfAvi(contents, options.reportSource.empty() ? nullptr : &worstBlocks);
  // The AVI does not keep the request; --bitrate says what it was.
  if (options.bitrate.set) drawn.requestKbps = options.bitrate.value;
  const std::string picture = RenderReportSvg(drawn);
  // The figures are already printed by now, so a failed write changes only the exit code and adds
  // a message.
  if (!WriteTextFile(options.svgPath, picture, &error)) {
    std::fprintf(stderr, "tr8k: %s\n", error.c_str());
    return ExitInput;
  }
  std::printf("picture       %s\n", options.svgPath.c_str());
  return ExitOk;
}

