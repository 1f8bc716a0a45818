// Whether a frame's ordinary compression stands or is replaced by a forced key frame.
#pragma once

#include "encode/job.h"

void DecideKeyFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                    int pixelCount);
void CheckDeltaFrame(WriterState* writer, const void* frame, const BITMAPINFOHEADER* format, int yDifference,
                     int pixelCount);
int ForceKeyFrame(WriterState* writer, const void* frame);
