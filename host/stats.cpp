/*
 * Builds one JobStats record from an AVI's sample list and the key-frame causes noted while it was
 * encoded, then renders it as end-of-job text, a rate warning or JSON. MakeJobStats fills only
 * what those two sources give; the caller adds the output name, file size, request, times and
 * picture error before it formats anything. The formatters leave the record unchanged and derive
 * duration, rate and key count from it through the same small functions, so the text and the JSON
 * agree. Figures that were not measured stay zero or negative, and the formatters test for that.
 */
#include "host/stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/text_out.h"

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      out += FormatText("\\u%04x", c);
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// JSON has no NaN or infinity; an unknown figure is null.
std::string JsonNumber(double value, const char* format) {
  if (!std::isfinite(value)) return "null";
  return FormatText(format, value);
}

// Each limit belongs to the larger unit: 1023 prints as "1023 bytes", 1024 as "1.0 KiB" and 1536
// as "1.5 KiB".
std::string Bytes(uint64_t bytes) {
  if (bytes >= 1024 * 1024) return FormatText("%.1f MiB", (double)bytes / (1024.0 * 1024.0));
  if (bytes >= 1024) return FormatText("%.1f KiB", (double)bytes / 1024.0);
  return FormatText("%llu bytes", (unsigned long long)bytes);
}

// Goes by the recorded cause and not by FrameStat::forced. RateWarning counts key frames with this
// test, but adds to their cost only where the flag is set as well.
bool IsForcedCause(KeyCause cause) {
  return cause == KeyCause::Plan || cause == KeyCause::Scene || cause == KeyCause::Noise;
}

}  // namespace

JobStats MakeJobStats(const AviContents& contents, const std::vector<FrameCause>& causes) {
  JobStats stats;
  stats.codec = FourCCText(contents.handler);
  stats.width = contents.width;
  stats.height = contents.height;
  stats.rate = contents.rate;
  stats.scale = contents.scale;
  // True as soon as the list holds an entry, even if none of them agrees with the file below.
  stats.causesSeen = !causes.empty();
  for (size_t i = 0; i < contents.samples.size(); ++i) {
    FrameStat frame;
    frame.size = contents.samples[i].size;
    frame.key = contents.samples[i].key;
    stats.videoBytes += frame.size;
    // The file is the truth; a cause counts only for the frame it was seen on.
    const bool agrees = i < causes.size() && causes[i].key == frame.key && causes[i].size == frame.size;
    // Entries pair up with samples by position, and both key flag and size must match. A 9000-byte
    // key sample whose entry says 8990 bytes keeps its size, but its cause becomes Unknown unless
    // it is frame 0. A delta that disagrees keeps the defaults.
    if (agrees) {
      frame.cause = causes[i].cause;
      frame.forced = causes[i].forced;
      frame.rejectedSize = causes[i].rejectedSize;
    } else if (frame.key) {
      frame.cause = i == 0 ? KeyCause::First : KeyCause::Unknown;
    }
    stats.frames.push_back(frame);
  }
  return stats;
}

// The frame rate is rate / scale, so 300 frames at 30000/1001 last 10.01 s. The cast comes first
// so that the product is formed in double and cannot overflow 32 bits. A zero rate gives 0, which
// AchievedKbps takes as "no rate".
double DurationSeconds(const JobStats& s) {
  return s.rate > 0 ? (double)s.frames.size() * s.scale / s.rate : 0;
}

// For example, 1,280,000 video bytes over 10 s are 1000 kbit/s. Container overhead is not in it,
// since videoBytes sums the samples alone.
double AchievedKbps(const JobStats& s) {
  const double seconds = DurationSeconds(s);
  return seconds > 0 ? (double)s.videoBytes * 8.0 / 1024.0 / seconds : 0;
}

size_t KeyFrameCount(const JobStats& s) {
  size_t keys = 0;
  for (const FrameStat& f : s.frames) keys += f.key ? 1 : 0;
  return keys;
}

