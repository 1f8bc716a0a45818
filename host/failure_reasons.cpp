/*
 * Turns a refused or finished job into a sentence saying what went wrong, where an empty string
 * means that no cause was found. For a refused job, the settings are rebuilt from the options,
 * then the frame size and rate, the key-frame plan, the codec and the output path are questioned
 * in that order, and the first answer wins. For a finished job, the AVI and the key-frame log are
 * read back, and what they lack can turn a successful exit code into a failure. The marks reach
 * the plan check through a variable of this unit, so only one plan can be checked at a time.
 */
#include "host/failure_reasons.h"

#include <algorithm>
#include <cstdio>

#include "encode/compressor.h"
#include "host/avi_index.h"
#include "encode/dib_layout.h"
#include "host/host_system.h"
#include "keylist/key_frame_plan.h"
#include "plugin/settings.h"

namespace {

const uint32_t Max31 = 0x7FFFFFFFu;

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The test for positive values has to come first: the code below casts these numbers to unsigned
// and divides by the scale.
std::string ExplainGeometryAndRate(const Clip& clip, const EncoderSettings& s) {
  if (clip.width <= 0 || clip.height <= 0 || clip.rate <= 0 || clip.scale <= 0)
    return "the clip's size " + SizeText(clip.width, clip.height) + " or rate " + std::to_string(clip.rate) + "/" +
           std::to_string(clip.scale) + " is not positive";
  const uint64_t imageBytes = (uint64_t)DibRowBytes(clip.width) * (uint64_t)clip.height;
  // The row sum is bounded as well as the whole image. A width of 715827881 gives 2147483646 and
  // passes, while one pixel more gives 2147483649 and is refused, whatever the height.
  if ((uint64_t)clip.width * 3u + 3u > Max31 || imageBytes > Max31)
    return "a " + SizeText(clip.width, clip.height) + " frame takes " + std::to_string(imageBytes) +
           " bytes, more than the job can size (2147483647)";
  RateControlFigures figures;
  // Only the verdict matters here, and the figures are dropped. After a refusal the bitrate is
  // tried as the cause first, and the key interval is blamed if the bitrate fits.
  if (ComputeRateControl(s.bitrate, s.keyInterval, (uint32_t)clip.rate, (uint32_t)clip.scale, (uint32_t)imageBytes,
                         &figures))
    return std::string();
  // 1 kbit/s counts as 1024 bits, so 128 bytes. The product is made in 64 bits to keep its true
  // value: 16777215 gives 2147483520, which fits, and 16777216 gives 2147483648, which does not.
  const uint64_t dataRate = (uint64_t)(uint32_t)s.bitrate * 128u;
  if (dataRate > Max31)
    return "a bitrate of " + std::to_string(s.bitrate) + " kbit/s is " + std::to_string(dataRate) +
           " bytes a second, beyond the rate control's 2147483647";
  // The division rounds down before the 1 is added: 10 s at 30000/1001 gives 299 + 1 = 300 frames.
  const uint64_t frames = (uint64_t)(uint32_t)clip.rate * (uint32_t)s.keyInterval / (uint32_t)clip.scale + 1u;
  return "a key interval of " + std::to_string(s.keyInterval) + " s at " + std::to_string(clip.rate) + "/" +
         std::to_string(clip.scale) + " fps is " + std::to_string(frames) +
         " frames, beyond the rate control's 2147483647";
}

// MarkOfFrame receives nothing but a frame number, so ExplainPlan leaves the marks here for the
// length of one CheckKeyFramePlan call and clears the pointer afterwards.
const std::vector<uint32_t>* marksAsked = nullptr;

// The binary search needs the marks in ascending order; unsorted marks could be missed.
extern "C" int32_t MarkOfFrame(int32_t frame) {
  return marksAsked != nullptr && frame >= 0 && std::binary_search(marksAsked->begin(), marksAsked->end(),
                                                                   (uint32_t)frame)
             ? 1
             : 0;
}

// Source 1 plans from the marks, 2 from the list file and 3 from both; any other value has no plan
// to explain. Null marks count as an empty set.
std::string ExplainPlan(const HostOptions& o, int32_t frameCount, const EncoderSettings& s,
                        const std::vector<uint32_t>* marks) {
  const int source = s.keyInfoSource;
  if (source < 1 || source > 3) return std::string();
  static const std::vector<uint32_t> none;
  marksAsked = marks != nullptr ? marks : &none;
  const PlanCheck check = CheckKeyFramePlan(source, o.listPath.c_str(), (uint32_t)frameCount, MarkOfFrame);
  marksAsked = nullptr;
  // A fault in the list is reported even when some key frames were counted before it.
  if (check.walk.fault == ListCannotOpen) return "cannot open the key-frame list '" + o.listPath + "'";
  if (check.walk.fault != ListOk) return "the key-frame list " + DescribeListFault(o.listPath, check.walk);
  if (check.count > 0) return std::string();
  const std::string frames = std::to_string(frameCount) + " frames";
  if (source == 1) return "the plan is empty: the marks name none of the clip's " + frames;
  if (source == 2) return "the plan is empty: '" + o.listPath + "' names none of the clip's " + frames;
  return "the plan is empty: neither the marks nor '" + o.listPath + "' name any of the clip's " + frames;
}

// Within 1..32767, the sides the codec takes with the other side fixed, found
// by halving from one side it takes; false when it takes none tried.
template <typename Takes>
bool TakenRange(Takes takes, int32_t* low, int32_t* high) {
  int32_t seed = 0;
  for (int32_t side : {16, 64, 256, 1024, 4096, 2, 4, 8, 32, 128, 512, 2048, 8192, 16384, 32767, 1}) {
    if (takes(side)) {
      seed = side;
      break;
    }
  }
  // Zero is never among the sides tried, so it can stand for no side taken.
  if (seed == 0) return false;
  // Both searches keep one side taken and one refused until they are neighbours; 0 and 32768 serve
  // as refused without being asked. If sides 8 to 2048 are taken, the seed is 16 and the lower
  // search asks 8, 4, 6 and 7, ending at 8. The ends describe the whole range only if the taken
  // sides form one unbroken run.
  int32_t refused = 0, taken = seed;  // the smallest taken side lies in (refused, taken]
  while (taken - refused > 1) {
    const int32_t middle = refused + (taken - refused) / 2;
    (takes(middle) ? taken : refused) = middle;
  }
  *low = taken;
  taken = seed;
  refused = 32768;
  while (refused - taken > 1) {
    const int32_t middle = taken + (refused - taken) / 2;
    (takes(middle) ? taken : refused) = middle;
  }
  *high = taken;
  return true;
}

// The codec is asked what the plug-in asks it: compress 24-bit frames of this
// size into its own FourCC.
bool CodecTakes(HIC codec, DWORD fourCC, int32_t width, int32_t height) {
  // The output format differs from the input in its compression alone. Any answer but ICERR_OK
  // counts as a refusal.
  BITMAPINFOHEADER input = DibFormat(width, height), output = input;
  output.biCompression = fourCC;
  return ICSendMessage(codec, ICM_COMPRESS_QUERY, (DWORD_PTR)&input, (DWORD_PTR)&output) == ICERR_OK;
}

std::string ExplainCodec(const Clip& clip, const EncoderSettings& s) {
  if (s.codecIndex >= CodecCount) return std::string();
  const DWORD fourCC = CodecTable[s.codecIndex].fourCC;
  const std::string name(CodecTable[s.codecIndex].label, 4);
  // From here on the handle must reach ICClose, so the code between collects its text in why and
  // does not return early.
  HIC codec = ICOpen(ICTYPE_VIDEO, fourCC, ICMODE_COMPRESS);
  if (codec == nullptr) {
    if (s.codecIndex == 0) return "no MPEG-4 V1 encoder is installed (FourCC MPG4)";
    return "no encoder for FourCC " + name + " is installed";
  }
  std::string why;
  if (!CodecTakes(codec, fourCC, clip.width, clip.height)) {
    why = "the " + name + " encoder refuses " + SizeText(clip.width, clip.height) + " frames";
    const int32_t width = clip.width, height = clip.height;
    // All three searches share these two. Each condition runs its search before the chosen text
    // reads them, so every text gets its own range.
    int32_t low, high;
    if (TakenRange([&](int32_t side) { return CodecTakes(codec, fourCC, side, side); }, &low, &high))
      why += ": it takes square frames from " + SizeText(low, low) + " to " + SizeText(high, high);
    why += TakenRange([&](int32_t h) { return CodecTakes(codec, fourCC, width, h); }, &low, &high)
               ? "; " + std::to_string(width) + " wide, heights " + std::to_string(low) + " to " + std::to_string(high)
               : "; none " + std::to_string(width) + " wide";
    why += TakenRange([&](int32_t w) { return CodecTakes(codec, fourCC, w, height); }, &low, &high)
               ? "; " + std::to_string(height) + " high, widths " + std::to_string(low) + " to " + std::to_string(high)
               : "; none " + std::to_string(height) + " high";
  }
  ICClose(codec);
  return why;
}

}  // namespace

