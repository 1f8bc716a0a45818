/*
 * Decides, before a job or report goes on, whether its file arguments can be used together.
 * GuardJobFiles has FilesOfJob list the named files with their role and path facts, then refuses
 * clashing pairs, and only after that deals with outputs that already exist, asking the user where
 * that is possible. CheckListPath stands apart and judges a single list file. Messages about
 * refusals go to stderr through Refuse, while CheckListPath hands its text back to the caller.
 */
#include "host/output_guard.h"

#include <cstdio>
#include <vector>

#include "host/host_system.h"

namespace {

struct NamedFile {
  std::string option;  // as the message names it
  std::string path;
  bool written;
  PathFacts facts;
};

// Identity is compared by volume and file together, so the spelling of the paths does not matter.
// When only one side has an identity the two count as different, and two empty resolved paths
// never match.
bool SameFile(const PathFacts& a, const PathFacts& b) {
  if (a.identified && b.identified) return a.volume == b.volume && a.file == b.file;
  if (a.identified || b.identified) return false;
  // Devices without an identity, and files not there yet, by where they lead.
  return !a.resolved.empty() && a.resolved == b.resolved;
}

int Refuse(int code, const std::string& message) {
  std::fprintf(stderr, "tr8k: %s\n", message.c_str());
  return code;
}

std::vector<NamedFile> FilesOfJob(const HostOptions& o) {
  std::vector<NamedFile> files;
  if (o.report) {
    // "tr8k report": the AVI and its source are read, the picture written.
    files.push_back({"the AVI", o.input, false, {}});
    // These two values name no path in the file system, so looking them up could produce a false
    // clash.
    if (!o.reportSource.empty() && o.reportSource != "sample:" && o.reportSource != "-")
      files.push_back({"--source", o.reportSource, false, {}});
    if (!o.svgPath.empty()) files.push_back({"--svg", o.svgPath, true, {}});
    for (NamedFile& file : files) file.facts = LookAtPath(file.path);
    return files;
  }
  // Standard input is no file of the file system to clash with.
  if (!o.sample && !o.input.empty() && o.input != "-") files.push_back({"the input", o.input, false, {}});
  if (!o.listPath.empty()) files.push_back({"--list", o.listPath, false, {}});
  if (o.marks == MarksKind::File) files.push_back({"--marks", o.marksPath, false, {}});
  files.push_back({"-o", o.output, true, {}});
  if (!o.logPath.empty()) files.push_back({"--log", o.logPath, true, {}});
  if (!o.statsPath.empty()) files.push_back({"--stats", o.statsPath, true, {}});
  if (!o.svgPath.empty()) files.push_back({"--svg", o.svgPath, true, {}});
  for (NamedFile& file : files) file.facts = LookAtPath(file.path);
  return files;
}

// ffmpeg's question, asked only where someone can answer it.
bool MayOverwrite(const HostOptions& o, const NamedFile& file, std::string* why) {
  // Tested first, so -y wins if both flags are set.
  if (o.overwrite) return true;
  if (o.neverOverwrite) {
    *why = "File '" + file.path + "' already exists. Exiting.";
    return false;
  }
  // With the clip arriving on standard input, reading an answer there would swallow its bytes.
  if (!StdinIsTerminal() || o.input == "-") {
    *why = "File '" + file.path + "' already exists (" + file.option + "); -y overwrites it.";
    return false;
  }
  std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", file.path.c_str());
  std::fflush(stderr);
  char answer[64] = "";
  // Only the first character counts, so "yes" agrees, while an empty line or end of input
  // declines.
  if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return true;
  *why = "Not overwriting - exiting";
  return false;
}

// Callers rule out Regular beforehand, since it would come out as "missing" here.
const char* KindText(PathKind kind) {
  return kind == PathKind::Directory ? "a folder" : kind == PathKind::Other ? "a device, FIFO or socket" : "missing";
}

}  // namespace

bool CheckListPath(const char* what, const std::string& path, std::string* error) {
  const PathFacts facts = LookAtPath(path);
  if (facts.kind == PathKind::Regular) return true;
  if (facts.kind == PathKind::Missing)
    *error = std::string("cannot open ") + what + " '" + path + "': " + facts.error;
  else
    *error = std::string(what) + " '" + path + "' is " + KindText(facts.kind) + ", not a regular file" +
             (facts.error.empty() ? "" : " (" + facts.error + ")");
  return false;
}

// Clashes are settled before any question is asked, so -y cannot override them.
int GuardJobFiles(const HostOptions& o) {
  const std::vector<NamedFile> files = FilesOfJob(o);
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      const NamedFile &a = files[i], &b = files[j];
      // Two files that are only read may coincide, for example the same path given to --list and
      // --marks.
      if (!(a.written || b.written) || !SameFile(a.facts, b.facts)) continue;
      return Refuse(ExitUsage, a.option + " '" + a.path + "' and " + b.option + " '" + b.path +
                                   "' are the same file; writing one would destroy the other");
    }
  }
  for (const NamedFile& file : files) {
    if (!file.written || file.facts.kind == PathKind::Missing) continue;
    if (file.facts.kind == PathKind::Directory)
      return Refuse(ExitUsage, file.option + " '" + file.path + "' is a folder, not a file to write");
    std::string why;
    if (!MayOverwrite(o, file, &why)) return Refuse(ExitUsage, why);
  }
  return ExitOk;
}