std::string FormatSummary(const JobStats& s) {
  std::string text = FormatText("tr8k: wrote %zu of %d frames, %zu key frames, %s %dx%d, to %s\n", s.frames.size(),
                            s.requestedFrames, KeyFrameCount(s), s.codec.c_str(), s.width, s.height, s.output.c_str());
  const double kbps = AchievedKbps(s);
  std::string rate = FormatText("tr8k: %s file, %.2f s of video at %.0f kbit/s", Bytes(s.fileBytes).c_str(), DurationSeconds(s), kbps);
  // A request of 0 means not known, so the comparison is left out, which also avoids dividing by
  // it.
  if (s.requestKbps > 0)
    rate += FormatText(" for a request of %.0f (%.2fx)", s.requestKbps, kbps / s.requestKbps);
  text += rate + " (1 kbit = 1024 bits)\n";

  // Indexed by the cause's numeric value, so KeyCauseCount must stay above every cause a frame can
  // carry.
  std::vector<size_t> counts(KeyCauseCount, 0);
  for (const FrameStat& f : s.frames)
    if (f.key) counts[(size_t)f.cause]++;
  std::string causes;
  // Value 0 is skipped, and causes without key frames are left out; the JSON lists those with a
  // zero instead.
  for (int c = 1; c < KeyCauseCount; ++c) {
    if (counts[c] == 0) continue;
    causes += FormatText("%s%zu %s", causes.empty() ? "" : ", ", counts[c], KeyCauseName((KeyCause)c));
  }
  if (!causes.empty()) text += "tr8k: key frames: " + causes + "\n";
  // Starts below any measured value. Frames that were not compared hold -1 too, so the result
  // stays negative when none was, and the PSNR line is dropped.
  double worst = -1;
  for (const FrameStat& f : s.frames) worst = std::max(worst, f.worstBlock);
  if (s.psnr >= 0 && worst >= 0)
    text += FormatText("tr8k: PSNR (luma) %.2f dB, worst 8x8 block %.2f (mean |dY|)\n", s.psnr, worst);
  if (s.encodeSeconds > 0)
    text += FormatText("tr8k: encoded in %.2f s, %.1f fps\n", s.encodeSeconds, (double)s.frames.size() / s.encodeSeconds);
  return text;
}

// Returns empty up to and including 1.5 times the request: at 1000 kbit/s requested, 1500 is quiet
// and 1501 warns. Beyond that, the tests run from least to most knowledge: causes not seen, no
// forced key frames, too high even without them, and last the forced key frames themselves.
std::string RateWarning(const JobStats& s) {
  const double kbps = AchievedKbps(s), limit = 1.5 * s.requestKbps;
  if (s.requestKbps <= 0 || kbps <= limit) return std::string();
  const double times = kbps / s.requestKbps;
  if (!s.causesSeen)
    return FormatText("tr8k: warning: the rate is %.2fx the request, with %zu key frames (their causes are not "
                      "seen here)\n",
                      times, KeyFrameCount(s));
  size_t forced = 0;
  uint64_t extra = 0;  // what forcing cost over the deltas it replaced
  for (const FrameStat& f : s.frames) {
    if (!f.key || !IsForcedCause(f.cause)) continue;
    forced++;
    // A 20000-byte key frame in place of a 5000-byte delta adds 15000. The size test keeps the
    // unsigned subtraction from wrapping when the key frame is the smaller one. No frame adds more
    // than its own size, so extra cannot exceed videoBytes below.
    if (f.forced && f.size > f.rejectedSize) extra += f.size - f.rejectedSize;
  }
  const double seconds = DurationSeconds(s);
  // The rate the file would have with the rejected deltas in place of the forced key frames. With
  // a request of 1000 and a file at 1800, a result of 1600 still passes the limit and blames the
  // codec, while 1200 blames the forced key frames.
  const double withoutExtra = seconds > 0 ? (double)(s.videoBytes - extra) * 8.0 / 1024.0 / seconds : kbps;
  if (forced == 0)
    return FormatText("tr8k: warning: the rate is %.2fx the request; the codec did not hold it (%zu key frames, "
                      "none forced)\n",
                      times, KeyFrameCount(s));
  if (withoutExtra > limit)
    return FormatText("tr8k: warning: the rate is %.2fx the request; the codec did not hold it (forced key frames "
                      "added %s)\n",
                      times, Bytes(extra).c_str());
  return FormatText("tr8k: warning: %zu forced key frames took the rate to %.2fx the request (%s more than the "
                    "deltas they replaced); a higher --y-difference or --pixel-count, or --engine none, forces "
                    "fewer\n",
                    forced, times, Bytes(extra).c_str());
}