// Options that were not given keep their defaults. The codec index and key source are narrowed to
// eight bits.
EncoderSettings JobSettings(const HostOptions& o) {
  EncoderSettings s;
  SetDefaultSettings(&s);
  if (o.codecIndex.set) s.codecIndex = (uint8_t)o.codecIndex.value;
  if (o.bitrate.set) s.bitrate = o.bitrate.value;
  if (o.keyInterval.set) s.keyInterval = o.keyInterval.value;
  if (o.keyInfoSource.set) s.keyInfoSource = (uint8_t)o.keyInfoSource.value;
  return s;
}

std::string DescribeListFault(const std::string& path, const ListWalk& walk) {
  const std::string file = "'" + path + "'";
  switch (walk.fault) {
    case ListCannotOpen:
      return file + ": cannot open it";
    case ListNoHeader:
      return file + ": no header line '<Key-frame List>'";
    case ListNoEndLine:
      return file + ": no end line '<End of Key-frame List>' (the file ends at line " +
             std::to_string(walk.lineNumber) + ")";
    case ListOutOfOrder:
      return file + " line " + std::to_string(walk.lineNumber) + ": " + std::to_string(walk.value) +
             " is not greater than " + std::to_string(walk.last);
  }
  // Reached when the walk has no fault described above, leaving just the quoted path.
  return file;
}

