/*
 * Builds one AVI from several by copying their coded samples unchanged, so nothing is encoded
 * again. JoinParts reads and checks the parts, then passes a JoinOutput through StartJoin,
 * AppendJoinPart for the parts in order, and FinishJoin; its running sample count gives both the
 * next frame number and the offset for log entries. A failure from StartJoin on leads to
 * AbandonJoin, which discards what was written. Where possible the data goes to a new file in a
 * folder beside the output and is moved onto it at the end. The AVIFile library has to be
 * initialised around all this, as RunJoinCommand does.
 */
#include "host/join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/audio_mux.h"
#include "host/host_main.h"
#include "host/host_system.h"
#include "host/marks.h"
#include "host/options.h"
#include "host/output_guard.h"
#include "host/segments.h"

namespace {

// Rate and scale are compared as stored, not as a quotient: 50/2 and 25/1 count as different
// streams although both mean 25 frames a second.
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

// Releasing the stream and the file finishes the AVI on disk.
void CloseWriter(JoinOutput* join) {
  if (join->stream != nullptr) AVIStreamRelease(join->stream);
  if (join->file != nullptr) AVIFileRelease(join->file);
  // Cleared so that a second call does nothing; AbandonJoin after a failed FinishJoin relies on
  // this.
  join->stream = nullptr;
  join->file = nullptr;
}

// Copies the samples from part.skip on and numbers them on from joined.samples. With 120 samples
// joined and a skip of 8, sample 8 of the part becomes frame 120.
bool CopySamples(const ReadPart& read, JoinOutput* join, std::string* error) {
  FILE* file = std::fopen(read.part.avi.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open '" + read.part.avi + "'";
    return false;
  }
  bool ok = true;
  LONG next = (LONG)join->joined.samples;
  const std::vector<AviSample>& samples = read.contents.samples;
  for (size_t i = read.part.skip; i < samples.size(); i++) {
    const AviSample& sample = samples[i];
    join->buffer.resize(sample.size);
    // An empty sample has nothing to read but is still written, so that later frames keep their
    // positions.
    if (!SeekFile(file, sample.offset) ||
        (sample.size != 0 && std::fread(join->buffer.data(), 1, sample.size, file) != sample.size)) {
      *error = "cannot read frame " + std::to_string(i) + " from '" + read.part.avi + "'";
      ok = false;
      break;
    }
    if (AVIStreamWrite(join->stream, next, 1, join->buffer.data(), (LONG)sample.size,
                       sample.key ? AVIIF_KEYFRAME : 0, nullptr, nullptr) != AVIERR_OK) {
      *error = "cannot write frame " + std::to_string(next) + " of the joined AVI";
      ok = false;
      break;
    }
    next++;
    join->joined.keyFrames += sample.key ? 1 : 0;
  }
  join->joined.samples = (size_t)next;
  std::fclose(file);
  return ok;
}

}  // namespace

// The folder lies in the output's own directory so that the later rename need not cross file
// systems. For "out/a.avi" and kind "joining" the pattern is "out/.a.avi.joining-XXXXXX"; mkdtemp
// fills in the X's in place, hence the writable copy with its own final zero.
bool MakeFolderBeside(const std::string& output, const char* kind, std::string* folder, std::string* error) {
  const size_t slash = output.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : output.substr(0, slash);
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  std::string pattern = directory + "/." + name + "." + kind + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    *error = "cannot make a folder beside '" + output + "': " + std::strerror(errno);
    return false;
  }
  *folder = buffer.data();
  return true;
}

// A file the file system emptied is flushed to the disk when it is closed,
// which held the end of a job up by a tenth of a second or more.
bool MayReplaceOutput(const std::string& output) {
  // lstat looks at a symbolic link itself, so a link is not a regular file and is refused. So is a
  // file with further hard links, whose other names would keep the old content, and one of another
  // user or group, since a new file could change its ownership.
  struct stat info;
  return lstat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         info.st_uid == geteuid() && info.st_gid == getegid();
}

// A dot starts an extension only after the last slash: "seg.1/part.avi" and "seg.1/part" both give
// "seg.1/part.txt".
std::string PartLogPath(const std::string& part) {
  const size_t slash = part.find_last_of('/');
  const size_t dot = part.find_last_of('.');
  const size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : part.size();
  return part.substr(0, stem) + ".txt";
}