// The text is put together by hand, so each piece brings its own comma and new fields must keep
// that up. Unknown figures are written as null and keep their name, so a reader finds the same
// top-level fields for any job.
std::string FormatStatsJson(const JobStats& s) {
  const double seconds = DurationSeconds(s);
  std::string json = "{\n";
  json += "  \"output\": " + JsonString(s.output) + ",\n";
  json += "  \"codec\": " + JsonString(s.codec) + ",\n";
  json += FormatText("  \"width\": %d,\n  \"height\": %d,\n", s.width, s.height);
  json += FormatText("  \"frame_rate\": [%u, %u],\n", s.rate, s.scale);
  json += FormatText("  \"frames\": %zu,\n  \"frames_requested\": %d,\n", s.frames.size(), s.requestedFrames);
  json += FormatText("  \"key_frames\": %zu,\n", KeyFrameCount(s));
  json += FormatText("  \"file_bytes\": %llu,\n  \"video_bytes\": %llu,\n", (unsigned long long)s.fileBytes,
                 (unsigned long long)s.videoBytes);
  json += "  \"duration_seconds\": " + JsonNumber(seconds, "%.6f") + ",\n";
  json += "  \"kbit_per_second\": " + JsonNumber(AchievedKbps(s), "%.3f") + ",\n";
  json += "  \"requested_kbit_per_second\": " + (s.requestKbps > 0 ? JsonNumber(s.requestKbps, "%.0f") : "null") + ",\n";
  json += "  \"kbit\": 1024,\n";
  json += "  \"encode_seconds\": " + (s.encodeSeconds > 0 ? JsonNumber(s.encodeSeconds, "%.3f") : "null") + ",\n";
  json += "  \"encode_fps\": " +
          (s.encodeSeconds > 0 ? JsonNumber((double)s.frames.size() / s.encodeSeconds, "%.2f") : "null") + ",\n";
  json += "  \"psnr_luma\": " + (s.psnr >= 0 ? JsonNumber(s.psnr, "%.3f") : "null") + ",\n";
  json += std::string("  \"causes_seen\": ") + (s.causesSeen ? "true" : "false") + ",\n";
  std::vector<size_t> counts(KeyCauseCount, 0);
  for (const FrameStat& f : s.frames)
    if (f.key) counts[(size_t)f.cause]++;
  json += "  \"key_frames_by_cause\": {";
  // Every cause from 1 up is written, zero counts included, so the keys do not depend on the job.
  // The first entry is the one without a comma before it.
  for (int c = 1; c < KeyCauseCount; ++c)
    json += FormatText("%s\"%s\": %zu", c > 1 ? ", " : "", KeyCauseName((KeyCause)c), counts[c]);
  json += "},\n  \"frame_list\": [\n";
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const FrameStat& f = s.frames[i];
    // A delta has a null cause. The quoted name is a temporary string that lives until this whole
    // statement ends, so its c_str() is valid during the call.
    json += FormatText("    {\"frame\": %zu, \"bytes\": %u, \"type\": \"%s\", \"cause\": %s", i, f.size,
                   f.key ? "key" : "delta", f.key ? ("\"" + std::string(KeyCauseName(f.cause)) + "\"").c_str() : "null");
    // Present only on forced frames, so readers must treat this field as optional.
    if (f.forced) json += FormatText(", \"rejected_delta_bytes\": %u", f.rejectedSize);
    json += ", \"worst_block\": " + (f.worstBlock >= 0 ? JsonNumber(f.worstBlock, "%.3f") : "null");
    // The last entry takes no comma. With no frames at all the loop is skipped and the list is a
    // valid empty array.
    json += i + 1 < s.frames.size() ? "},\n" : "}\n";
  }
  json += "  ]\n}\n";
  return json;
}

// Binary mode keeps line ends as given. An existing file is truncated on opening, so a failed
// write can leave a partial file behind.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered data may reach the disk only on closing, so a full disk can first show here; a failed
  // close therefore counts as a failed write.
  if (std::fclose(file) != 0) written = false;
  if (!written) *error = "cannot write " + path + " whole";
  return written;
}
