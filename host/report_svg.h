// The picture of a job: frame sizes over time, key frames coloured by why
// they were made, the requested rate as a line, and the worst 8x8 block's
// luma error per frame on a second scale. Plain SVG that a browser shows,
// with hover text on every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/avi_index.h"
#include "host/key_causes.h"

struct PictureFrame {
  uint32_t size = 0;
  bool key = false;
  KeyCause cause = KeyCause::None;
  double worstBlock = -1;  // negative: not measured
};

struct ReportPicture {
  std::string codec;  // FourCC text
  int32_t width = 0, height = 0;
  uint32_t rate = 0, scale = 0;
  double requestKbps = 0;  // 0: not known
  std::vector<PictureFrame> frames;
};

constexpr int ReportSvgWidth = 1000, ReportSvgHeight = 440;

// The frames of an AVI as read back: sizes and key flags, causes unknown,
// with worstBlocks (one per sample, maybe fewer) where given.
ReportPicture PictureOfAvi(const AviContents& contents, const std::vector<double>* worstBlocks);

std::string RenderReportSvg(const ReportPicture& picture);

// The colour a frame's bar is drawn in, as "#rrggbb".
const char* CauseColour(KeyCause cause);