bool ReadJoinPart(const JoinPart& part, bool withLog, const ReadPart* after, ReadPart* read, std::string* error) {
  read->part = part;
  read->log.clear();
  if (!ReadAviContents(part.avi, &read->contents, error)) return false;
  if (after != nullptr && !SameStream(after->contents, read->contents)) {
    *error = "'" + part.avi + "' holds another stream than '" + after->part.avi +
             "' (codec, size, rate or format differ)";
    return false;
  }
  const std::vector<AviSample>& samples = read->contents.samples;
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < samples.size(); i++)
    if (samples[i].key) keys.push_back((uint32_t)i);
  // The first sample kept follows another part's last frame, so it must decode without earlier
  // ones. A part with no more samples than its skip passes and adds no frames.
  if (samples.size() > part.skip && !samples[part.skip].key) {
    *error = part.skip == 0 ? "'" + part.avi + "' does not start with a key frame, so it cannot follow another part"
                            : "frame " + std::to_string(part.skip) + " of '" + part.avi +
                                  "', where its segment starts, is not a key frame";
    return false;
  }
  if (!withLog) return true;
  std::vector<uint32_t> partLog;
  std::string why;
  if (!ReadMarksFile(part.log, &partLog, &why)) {
    *error = "cannot read the key-frame log of '" + part.avi + "' ('" + part.log + "')";
    return false;
  }
  // The log is compared with the whole part, skipped samples included, before the skip is taken
  // off. With skip 8 and keys 0, 8 and 30, all three are checked and read->log gets 0 and 22.
  if (partLog != keys) {
    *error = "the log '" + part.log + "' does not list the key frames of '" + part.avi + "'; is it from another run?";
    return false;
  }
  for (uint32_t key : partLog)
    if (key >= part.skip) read->log.push_back(key - (uint32_t)part.skip);
  return true;
}

bool StartJoin(const std::string& output, const std::string& logPath, size_t expectedSamples,
               const std::string& replaceFrom, JoinOutput* join, std::string* error) {
  // A writer still open in join is closed before the reset would lose its pointers, so join must
  // be an initialised object. An empty replaceFrom means that the output is written in place.
  CloseWriter(join);
  *join = JoinOutput();
  join->path = output;
  join->writing = replaceFrom.empty() ? output : replaceFrom;
  join->logPath = logPath;
  join->expectedSamples = expectedSamples;
  // The plug-in's job empties its file first; so does the join.
  FILE* empty = std::fopen(output.c_str(), "wb");
  struct stat info;
  if (empty == nullptr || fstat(fileno(empty), &info) != 0) {
    if (empty != nullptr) std::fclose(empty);
    *error = "cannot write '" + output + "'";
    return false;
  }
  // Kept for FinishJoin, which gives these permission bits to the file that takes the output's
  // place.
  join->mode = (unsigned)info.st_mode & 07777;
  std::fclose(empty);
  return true;
}

