// The job's picture: well-formed, one hover text per frame, and drawn when a
// browser renders it (headless Chromium).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/report_svg.h"
#include "tests/host/program_runner.h"

namespace {

using namespace host_program;

// Every cause once, between delta frames, with worst blocks and a request.
ReportPicture EveryCause() {
  ReportPicture picture;
  picture.codec = "MP42";
  picture.width = 320;
  picture.height = 240;
  picture.rate = 25;
  picture.scale = 1;
  picture.requestKbps = 800;
  // KeyCause::None is left out, as it marks the delta frames. With eight entries and a key every
  // tenth frame, the 80 frames below use each entry once; a longer run would index past the end.
  const KeyCause causes[] = {KeyCause::First, KeyCause::Periodic, KeyCause::Plan, KeyCause::Codec,
                             KeyCause::Scene, KeyCause::Noise,    KeyCause::Split, KeyCause::Unknown};
  for (int i = 0; i < 80; ++i) {
    PictureFrame frame;
    frame.key = i % 10 == 0;
    frame.cause = frame.key ? causes[i / 10] : KeyCause::None;
    // Key frames run from 14000 to 21000 bytes and deltas from 2037 to 4923, so the smallest key
    // still stands well above the largest delta.
    frame.size = frame.key ? 14000 + 100 * i : 2000 + 37 * i;
    frame.worstBlock = 2.0 + (i % 7) * 0.5;
    picture.frames.push_back(frame);
  }
  return picture;
}

TEST(ReportSvg, WellFormedWithAHoverTextPerFrame) {
  const std::string svg = Temp("picture.svg"), count = Temp("titles.txt");
  WriteFile(svg, RenderReportSvg(EveryCause()));
  // Python's XML parser is strict: a stray '<' or an unclosed element fails it.
  ASSERT_EQ(0, std::system(("python3 -c \"import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
                            "print(sum(1 for t in r.iter('{http://www.w3.org/2000/svg}title') "
                            "if t.text.startswith('frame ')))\" " + svg + " >" + count)
                               .c_str()));
  EXPECT_EQ("80\n", ReadText(count));
}

// The frame axis's labels: whole, distinct, rising from 0, none past the end.
TEST(ReportSvg, FrameTicksAreWholeFrames) {
  for (int count : {1, 3, 7, 80, 1000}) {
    ReportPicture picture = EveryCause();
    // A small count cuts the 80 frames down; 1000 pads them with default PictureFrame values,
    // which is enough for the axis.
    picture.frames.resize((size_t)count);
    const std::string svg = RenderReportSvg(picture);
    std::vector<std::string> labels;
    const std::string mark = "text-anchor=\"middle\">";
    std::string title;  // the first other middle-anchored text, after the ticks
    // The ticks are taken to be the first middle-anchored texts, and the scan ends at the first
    // one that is not all digits. A label such as 0.5 would therefore land in title and fail the
    // comparison with "frame".
    for (size_t at = svg.find(mark); at != std::string::npos && title.empty(); at = svg.find(mark, at + 1)) {
      const size_t start = at + mark.size(), end = svg.find('<', start);
      const std::string text = svg.substr(start, end - start);
      if (text.find_first_not_of("0123456789") == std::string::npos)
        labels.push_back(text);
      else
        title = text;
    }
    EXPECT_EQ("frame", title) << count;
    // With one frame, two rising labels from 0 with none above 1 can only be 0 and 1, so the end
    // of the last frame may carry a label.
    ASSERT_GE(labels.size(), 2u) << count;
    EXPECT_EQ("0", labels[0]) << count;
    for (size_t i = 1; i < labels.size(); ++i)
      EXPECT_GT(std::atoi(labels[i].c_str()), std::atoi(labels[i - 1].c_str())) << count;
    EXPECT_LE(std::atoi(labels.back().c_str()), count) << count;
  }
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// A binary PPM as ImageMagick writes it.
bool ReadPpm(const std::string& path, Pixels* pixels) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int top = 0;
  in >> magic >> pixels->width >> pixels->height >> top;
  // Exactly one whitespace byte parts the 255 from the pixels. Skipping more would swallow a first
  // pixel byte that happens to equal a space.
  in.get();
  // The sizes are checked before they are multiplied, as a negative one would turn into a huge
  // size_t in resize.
  if (magic != "P6" || top != 255 || pixels->width <= 0 || pixels->height <= 0) return false;
  pixels->rgb.resize((size_t)pixels->width * pixels->height * 3);
  in.read((char*)pixels->rgb.data(), (std::streamsize)pixels->rgb.size());
  return (size_t)in.gcount() == pixels->rgb.size();
}

// Counts pixels within 3 of the colour in each channel, so small rendering differences pass while
// strongly blended edges do not. The text has the form "#rrggbb": "#ff8000" gives 255, 128, 0.
size_t CountColour(const Pixels& p, const char* hex) {
  const unsigned value = (unsigned)std::strtoul(hex + 1, nullptr, 16);
  const int r = (int)(value >> 16), g = (int)((value >> 8) & 255), b = (int)(value & 255);
  size_t count = 0;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    if (std::abs(p.rgb[i] - r) <= 3 && std::abs(p.rgb[i + 1] - g) <= 3 && std::abs(p.rgb[i + 2] - b) <= 3) count++;
  return count;
}

// The picture goes from SVG through a PNG screenshot to a PPM, whose raw bytes can be counted
// without an image library.
TEST(ReportSvg, ChromiumDrawsIt) {
  if (std::system("command -v chromium >/dev/null") != 0) GTEST_SKIP() << "chromium is not installed";
  const std::string svg = Temp("drawn.svg"), png = Temp("drawn.png"), ppm = Temp("drawn.ppm"),
                    profile = Temp("profile");
  WriteFile(svg, RenderReportSvg(EveryCause()));
  // Chromium refuses to start as root with its sandbox on. A profile folder of the test's own
  // keeps a browser that is already running from taking over the command.
  const std::string flags = std::string("--headless --disable-gpu --no-first-run --disable-background-networking "
                                        "--disable-component-update --disable-sync --hide-scrollbars") +
                            (geteuid() == 0 ? " --no-sandbox" : "") + " --user-data-dir=" + profile;
  const std::string size = std::to_string(ReportSvgWidth) + "," + std::to_string(ReportSvgHeight);
  ASSERT_EQ(0, std::system(("rm -rf " + profile + " && mkdir " + profile + " && chromium " + flags +
                            " --window-size=" + size + " --screenshot=" + png + " file://" + svg +
                            " >/dev/null 2>&1 && convert " + png + " " + ppm)
                               .c_str()));
  std::system(("rm -rf " + profile).c_str());
  Pixels pixels;
  ASSERT_TRUE(ReadPpm(ppm, &pixels));
  EXPECT_EQ(ReportSvgWidth, pixels.width);
  EXPECT_EQ(ReportSvgHeight, pixels.height);
  const size_t all = (size_t)pixels.width * pixels.height;
  const size_t white = CountColour(pixels, "#ffffff");
  EXPECT_GT(all - white, all / 20) << "the picture is next to blank";
  // Each kind of frame is drawn in its own colour, in the bars and the legend.
  for (int c = 0; c < KeyCauseCount; ++c)
    EXPECT_GT(CountColour(pixels, CauseColour((KeyCause)c)), 100u) << KeyCauseName((KeyCause)c);
}

}  // namespace
