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
#include "platform/platform.h"

FrameError CompareLuma(const uint8_t* source, const uint8_t* decoded, int32_t width, int32_t height) {
  FrameError error;
  const uint32_t rowBytes = DibRowBytes(width);
  for (int32_t by = 0; by < height; by += 8) {
    for (int32_t bx = 0; bx < width; bx += 8) {
      uint32_t blockSum = 0, blockCount = 0;
      for (int32_t y = by; y < by + 8 && y < height; ++y) {
        const uint8_t* s = source + (size_t)y * rowBytes;
        const uint8_t* d = decoded + (size_t)y * rowBytes;
        for (int32_t x = bx; x < bx + 8 && x < width; ++x) {
          const int difference = LumaOfBgr(s + 3 * x) - LumaOfBgr(d + 3 * x);
          error.squaredError += (double)(difference * difference);
          blockSum += (uint32_t)(difference < 0 ? -difference : difference);
          ++blockCount;
        }
      }
      error.worstBlock = std::max(error.worstBlock, (double)blockSum / blockCount);
      error.samples += blockCount;
    }
  }
  return error;
}

double PsnrOf(double squaredError, uint64_t samples) {
  if (samples == 0 || squaredError <= 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * (double)samples / squaredError);
}

namespace {

// A FourCC is any four bytes; in the picture's text it must not open a tag.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string RenderJobSvg(const AviContents& contents, const std::vector<double>* worstBlocks) {
  const double width = 1000, height = 360, left = 60, right = 60, top = 30, bottom = 40;
  const double plotWidth = width - left - right, plotHeight = height - top - bottom;
  const size_t count = contents.samples.size();
  uint32_t largest = 1;
  for (const AviSample& sample : contents.samples) largest = std::max(largest, sample.size);
  double worstTop = 1;
  if (worstBlocks != nullptr)
    for (double value : *worstBlocks) worstTop = std::max(worstTop, value);
  const double step = count > 0 ? plotWidth / (double)count : plotWidth;
  std::string svg;
  char text[512];
  std::snprintf(text, sizeof text,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
                "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
                "<text x=\"%.0f\" y=\"18\" font-family=\"sans-serif\" font-size=\"13\">%s %dx%d: %zu frames, "
                "frame size in bytes (grey delta, red key)%s</text>\n",
                width, height, width, height, left, XmlText(FourCCText(contents.handler)).c_str(), contents.width,
                contents.height, count, worstBlocks != nullptr ? ", worst 8x8 block luma error (blue)" : "");
  svg += text;
  std::snprintf(text, sizeof text,
                "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>\n"
                "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"end\">%u</text>\n"
                "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"end\">0</text>\n",
                left, top + plotHeight, left + plotWidth, top + plotHeight, left - 4, top + 10, largest, left - 4,
                top + plotHeight);
  svg += text;
  for (size_t i = 0; i < count; ++i) {
    const AviSample& sample = contents.samples[i];
    const double barHeight = plotHeight * sample.size / largest;
    std::snprintf(text, sizeof text,
                  "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"><title>frame %zu: %u "
                  "bytes%s</title></rect>\n",
                  left + step * i, top + plotHeight - barHeight, std::max(step * 0.9, 0.5), barHeight,
                  sample.key ? "#d62728" : "#999999", i, sample.size, sample.key ? ", key" : "");
    svg += text;
  }
  if (worstBlocks != nullptr && !worstBlocks->empty()) {
    svg += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" points=\"";
    for (size_t i = 0; i < worstBlocks->size(); ++i) {
      std::snprintf(text, sizeof text, "%.2f,%.2f ", left + step * (i + 0.5),
                    top + plotHeight - plotHeight * (*worstBlocks)[i] / worstTop);
      svg += text;
    }
    svg += "\"/>\n";
    std::snprintf(text, sizeof text,
                  "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#1f77b4\">%.1f</text>\n",
                  left + plotWidth + 4, top + 10, worstTop);
    svg += text;
  }
  std::snprintf(text, sizeof text,
                "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"11\">frame</text>\n</svg>\n",
                left + plotWidth / 2, height - 10);
  svg += text;
  return svg;
}

