/*
 * Turns a list of frames into an SVG chart returned as one string. PictureOfAvi can build that
 * list from a read-back AVI. RenderReportSvg first scans all frames to fix the two vertical
 * scales, then appends title, legend, axes, bars and lines in painting order, since SVG draws
 * later elements over earlier ones. CauseColour serves legend and bars alike, so the two agree.
 */
#include "host/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/text_out.h"

namespace {

// Margins in pixels around the plot. The title and legend sit in the top one, tick labels and axis
// captions in the others. With the 1000 x 440 picture they leave a plot of 844 x 324.
const double Left = 78, Right = 78, Top = 64, Bottom = 52;
const char* const WorstColour = "#222266";
const char* const RequestColour = "#2b8a3e";
const char* const Font = "font-family=\"sans-serif\"";

// A FourCC is any four bytes; in the picture's text it must not open a tag.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Replacing character by character means the & of an inserted entity is not escaped again.
    // Quotes stay as they are, so the result suits element text but not an attribute value.
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if ((unsigned char)c < 0x20) out += '?';
    else out += c;
  }
  return out;
}


// A step of 1, 2 or 5 times a power of ten that cuts [0, top] into about
// five parts.
double TickStep(double top) {
  // The logarithm below needs a positive number, so an empty range gets a step of 1.
  if (top <= 0) return 1;
  // For a top of 150, rough is 30 and power 10; 10 and 20 are too small, so the step is 50 and the
  // ticks fall at 0, 50, 100 and 150.
  const double rough = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= rough) return factor * power;
  // Reached only if rounding leaves even ten times the power below rough.
  return 10 * power;
}

std::string TickText(double value, double step) {
  if (step >= 1) return FormatText("%.0f", value);
  if (step >= 0.1) return FormatText("%.1f", value);
  return FormatText("%.2f", value);
}

}  // namespace

const char* CauseColour(KeyCause cause) {
  switch (cause) {
    case KeyCause::None: return "#b4b4b4";
    case KeyCause::First: return "#1f77b4";
    case KeyCause::Periodic: return "#17becf";
    case KeyCause::Plan: return "#9467bd";
    case KeyCause::Codec: return "#8c564b";
    case KeyCause::Scene: return "#ff7f0e";
    case KeyCause::Noise: return "#d62728";
    case KeyCause::Split: return "#bcbd22";
    case KeyCause::Unknown: return "#e377c2";
  }
  // Reached only by a value outside the cases above, which is then drawn like Unknown.
  return "#e377c2";
}

ReportPicture PictureOfAvi(const AviContents& contents, const std::vector<double>* worstBlocks) {
  // requestKbps is not set here and stays 0, so the drawing leaves out the request line unless the
  // caller fills it in.
  ReportPicture picture;
  picture.codec = FourCCText(contents.handler);
  picture.width = contents.width;
  picture.height = contents.height;
  picture.rate = contents.rate;
  picture.scale = contents.scale;
  for (size_t i = 0; i < contents.samples.size(); ++i) {
    PictureFrame frame;
    frame.size = contents.samples[i].size;
    frame.key = contents.samples[i].key;
    // The index tells only whether a frame is a key frame, so a cause is known just for a key
    // frame at index 0.
    frame.cause = !frame.key ? KeyCause::None : i == 0 ? KeyCause::First : KeyCause::Unknown;
    // Frames past the end of worstBlocks keep -1, which the drawing takes as not measured.
    if (worstBlocks != nullptr && i < worstBlocks->size()) frame.worstBlock = (*worstBlocks)[i];
    picture.frames.push_back(frame);
  }
  return picture;
}

