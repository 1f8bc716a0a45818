// Whether a frame's ordinary compression stands or is replaced by a forced key frame.
#pragma once

#include "encode/job.h"

// 0 when a forced key frame's compression failed: compressedData then holds
// no frame.
int DecideKeyFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                   int pixelCount);
int CheckDeltaFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                    int pixelCount);
int ForceKeyFrame(WriterState* writer, const void* frame);