namespace {

std::string DefaultSvgPath(const std::string& avi) {
  const size_t dot = avi.find_last_of('.');
  const size_t slash = avi.find_last_of("/\\");
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? avi.substr(0, dot) : avi;
  return stem + ".svg";
}

struct Decoder {
  HIC codec = nullptr;
  BITMAPINFOHEADER input{}, output{};
  std::vector<uint8_t> data;
};

bool OpenDecoder(const AviContents& contents, Decoder* decoder) {
  if (contents.format.size() < sizeof(BITMAPINFOHEADER) || contents.width <= 0 || contents.height <= 0) return false;
  std::memcpy(&decoder->input, contents.format.data(), sizeof(BITMAPINFOHEADER));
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
  if (decoder->codec == nullptr) return;
  ICSendMessage(decoder->codec, ICM_DECOMPRESS_END, 0, 0);
  ICClose(decoder->codec);
  decoder->codec = nullptr;
}

bool ReadSample(FILE* file, const AviSample& sample, std::vector<uint8_t>* data) {
  data->resize(sample.size);
  return SeekFile(file, sample.offset) && std::fread(data->data(), 1, sample.size, file) == sample.size;
}

}  // namespace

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
    HostOptions sourceOptions = options;
    sourceOptions.input = options.reportSource;
    sourceOptions.sample = options.reportSource == "sample:";
    if (sourceOptions.sample) sourceOptions.input.clear();
    Clip clip;
    if (!OpenClip(sourceOptions, &clip, &error)) {
      std::fprintf(stderr, "tr8k: %s\n", error.c_str());
      return ExitInput;
    }
    if (clip.width != contents.width || clip.height != contents.height) {
      std::fprintf(stderr, "tr8k: the source is %dx%d but the AVI %dx%d\n", clip.width, clip.height,
                   contents.width, contents.height);
      CloseClip(&clip);
      return ExitInput;
    }
    PrepareCodecs(options);
    Decoder decoder;
    FILE* file = std::fopen(avi.c_str(), "rb");
    if (file == nullptr || !OpenDecoder(contents, &decoder)) {
      std::fprintf(stderr, "tr8k: no decoder for %s is installed\n", FourCCText(contents.compression).c_str());
      if (file != nullptr) std::fclose(file);
      CloseClip(&clip);
      return ExitJobFailed;
    }
    std::vector<uint8_t> picture(DibImageBytes(contents.width, contents.height), 0);
    double squared = 0, worst = 0;
    uint64_t samples = 0;
    int code = ExitOk;
    const size_t compared = std::min(frames, (size_t)clip.frameCount);
    for (size_t i = 0; i < compared; ++i) {
      const AviSample& sample = contents.samples[i];
      // An empty sample repeats the picture before it.
      if (sample.size > 0) {
        if (!ReadSample(file, sample, &decoder.data)) {
          std::fprintf(stderr, "tr8k: cannot read sample %zu of %s\n", i, avi.c_str());
          code = ExitInput;
          break;
        }
        decoder.input.biSizeImage = sample.size;
        ICDecompress(decoder.codec, sample.key ? 0 : ICDECOMPRESS_NOTKEYFRAME, &decoder.input, decoder.data.data(),
                     &decoder.output, picture.data());
      }
      const uint8_t* source = ReadClipFrame(&clip, (int32_t)i, &error);
      if (source == nullptr) {
        std::fprintf(stderr, "tr8k: %s\n", error.c_str());
        code = ExitInput;
        break;
      }
      const FrameError frameError = CompareLuma(source, picture.data(), contents.width, contents.height);
      squared += frameError.squaredError;
      samples += frameError.samples;
      worst = std::max(worst, frameError.worstBlock);
      worstBlocks.push_back(frameError.worstBlock);
    }
    CloseDecoder(&decoder);
    std::fclose(file);
    CloseClip(&clip);
    if (code != ExitOk) return code;
    if (compared < frames) std::printf("compared      the first %zu frames (the source has no more)\n", compared);
    std::printf("PSNR (luma)   %.2f dB\n", PsnrOf(squared, samples));
    std::printf("worst block   %.2f (mean absolute luma difference of the worst 8x8 block)\n", worst);
  }

  const std::string svgPath = options.reportSvg.empty() ? DefaultSvgPath(avi) : options.reportSvg;
  const std::string picture = RenderJobSvg(contents, options.reportSource.empty() ? nullptr : &worstBlocks);
  FILE* svg = std::fopen(svgPath.c_str(), "wb");
  bool written = svg != nullptr && std::fwrite(picture.data(), 1, picture.size(), svg) == picture.size();
  if (svg != nullptr && std::fclose(svg) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "tr8k: cannot write %s\n", svgPath.c_str());
    return ExitInput;
  }
  std::printf("picture       %s\n", svgPath.c_str());
  return ExitOk;
}

