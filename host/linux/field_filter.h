// Interlaced pictures made progressive by libavfilter's bwdif, one frame out
// for each frame in (both fields of a frame make one picture).
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

struct FieldFilter;

// For decoded frames of this size, format and time base; null with *error.
FieldFilter* OpenFieldFilter(int width, int height, int format, AVRational timeBase, std::string* error);
// Hands the filter a frame (its reference is taken), or null at the end of
// the clip. 0 or a negative libav error.
int PushFieldFilter(FieldFilter* filter, AVFrame* frame);
// The next progressive frame: 0, AVERROR(EAGAIN) when it needs another
// frame first, AVERROR_EOF after the last.
int PullFieldFilter(FieldFilter* filter, AVFrame* frame);
void CloseFieldFilter(FieldFilter* filter);