std::string RenderReportSvg(const ReportPicture& p) {
  const double width = ReportSvgWidth, height = ReportSvgHeight;
  const double plotWidth = width - Left - Right, plotHeight = height - Top - Bottom;
  // SVG's y grows downwards, so the zero line of both scales has the largest y of the plot.
  const double bottom = Top + plotHeight;
  const size_t count = p.frames.size();
  // A zero scale gives 0, meaning unknown: the title then omits the rate and no request line is
  // drawn.
  const double fps = p.scale > 0 ? (double)p.rate / p.scale : 0;
  // The request as bytes per frame: kbit/s x 1024 / 8 / frames per second.
  const double requestBytes = p.requestKbps > 0 && fps > 0 ? p.requestKbps * 128.0 / fps : 0;

  // Starting from the request keeps its line inside the plot even when every frame is smaller.
  double largest = requestBytes, worstTop = 0;
  bool measured = false;
  for (const PictureFrame& f : p.frames) {
    largest = std::max(largest, (double)f.size);
    if (f.worstBlock >= 0) {
      // Set even by an error of 0, so a perfect result still gets its curve and axis.
      measured = true;
      worstTop = std::max(worstTop, f.worstBlock);
    }
  }
  // Sizes in KiB once frames pass a few KiB, so that tick labels stay short.
  const bool kib = largest >= 4096;
  const double unit = kib ? 1024 : 1;
  const double sizeStep = TickStep(std::max(largest / unit, 1.0));
  // The axis ends on a whole step at or above the largest value: 12800 bytes are 12.5 KiB, the
  // step is 5 and the top 15. At least one step is kept, so sizeY never divides by zero when all
  // sizes are 0.
  const double sizeTop = sizeStep * std::max(1.0, std::ceil(largest / unit / sizeStep));
  const double worstStep = TickStep(std::max(worstTop, 1.0));
  const double worstAxis = worstStep * std::max(1.0, std::ceil(worstTop / worstStep));
  const double frameStep = std::max(1.0, TickStep((double)count));  // frames are whole
  const double slot = count > 0 ? plotWidth / (double)count : plotWidth;
  // Takes bytes whatever the axis unit is, so callers holding a value in KiB must multiply it by
  // unit first.
  auto sizeY = [&](double bytes) { return bottom - plotHeight * (bytes / unit) / sizeTop; };
  auto worstY = [&](double value) { return bottom - plotHeight * value / worstAxis; };

  std::string svg = FormatText(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      width, height, width, height);
  std::string title = FormatText("%s %dx%d, %zu frames", XmlText(p.codec).c_str(), p.width, p.height, count);
  if (fps > 0) title += FormatText(", %.3g fps", fps);
  if (p.requestKbps > 0) title += FormatText(", requested %.0f kbit/s", p.requestKbps);
  svg += FormatText("<text x=\"%.0f\" y=\"20\" %s font-size=\"14\" font-weight=\"bold\">%s</text>\n", Left, Font,
                title.c_str());

  // Legend: the frame kinds present, in a fixed order.
  std::vector<size_t> counts(KeyCauseCount, 0);
  // Delta frames count as None whatever their cause says, just as the bars colour them. Each cause
  // indexes this vector, so it must be below KeyCauseCount.
  for (const PictureFrame& f : p.frames) counts[(size_t)(f.key ? f.cause : KeyCause::None)]++;
  double legendX = Left;
  for (int c = 0; c < KeyCauseCount; ++c) {
    if (counts[c] == 0) continue;
    const KeyCause cause = (KeyCause)c;
    const std::string label =
        cause == KeyCause::None ? FormatText("delta (%zu)", counts[c]) : FormatText("key: %s (%zu)", KeyCauseName(cause), counts[c]);
    svg += FormatText("<rect x=\"%.0f\" y=\"32\" width=\"12\" height=\"12\" fill=\"%s\"/>"
                  "<text x=\"%.0f\" y=\"43\" %s font-size=\"12\">%s</text>\n",
                  legendX, CauseColour(cause), legendX + 16, Font, label.c_str());
    // The text's width is only estimated, at 7 pixels a character; 24 covers the swatch and a gap.
    legendX += 24 + 7.0 * (double)label.size();
  }
  if (requestBytes > 0) {
    svg += FormatText("<line x1=\"%.0f\" y1=\"38\" x2=\"%.0f\" y2=\"38\" stroke=\"%s\" stroke-width=\"2\" "
                  "stroke-dasharray=\"6 3\"/><text x=\"%.0f\" y=\"43\" %s font-size=\"12\">request</text>\n",
                  legendX, legendX + 18, RequestColour, legendX + 22, Font);
    legendX += 90;
  }
  if (measured)
    svg += FormatText("<line x1=\"%.0f\" y1=\"38\" x2=\"%.0f\" y2=\"38\" stroke=\"%s\" stroke-width=\"1.5\"/>"
                  "<text x=\"%.0f\" y=\"43\" %s font-size=\"12\">worst 8x8 block</text>\n",
                  legendX, legendX + 18, WorstColour, legendX + 22, Font);

  // Axes, ticks and grid.
  svg += "<g shape-rendering=\"crispEdges\">\n";
  // The extra half step keeps the top tick when repeated adding of a step such as 0.2 drifts
  // slightly past sizeTop.
  for (double v = 0; v <= sizeTop + sizeStep / 2; v += sizeStep) {
    const double y = sizeY(v * unit);
    svg += FormatText("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#e8e8e8\"/>"
                  "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"black\"/>"
                  "<text x=\"%.0f\" y=\"%.1f\" %s font-size=\"11\" text-anchor=\"end\">%s</text>\n",
                  Left, y, Left + plotWidth, y, Left - 5, y, Left, y, Left - 8, y + 4, Font,
                  TickText(v, sizeStep).c_str());
  }
  for (double v = 0; v < (double)count + frameStep / 2 && count > 0; v += frameStep) {
    const double x = Left + slot * v;
    svg += FormatText("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"black\"/>"
                  "<text x=\"%.1f\" y=\"%.0f\" %s font-size=\"11\" text-anchor=\"middle\">%.0f</text>\n",
                  x, bottom, x, bottom + 5, x, bottom + 18, Font, v);
  }
  svg += FormatText("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>"
                "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>\n",
                Left, Top, Left, bottom, Left, bottom, Left + plotWidth, bottom);
  svg += FormatText("<text x=\"%.0f\" y=\"%.0f\" %s font-size=\"12\" text-anchor=\"middle\">frame</text>\n",
                Left + plotWidth / 2, height - 12, Font);
  svg += FormatText("<text transform=\"translate(18 %.0f) rotate(-90)\" %s font-size=\"12\" text-anchor=\"middle\">"
                "frame size (%s)</text>\n",
                Top + plotHeight / 2, Font, kib ? "KiB" : "bytes");

  // One bar per frame, its hover text saying what it is.
  for (size_t i = 0; i < count; ++i) {
    const PictureFrame& f = p.frames[i];
    const double y = sizeY(f.size);
    std::string hover = FormatText("frame %zu: %u bytes, %s", i, f.size, f.key ? "key" : "delta");
    if (f.key) hover += FormatText(" (%s)", KeyCauseName(f.cause));
    if (f.worstBlock >= 0) hover += FormatText(", worst block %.2f", f.worstBlock);
    // Bars fill 85% of their slot to leave a gap. The 0.6 pixel minimum takes over from about 1200
    // frames, so bars in a long clip stay visible.
    svg += FormatText("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"><title>%s</title></rect>\n",
                  Left + slot * i, y, std::max(slot * 0.85, 0.6), bottom - y,
                  CauseColour(f.key ? f.cause : KeyCause::None), hover.c_str());
  }
  // Closed before the curve, which slants and would look jagged with crisp edges.
  svg += "</g>\n";

  if (requestBytes > 0) {
    const double y = sizeY(requestBytes);
    svg += FormatText("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\" "
                  "stroke-dasharray=\"6 3\"><title>request %.0f kbit/s = %.0f bytes a frame</title></line>\n",
                  Left, y, Left + plotWidth, y, RequestColour, p.requestKbps, requestBytes);
  }
  if (measured) {
    svg += FormatText("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", WorstColour);
    // Points sit at the middle of each frame's slot. Unmeasured frames are skipped, so the curve
    // runs straight between their measured neighbours.
    for (size_t i = 0; i < count; ++i)
      if (p.frames[i].worstBlock >= 0) svg += FormatText("%.2f,%.2f ", Left + slot * (i + 0.5), worstY(p.frames[i].worstBlock));
    svg += "\"/>\n<g shape-rendering=\"crispEdges\">\n";
    // The second scale has its own ticks on the right edge, in the curve's colour, and shares only
    // the zero line with the sizes.
    for (double v = 0; v <= worstAxis + worstStep / 2; v += worstStep) {
      const double y = worstY(v);
      svg += FormatText("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>"
                    "<text x=\"%.0f\" y=\"%.1f\" %s font-size=\"11\" fill=\"%s\">%s</text>\n",
                    Left + plotWidth, y, Left + plotWidth + 5, y, WorstColour, Left + plotWidth + 8, y + 4, Font,
                    WorstColour, TickText(v, worstStep).c_str());
    }
    svg += FormatText("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\"/>\n</g>\n", Left + plotWidth, Top,
                  Left + plotWidth, bottom, WorstColour);
    svg += FormatText("<text transform=\"translate(%.0f %.0f) rotate(90)\" %s font-size=\"12\" text-anchor=\"middle\" "
                  "fill=\"%s\">worst 8x8 block, mean |&#916;Y| (0-255)</text>\n",
                  width - 16, Top + plotHeight / 2, Font, WorstColour);
  }
  svg += "</svg>\n";
  return svg;
}
