// A clip made in code, the same on every run and target: a slow pan over a
// detailed pattern, a fade, and a hard cut to a second scene.
#pragma once

#include <cstdint>

const int32_t SampleWidth = 640;
const int32_t SampleHeight = 480;
const int32_t SampleRate = 30;
const int32_t SampleFrameCount = 150;
const int32_t SampleFadeStart = 90;  // the pan fades from here ...
const int32_t SampleCutFrame = 120;  // ... and the second scene starts here

// Draws frame index (0 .. SampleFrameCount - 1) as a DIB of the sample's size.
void RenderSampleFrame(int32_t index, uint8_t* dib);