std::string ExplainWriteFailure(const std::string& path) {
  const std::string problem = WriteProblem(path);
  return problem.empty() ? std::string() : "cannot write '" + path + "': " + problem;
}

// The codec is opened only after size, rate and plan have passed, so it is never asked about a
// size that is not positive.
std::string ExplainRefusedJob(const HostOptions& o, const Clip& clip, int32_t frameCount,
                              const std::vector<uint32_t>* marks) {
  const EncoderSettings s = JobSettings(o);
  std::string why = ExplainGeometryAndRate(clip, s);
  if (why.empty()) why = ExplainPlan(o, frameCount, s, marks);
  if (why.empty()) why = ExplainCodec(clip, s);
  if (why.empty()) why = ExplainWriteFailure(o.output);
  return why;
}

std::string CheckWrittenLog(const std::string& path) {
  const PathFacts facts = LookAtPath(path);
  // Starting from ListOk means that a path which is not read has no list fault of its own.
  ListWalk walk = {ListOk, 0, 0, 0, 0};
  // Anything but a regular file might never end: the system's word on
  // writing to it is all there is to go by.
  if (facts.kind == PathKind::Regular) walk = ReadListFile(path.c_str(), nullptr, nullptr);
  if (facts.kind == PathKind::Regular && walk.fault == ListOk) return std::string();
  const std::string problem = WriteProblem(path);
  const std::string reason = problem.empty() ? std::string() : ": " + problem;
  if (facts.kind == PathKind::Missing) return "the key-frame log '" + path + "' was not written" + reason;
  // A device or pipe, for example, is reported only when the system names a problem with writing
  // to it.
  if (facts.kind != PathKind::Regular)
    return problem.empty() ? std::string() : "the key-frame log '" + path + "' was not written" + reason;
  return "the key-frame log " + DescribeListFault(path, walk) + reason;
}

int CheckFinishedJob(const HostOptions& o, int32_t requested, const JobRun& run, int code) {
  if (run.interrupted) {
    // This replaces whatever code came in: signal 2 gives 130. The frame count is not checked,
    // since a stopped job may well be short.
    code = 128 + run.stopSignal;
    std::fprintf(stderr, "tr8k: stopped by %s; the AVI holds the frames before it\n",
                 StopSignalName(run.stopSignal).c_str());
  } else {
    // The plug-in calls a job it ran to the end a success, whatever the file
    // took; a short or unreadable AVI is a failure all the same.
    AviContents contents;
    std::string error;
    const bool readable = ReadAviContents(o.output, &contents, &error);
    // More samples than requested pass. With 120 of 300 the message gives both numbers, followed
    // by the write problem if there is one.
    if (!readable || contents.samples.size() < (size_t)requested) {
      const std::string why = ExplainWriteFailure(o.output);
      std::string message = readable ? "only " + std::to_string(contents.samples.size()) + " of " +
                                           std::to_string(requested) + " frames reached the AVI"
                                     : std::string();
      if (!why.empty()) message += (message.empty() ? "" : "; ") + why;
      if (!message.empty()) std::fprintf(stderr, "tr8k: %s\n", message.c_str());
      if (code == ExitOk) code = ExitJobFailed;
    }
  }
  // The log is checked after an interrupted job too, but a bad one changes the code only if it is
  // still ExitOk, so an earlier failure or signal code survives.
  if (!o.logPath.empty()) {
    const std::string problem = CheckWrittenLog(o.logPath);
    if (!problem.empty()) {
      std::fprintf(stderr, "tr8k: warning: %s\n", problem.c_str());
      if (code == ExitOk) code = ExitJobFailed;
    }
  }
  return code;
}
