// Small YUV4MPEG2 clips whose frames are chosen to make a job do one thing
// at a known frame, and the job's --stats read back through an independent
// JSON reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scripted_clip {

// One kind of 64x64 picture (4:4:4, neutral chroma):
//   'f' flat grey; 'c' a cut to full-frame noise (the same noise each time);
//   'p' flat with a 24x24 patch of that noise; 'h' the noise on the top 24 rows only.
// "f*6,c*2" is six flat frames and two cut frames.
std::string MakeClip(const std::string& path, const std::string& recipe, int rate = 10);

struct StatsFrame {
  uint32_t bytes = 0;
  bool key = false;
  std::string cause;  // "" for a delta
  double worstBlock = -1;
};

// The frame list of a --stats file, read with Python's json module; empty
// when the file is not valid JSON.
std::vector<StatsFrame> ReadStatsFrames(const std::string& path);
// One top-level field of the file as text (numbers as Python prints them).
std::string ReadStatsField(const std::string& path, const std::string& field);

// Key frames by index: {frame, cause}.
std::map<int, std::string> KeyCauses(const std::vector<StatsFrame>& frames);

}  // namespace scripted_clip
