/*
 * Works out a job's speed from a steady clock and prints it to standard error, as a bar redrawn in
 * place on a terminal or as separate lines elsewhere. StartProgress has to run first, because it
 * stamps the time from which ShowProgress averages the frame rate. ShowProgress drops calls that
 * come too soon after the last one shown, and EndProgress wipes a bar still on screen.
 */
#include "host/progress.h"

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

const double BarInterval = 0.1;   // seconds between redraws of the bar
const double LineInterval = 2.0;  // seconds between plain lines

std::string Duration(double seconds) {
  // Written as a negated test so that NaN is caught along with negative times; the limit is
  // 99:59:59.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  // Rounding comes before the split, so 59.6 seconds prints as 1:00 and not as 0:60.
  const long whole = (long)(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::string FormatProgressLine(int32_t done, int32_t total, double fps, double secondsLeft) {
  char text[128];
  // Widened to 64 bits because done * 100 would overflow 32 bits past about 21 million frames.
  const int percent = total > 0 ? (int)((int64_t)done * 100 / total) : 100;
  std::snprintf(text, sizeof text, "frame %d/%d (%d%%), %.1f fps, %s left", done, total, percent, fps,
                Duration(secondsLeft).c_str());
  return text;
}

std::string FormatProgressBar(int32_t done, int32_t total, double fps, double secondsLeft, int width) {
  char figures[96];
  std::snprintf(figures, sizeof figures, " %d/%d  %.1f fps  %s left", done, total, fps, Duration(secondsLeft).c_str());
  // The 2 is for the brackets: width 79 with 28 characters of figures leaves 49 cells, and frame
  // 50 of 100 fills 24.
  const int barWidth = width - 2 - (int)std::string(figures).size();
  if (barWidth < 5) return std::string(figures + 1).substr(0, width > 0 ? (size_t)width : 0);
  const int filled = total > 0 ? (int)((int64_t)done * barWidth / total) : barWidth;
  return "[" + std::string((size_t)filled, '#') + std::string((size_t)(barWidth - filled), '.') + "]" + figures;
}

void StartProgress(ProgressDisplay* display, bool terminal, int columns) {
  *display = ProgressDisplay();
  display->terminal = terminal;
  display->columns = columns > 10 ? columns : 80;
  display->start = Clock::now();
}

void ShowProgress(ProgressDisplay* display, int32_t frame, int32_t total) {
  const Clock::time_point now = Clock::now();
  const double sinceLast = Seconds(display->lastShown, now);
  // The first call passes whatever the clock says, since lastShown is not set yet.
  if (display->shownAny && sinceLast < (display->terminal ? BarInterval : LineInterval)) return;
  const double elapsed = Seconds(display->start, now);
  const double fps = elapsed > 0 ? frame / elapsed : 0;
  // At frame 0 there is no rate to go by, and -1 makes Duration print dashes.
  const double left = fps > 0 ? (total - frame) / fps : -1;
  if (display->terminal) {
    // One column stays free so the cursor does not wrap and the next carriage return finds the
    // same line.
    std::fprintf(stderr, "\r%s", FormatProgressBar(frame, total, fps, left, display->columns - 1).c_str());
    display->barOnScreen = true;
  } else {
    std::fprintf(stderr, "tr8k: %s\n", FormatProgressLine(frame, total, fps, left).c_str());
  }
  std::fflush(stderr);
  display->shownAny = true;
  display->lastShown = now;
}

void EndProgress(ProgressDisplay* display) {
  if (display->barOnScreen) std::fprintf(stderr, "\r%*s\r", display->columns - 1, "");
  display->barOnScreen = false;
}
