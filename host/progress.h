// Progress of a job on standard error: a bar with frames per second and the
// time left on a terminal, a plain line now and then otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ProgressDisplay {
  bool terminal = false;
  int columns = 80;
  std::chrono::steady_clock::time_point start, lastShown;
  bool shownAny = false;
  bool barOnScreen = false;
};

void StartProgress(ProgressDisplay* display, bool terminal, int columns);
// frame is the index about to be written; the display throttles itself.
void ShowProgress(ProgressDisplay* display, int32_t frame, int32_t total);
// Clears a bar so that the next lines start on a fresh line.
void EndProgress(ProgressDisplay* display);

// The bar's text: "[#####.....]  50/100  25.0 fps  0:02 left", fitted to width.
std::string FormatProgressBar(int32_t done, int32_t total, double fps, double secondsLeft, int width);
// The plain line: "frame 50/100 (50%), 25.0 fps, 0:02 left".
std::string FormatProgressLine(int32_t done, int32_t total, double fps, double secondsLeft);
