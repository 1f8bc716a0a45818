/*
 * Builds small test clips from a recipe and turns a job's stats JSON back into C++ values.
 * MakeClip appends one picture per frame to a YUV4MPEG2 text and writes it out; the readers run
 * python3 on the stats file and pick up its output from files placed beside it. Paths go into the
 * shell command unquoted, so they must hold no spaces or shell characters.
 */
#include "tests/host/scripted_clip.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/host/program_runner.h"

namespace scripted_clip {

namespace {

// MakeClip's header spells out W64 H64, so the two must change together.
const int Side = 64;

// A fixed seed makes the noise the same on every run. Each byte comes from bits 16 to 23, as the
// low bits of such a generator repeat quickly.
std::vector<uint8_t> Noise() {
  std::vector<uint8_t> noise(Side * Side);
  uint32_t state = 12345;
  for (uint8_t& v : noise) {
    state = state * 1103515245u + 12345u;
    v = (uint8_t)(state >> 16);
  }
  return noise;
}

std::string Picture(char kind) {
  static const std::vector<uint8_t> noise = Noise();
  std::string luma(Side * Side, (char)128);
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) {
      const bool noisy = kind == 'c' || (kind == 'p' && x >= 16 && x < 40 && y >= 16 && y < 40) ||
                         (kind == 'h' && y < 24);
      if (noisy) luma[y * Side + x] = (char)noise[y * Side + x];
    }
  // Two full-size chroma planes follow, as C444 asks: 4096 + 8192 = 12288 bytes a frame.
  return luma + std::string(2 * Side * Side, (char)128);
}

}  // namespace

std::string MakeClip(const std::string& path, const std::string& recipe, int rate) {
  std::string text = "YUV4MPEG2 W64 H64 F" + std::to_string(rate) + ":1 Ip A1:1 C444\n";
  std::stringstream parts(recipe);
  std::string part;
  while (std::getline(parts, part, ',')) {
    // The count starts after the letter and the star: "f*6" gives 6, and a bare "f" gives 1.
    const int count = part.size() > 2 ? std::atoi(part.c_str() + 2) : 1;
    for (int i = 0; i < count; ++i) text += "FRAME\n" + Picture(part[0]);
  }
  host_program::WriteFile(path, text);
  return path;
}

std::vector<StatsFrame> ReadStatsFrames(const std::string& path) {
  const std::string lines = path + ".lines";
  // Null values are printed as - and -1, because an empty field would shift the columns that the
  // >> loop reads.
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "for f in d['frame_list']:\n"
      "  w=f['worst_block']\n"
      "  print(f['bytes'], f['type'], f['cause'] or '-', -1 if w is None else w)\n";
  const std::string scriptPath = path + ".py";
  host_program::WriteFile(scriptPath, script);
  std::vector<StatsFrame> frames;
  if (std::system(("python3 " + scriptPath + " " + path + " >" + lines).c_str()) != 0) return frames;
  std::ifstream in(lines);
  StatsFrame frame;
  std::string type, cause;
  while (in >> frame.bytes >> type >> cause >> frame.worstBlock) {
    frame.key = type == "key";
    frame.cause = cause == "-" ? "" : cause;
    frames.push_back(frame);
  }
  return frames;
}

std::string ReadStatsField(const std::string& path, const std::string& field) {
  const std::string out = path + "." + field;
  std::system(("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' " + path + " " +
               field + " >" + out + " 2>/dev/null")
                  .c_str());
  std::string text = host_program::ReadText(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::map<int, std::string> KeyCauses(const std::vector<StatsFrame>& frames) {
  std::map<int, std::string> keys;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].key) keys[(int)i] = frames[i].cause;
  return keys;
}

}  // namespace scripted_clip
