#include "host/join.h"

#include <cstdio>
#include <cstring>

#include "host/audio_mux.h"
#include "host/avi_index.h"
#include "host/host_main.h"
#include "host/host_system.h"
#include "host/marks.h"
#include "host/options.h"
#include "host/output_guard.h"
#include "host/segments.h"
#include "platform/platform.h"

namespace {

std::vector<uint32_t> KeyFrameIndices(const AviContents& contents) {
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < contents.samples.size(); i++)
    if (contents.samples[i].key) keys.push_back((uint32_t)i);
  return keys;
}

bool SameStream(const AviContents& a, const AviContents& b) {
  return a.handler == b.handler && a.compression == b.compression && a.width == b.width && a.height == b.height &&
         a.rate == b.rate && a.scale == b.scale && a.format == b.format;
}

// The stream description the plug-in's job fills for a job of this many
// frames saved at output.
AVISTREAMINFOA StreamInfo(const AviContents& first, size_t samples, const std::string& output) {
  AVISTREAMINFOA info;
  std::memset(&info, 0, sizeof info);
  info.fccType = streamtypeVIDEO;
  info.fccHandler = first.handler;
  info.dwScale = first.scale;
  info.dwRate = first.rate;
  info.dwLength = (DWORD)samples;
  info.rcFrame.right = first.width;
  info.rcFrame.bottom = first.height;
  std::strncpy(info.szName, output.c_str(), sizeof(info.szName) - 1);
  return info;
}

struct Writer {
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  // Releasing the stream and the file finishes the AVI on disk.
  ~Writer() {
    if (stream != nullptr) AVIStreamRelease(stream);
    if (file != nullptr) AVIFileRelease(file);
  }
};

bool CopySamples(const std::string& part, const AviContents& contents, Writer* writer, LONG* next,
                 std::vector<uint8_t>* buffer, std::string* error) {
  FILE* file = std::fopen(part.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open '" + part + "'";
    return false;
  }
  bool ok = true;
  for (const AviSample& sample : contents.samples) {
    buffer->resize(sample.size);
    if (!SeekFile(file, sample.offset) ||
        (sample.size != 0 && std::fread(buffer->data(), 1, sample.size, file) != sample.size)) {
      *error = "cannot read frame " + std::to_string(*next) + " from '" + part + "'";
      ok = false;
      break;
    }
    if (AVIStreamWrite(writer->stream, *next, 1, buffer->data(), (LONG)sample.size,
                       sample.key ? AVIIF_KEYFRAME : 0, nullptr, nullptr) != AVIERR_OK) {
      *error = "cannot write frame " + std::to_string(*next) + " of the joined AVI";
      ok = false;
      break;
    }
    ++*next;
  }
  std::fclose(file);
  return ok;
}

}  // namespace

std::string PartLogPath(const std::string& part) {
  const size_t slash = part.find_last_of('/');
  const size_t dot = part.find_last_of('.');
  const size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : part.size();
  return part.substr(0, stem) + ".txt";
}

bool JoinParts(const std::vector<std::string>& parts, const std::vector<std::string>& partLogs,
               const std::string& output, const std::string& logPath, JoinedFile* joined, std::string* error) {
  *joined = JoinedFile();
  std::vector<AviContents> contents(parts.size());
  std::vector<uint32_t> log;
  size_t total = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    if (!ReadAviContents(parts[i], &contents[i], error)) return false;
    if (!SameStream(contents[0], contents[i])) {
      *error = "'" + parts[i] + "' holds another stream than '" + parts[0] + "' (codec, size, rate or format differ)";
      return false;
    }
    const std::vector<uint32_t> keys = KeyFrameIndices(contents[i]);
    if (!contents[i].samples.empty() && (keys.empty() || keys[0] != 0)) {
      *error = "'" + parts[i] + "' does not start with a key frame, so it cannot follow another part";
      return false;
    }
    if (!logPath.empty()) {
      std::vector<uint32_t> partLog;
      std::string why;
      if (!ReadMarksFile(partLogs[i], &partLog, &why)) {
        *error = "cannot read the key-frame log of '" + parts[i] + "' ('" + partLogs[i] + "')";
        return false;
      }
      if (partLog != keys) {
        *error = "the log '" + partLogs[i] + "' does not list the key frames of '" + parts[i] +
                 "'; is it from another run?";
        return false;
      }
      for (uint32_t key : partLog) log.push_back(key + (uint32_t)total);
    }
    total += contents[i].samples.size();
  }
  if (total > 0x7FFFFFFF) {
    *error = "the parts hold more frames than one AVI takes";
    return false;
  }
  {
    // The plug-in's job empties its file first; so does the join, so that
    // a join that fails leaves no stale movie behind.
    FILE* empty = std::fopen(output.c_str(), "wb");
    if (empty == nullptr) {
      *error = "cannot write '" + output + "'";
      return false;
    }
    std::fclose(empty);
    Writer writer;
    AVISTREAMINFOA info = StreamInfo(contents[0], total, output);
    if (AVIFileOpenA(&writer.file, output.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
        AVIFileCreateStreamA(writer.file, &writer.stream, &info) != AVIERR_OK ||
        AVIStreamSetFormat(writer.stream, 0, contents[0].format.data(), (LONG)contents[0].format.size()) !=
            AVIERR_OK) {
      *error = "cannot write '" + output + "'";
      return false;
    }
    LONG next = 0;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < parts.size(); i++)
      if (!CopySamples(parts[i], contents[i], &writer, &next, &buffer, error)) return false;
  }
  if (!logPath.empty() && !WriteKeyFrameListFile(logPath, log)) {
    *error = "cannot write the key-frame log '" + logPath + "'";
    return false;
  }
  joined->samples = total;
  joined->keyFrames = 0;
  for (const AviContents& part : contents) joined->keyFrames += CountKeyFrames(part);
  return true;
}

int RunJoinCommand(const HostOptions& options) {
  const std::vector<std::string>& parts = options.segmenting.parts;
  std::vector<std::string> logs;
  for (const std::string& part : parts) {
    if (part == options.output) return FailWith(ExitUsage, "the output '" + part + "' is one of the parts");
    logs.push_back(PartLogPath(part));
  }
  if (const int refused = GuardJobFiles(options)) return refused;
  JoinedFile joined;
  std::string error;
  AVIFileInit();
  const bool ok = JoinParts(parts, logs, options.output, options.logPath, &joined, &error);
  AVIFileExit();
  if (!ok) return FailWith(ExitInput, error);
  std::printf("tr8k: joined %zu parts: %zu frames, %zu key frames, to %s\n", parts.size(), joined.samples,
              joined.keyFrames, options.output.c_str());
  std::fflush(stdout);
  const std::string& input = options.segmenting.audioFrom;
  if (input.empty()) return ExitOk;
  // The sound goes in once, on the joined file, as for a job run whole.
  AudioOptions audio;
  audio.keep = !options.noAudio;
  std::string summary;
  if (!MuxAudio(input, options.output, audio, &summary, &error))
    return FailWith(ExitJobFailed, "audio: not added: " + error + "; the AVI holds the video only");
  std::fprintf(stderr, "tr8k: audio: %s\n", summary.c_str());
  return ExitOk;
}
