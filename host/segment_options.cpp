/*
 * Turns the command-line words about segments into a SegmentOptions, then checks the result
 * against the rest of the job's options. ParseSegmentOption handles one option at a time and
 * judges a value by its own text alone, so options may come in any order. Conflicts between
 * options are left to CheckSegmentOptions, which therefore has to run after the last option is
 * parsed. The two share the defaults of SegmentOptions as the sign of an option not given: index
 * 0, count 0, jobs 1, empty strings.
 */
#include "host/segment_options.h"

#include <cerrno>
#include <cstdlib>

#include "host/options.h"

namespace {

// The most segments a job is cut into: far more than any machine's cores,
// few enough that the added key frames stay a small share of a long clip.
const long kMostSegments = 4096;

// Takes the number only if it fills the text to its end: "7x" fails because strtol stops at the x.
// *value is written on success alone, and `high` must fit in an int32_t for the cast to hold.
bool ParseCount(const std::string& text, long low, long high, int32_t* value) {
  if (text.empty()) return false;
  // strtol reports overflow through errno and never clears it, so a value left by an earlier call
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  *value = (int32_t)number;
  return true;
}

// "375,737,1100": ascending frame indices above 0.
bool ParseSplitPoints(const std::string& text, std::vector<int32_t>* points) {
  points->clear();
  size_t start = 0;
  // The <= lets an empty last piece through to ParseCount, which refuses it: after "375," start is
  // 4, the text's size, and the list fails instead of passing as one point.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // The last piece ends with the text; start then becomes size + 1, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    int32_t point;
    if (!ParseCount(text.substr(start, comma - start), 1, 0x7FFFFFFF, &point)) return false;
    // Equal points are refused too, so "375,375" cannot ask for a segment of no frames.
    if (!points->empty() && point <= points->back()) return false;
    points->push_back(point);
    start = comma + 1;
  }
  return true;
}

}  // namespace

// NotMine is returned before takeValue is called and with *options and *error untouched, so the
// caller can still try the name elsewhere.
SegmentOptionParse ParseSegmentOption(const std::string& name, const std::function<bool(std::string*)>& takeValue,
                                      SegmentOptions* options, std::string* error) {
  // Not in the help: the parent of a --jobs run gives it to its children.
  if (name == "--warm-up-in-part") {
    options->warmUpInPart = true;
    return SegmentOptionParse::Taken;
  }
  if (name == "--read-ahead") {
    options->readAhead = true;
    return SegmentOptionParse::Taken;
  }
  if (name == "--causes") {
    // An empty path is refused because CheckSegmentOptions reads it as --causes not given.
    if (!takeValue(&options->causesPath) || options->causesPath.empty()) {
      *error = "--causes needs a file";
      return SegmentOptionParse::Error;
    }
    return SegmentOptionParse::Taken;
  }
  if (name != "--jobs" && name != "-n" && name != "--segment" && name != "--split-at" && name != "--audio-from") {
    return SegmentOptionParse::NotMine;
  }
  std::string text;
  if (!takeValue(&text)) return SegmentOptionParse::Error;
  bool ok = true;
  if (name == "--jobs") {
    ok = ParseCount(text, 1, kMostSegments, &options->jobs);
    if (!ok) *error = "--jobs takes a whole number from 1 to " + std::to_string(kMostSegments) + ", not '" + text + "'";
  } else if (name == "-n") {
    ok = ParseCount(text, 1, kMostSegments, &options->count);
    if (!ok) *error = "-n takes a whole number from 1 to " + std::to_string(kMostSegments) + ", not '" + text + "'";
  } else if (name == "--segment") {
    const size_t slash = text.find('/');
    // K is read first because it is the upper bound for I: "3/8" sets of to 8, then accepts 3
    // within 1..8, while "9/8" fails.
    ok = slash != std::string::npos && ParseCount(text.substr(slash + 1), 1, kMostSegments, &options->of) &&
         ParseCount(text.substr(0, slash), 1, options->of, &options->index);
    if (!ok) *error = "--segment takes I/K with 1 <= I <= K <= " + std::to_string(kMostSegments) + ", not '" + text + "'";
  } else if (name == "--audio-from") {
    ok = !text.empty();
    options->audioFrom = text;
    if (!ok) *error = "--audio-from needs the job's input";
  } else {
    ok = ParseSplitPoints(text, &options->splitAt);
    options->splitAtGiven = ok;
    if (!ok) *error = "--split-at takes ascending frame indices above 0, as 375,750, not '" + text + "'";
  }
  return ok ? SegmentOptionParse::Taken : SegmentOptionParse::Error;
}