bool AppendJoinPart(JoinOutput* join, const ReadPart& part, std::string* error) {
  if (!join->started) {
    // The stream takes the first part's description and format.
    join->first.part = part.part;
    join->first.contents = part.contents;
    join->first.contents.samples.clear();
    AVISTREAMINFOA info = StreamInfo(join->first.contents, join->expectedSamples, join->path);
    if (AVIFileOpenA(&join->file, join->writing.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
        AVIFileCreateStreamA(join->file, &join->stream, &info) != AVIERR_OK ||
        AVIStreamSetFormat(join->stream, 0, join->first.contents.format.data(),
                           (LONG)join->first.contents.format.size()) !=
            AVIERR_OK) {
      *error = "cannot write '" + join->path + "'";
      return false;
    }
    join->started = true;
  } else if (!SameStream(join->first.contents, part.contents)) {
    *error = "'" + part.part.avi + "' holds another stream than '" + join->first.part.avi +
             "' (codec, size, rate or format differ)";
    return false;
  }
  // Compared first because the subtraction is unsigned: 5 samples with a skip of 8 would wrap to a
  // huge count instead of giving 0.
  const size_t kept = part.contents.samples.size() > part.part.skip ? part.contents.samples.size() - part.part.skip : 0;
  if (join->joined.samples + kept > 0x7FFFFFFF) {
    *error = "the parts hold more frames than one AVI takes";
    return false;
  }
  // Must come before CopySamples, which moves joined.samples on. With 120 samples joined, key 22
  // of the part is logged as 142.
  for (uint32_t key : part.log) join->log.push_back(key + (uint32_t)join->joined.samples);
  return CopySamples(part, join, error);
}

bool FinishJoin(JoinOutput* join, std::string* error) {
  // Without a part there is no stream format to write: the output stays
  // empty, as StartJoin left it.
  CloseWriter(join);
  // The output, emptied when the join started, goes first: the file
  // system flushes a file renamed onto another one to the disk at once.
  if (join->started && join->writing != join->path &&
      (chmod(join->writing.c_str(), (mode_t)join->mode) != 0 || std::remove(join->path.c_str()) != 0 ||
       std::rename(join->writing.c_str(), join->path.c_str()) != 0)) {
    *error = "cannot move the joined AVI onto '" + join->path + "'";
    return false;
  }
  // The log is written once the AVI is in place, and also when no part was added and the list is
  // empty.
  if (!join->logPath.empty() && !WriteKeyFrameListFile(join->logPath, join->log)) {
    *error = "cannot write the key-frame log '" + join->logPath + "'";
    return false;
  }
  return true;
}

// Empties the output even when the move was done and just the log failed. The partly written file
// is removed so that the rmdir in JoinParts finds its folder empty.
void AbandonJoin(JoinOutput* join) {
  CloseWriter(join);
  if (join->writing != join->path) std::remove(join->writing.c_str());
  if (FILE* empty = std::fopen(join->path.c_str(), "wb")) std::fclose(empty);
}

bool JoinParts(const std::vector<JoinPart>& parts, const std::string& output, const std::string& logPath,
               JoinedFile* joined, std::string* error) {
  *joined = JoinedFile();
  std::vector<ReadPart> read(parts.size());
  size_t total = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    // The parts are all read before the output is touched, so a bad one leaves an existing output
    // as it was. The vector has its full size already, which keeps the pointer to read[0] valid.
    if (!ReadJoinPart(parts[i], !logPath.empty(), i > 0 ? &read[0] : nullptr, &read[i], error)) return false;
    const size_t samples = read[i].contents.samples.size();
    total += samples > parts[i].skip ? samples - parts[i].skip : 0;
  }
  if (total > 0x7FFFFFFF) {
    *error = "the parts hold more frames than one AVI takes";
    return false;
  }
  // The AVI is written as a new file in a folder of its own beside the
  // output (a name nobody else can make first), which then takes the
  // output's place. An output that may not be replaced so is written in
  // place, as is one beside which no folder can be made.
  struct stat info;
  const bool missing = lstat(output.c_str(), &info) != 0 && errno == ENOENT;
  std::string folder, unused;
  const bool beside = (missing || MayReplaceOutput(output)) && MakeFolderBeside(output, "joining", &folder, &unused);
  JoinOutput join;
  bool ok = StartJoin(output, logPath, total, beside ? folder + "/joined.avi" : std::string(), &join, error);
  for (size_t i = 0; ok && i < read.size(); i++) ok = AppendJoinPart(&join, read[i], error);
  ok = ok && FinishJoin(&join, error);
  if (!ok) AbandonJoin(&join);
  if (beside) rmdir(folder.c_str());
  if (!ok) return false;
  *joined = join.joined;
  return true;
}

int RunJoinCommand(const HostOptions& options) {
  std::vector<JoinPart> parts;
  for (const std::string& part : options.segmenting.parts) {
    if (part == options.output) return FailWith(ExitUsage, "the output '" + part + "' is one of the parts");
    // Parts named on the command line are taken whole, with a skip of 0. Their logs are looked for
    // beside them, and read only if the join is to write a log too.
    parts.push_back(JoinPart{part, PartLogPath(part), 0});
  }
  if (const int refused = GuardJobFiles(options)) return refused;
  JoinedFile joined;
  std::string error;
  AVIFileInit();
  const bool ok = JoinParts(parts, options.output, options.logPath, &joined, &error);
  // Runs before the result is looked at, so that a failed join balances AVIFileInit as well.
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
  // A failure here leaves the joined AVI in place and shows in the message and the exit code.
  if (!MuxAudio(input, options.output, audio, &summary, &error))
    return FailWith(ExitJobFailed, "audio: not added: " + error + "; the AVI holds the video only");
  std::fprintf(stderr, "tr8k: audio: %s\n", summary.c_str());
  return ExitOk;
}
