// The command line of a job run in segments: several processes on one
// machine (--jobs), one segment of a job run elsewhere (--segment), and the
// two subcommands that plan and join such runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SegmentOptions {
  int32_t jobs = 1;                // --jobs N: segments encoded side by side
  int32_t count = 0;               // segments -n K
  int32_t index = 0, of = 0;       // --segment I/K, I from 1; 0 when not given
  bool splitAtGiven = false;       // --split-at A,B,...: the points, not looked for
  std::vector<int32_t> splitAt;    // ascending first frames of segments 2..K
  std::vector<std::string> parts;  // join's inputs, in the order given
  std::string audioFrom;           // join --audio-from IN: the sound of the job's input
  int32_t warmUp = 0;              // frames a segment's job encodes before the segment
  bool warmUpInPart = false;       // --warm-up-in-part: a --jobs child's part keeps them; its parent skips them
  std::string causesPath;          // --causes FILE: a --jobs child writes why its part's key frames were made
  bool readAhead = false;          // --read-ahead: a --jobs child reads its frames on a thread of their own
};

enum class SegmentOptionParse { NotMine, Taken, Error };

// One option of the above; takeValue fetches its value as the parser does.
SegmentOptionParse ParseSegmentOption(const std::string& name, const std::function<bool(std::string*)>& takeValue,
                                      SegmentOptions* options, std::string* error);

// The lines of --help about segments.
std::string SegmentUsageText();

struct HostOptions;

// What the parsed options ask of segments, checked as a whole: join needs
// parts and an output, segments needs -n, a segment is one of its count.
bool CheckSegmentOptions(const HostOptions& options, std::string* error);
