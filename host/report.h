// Figures of a written AVI against its source, and the picture of the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/avi_index.h"

// Luma error of one decoded frame against its source frame (both DIBs).
struct FrameError {
  double squaredError = 0;   // sum over the frame's luma samples
  double worstBlock = 0;     // largest mean absolute luma difference of an 8x8 block
  uint64_t samples = 0;
};

FrameError CompareLuma(const uint8_t* source, const uint8_t* decoded, int32_t width, int32_t height);

// PSNR in dB of a summed squared error over a count of 8-bit samples;
// 99 for no error at all.
double PsnrOf(double squaredError, uint64_t samples);

struct Clip;

// Decodes the AVI's samples in order (with the codecs installed) and compares
// each picture with the clip's frame of the same index, up to the shorter of
// the two. ExitOk, or an exit code with *error.
int CompareAviWithClip(const std::string& avi, const AviContents& contents, Clip* clip,
                       std::vector<FrameError>* errors, std::string* error);