// Stops at the first rule broken and sets *error for that one only.
bool CheckSegmentOptions(const HostOptions& options, std::string* error) {
  const SegmentOptions& s = options.segmenting;
  // Join returns from this block either way, so the rules below apply only to other runs.
  if (options.join) {
    if (s.parts.empty()) *error = "join needs the parts to join, in order";
    else if (options.output.empty()) *error = "join needs the output (-o OUT.avi)";
    else return true;
    return false;
  }
  if (!s.audioFrom.empty()) {
    *error = "--audio-from belongs to 'tr8k join'; a job takes its sound from its input";
    return false;
  }
  if (options.segments && s.count == 0) {
    *error = "segments needs the number of segments (-n K)";
    return false;
  }
  // An explicit --jobs 1 equals the default and passes beside --segment.
  if (s.index != 0 && s.jobs > 1) {
    *error = "--segment encodes one segment; it does not take --jobs";
    return false;
  }
  if (s.warmUpInPart && s.index == 0) {
    *error = "--warm-up-in-part goes with --segment I/K";
    return false;
  }
  if (s.readAhead && s.index == 0) {
    *error = "--read-ahead goes with --segment I/K";
    return false;
  }
  if (!s.causesPath.empty() && s.index == 0) {
    *error = "--causes goes with --segment I/K";
    return false;
  }
  if (s.splitAtGiven && s.index == 0) {
    *error = "--split-at goes with --segment I/K";
    return false;
  }
  // K segments have K - 1 points between them: "375,750" makes 3 and fits --segment 2/3. The check
  // above has made sure that --segment was given, so `of` is set.
  if (s.splitAtGiven && (int64_t)s.splitAt.size() + 1 != s.of) {
    *error = "--split-at gives " + std::to_string(s.splitAt.size() + 1) + " segments, --segment says " +
             std::to_string(s.of);
    return false;
  }
  const bool segmented = s.jobs > 1 || s.index != 0;
  if (segmented && options.targetBitrate.set) {
    *error = "--target-bitrate runs whole jobs; it does not go with --jobs or --segment";
    return false;
  }
  // The figures of a part describe the part against the clip's start; the
  // whole job's come from --jobs, or from a report on the joined file.
  if (s.index != 0 && (!options.statsPath.empty() || !options.svgPath.empty())) {
    *error = "--stats and --svg describe a whole job; give them to the --jobs run, or run 'tr8k report' on the "
             "joined AVI";
    return false;
  }
  // The segments command sets neither jobs nor index, so `segmented` does not cover it and it is
  // named here.
  if ((segmented || options.segments) && options.input == "-") {
    *error = "a job in segments reads its input more than once; standard input cannot be cut";
    return false;
  }
  return true;
}

// The [1] after --jobs repeats the default in SegmentOptions by hand; change them together.
std::string SegmentUsageText() {
  return "Segments (Linux; the clip is cut at key frames, the parts joined without\n"
         "re-encoding):\n"
         "  --jobs N              encode up to N segments side by side [1]\n"
         "  --segment I/K         encode only segment I of K (from 1), for a job spread\n"
         "                        over machines; join the parts with 'tr8k join'\n"
         "  --split-at A,B,...    with --segment: the K-1 split points that\n"
         "                        'tr8k segments' printed, instead of looking again\n"
         "  segments IN -n K      prints segment, first frame, frames and why it starts\n"
         "                        there, for the same job options\n"
         "  join PART... -o OUT   copies the parts' frames, in the order given, into one\n"
         "                        AVI; with --log FILE it joins the parts' logs too\n"
         "                        (each PART.avi's log is PART.txt); --audio-from IN\n"
         "                        adds the sound of the job's input IN\n";
}
