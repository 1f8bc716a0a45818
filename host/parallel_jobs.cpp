#include "host/parallel_jobs.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "host/host_main.h"
#include "host/host_system.h"
#include "host/join.h"
#include "host/plugin_host.h"
#include "host/output_guard.h"
#include "host/progress.h"
#include "host/part_causes.h"
#include "host/summary.h"
#include "host/segments.h"
#include "platform/platform.h"

namespace {

volatile sig_atomic_t interrupted = 0;

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnParentInterrupt(int signal) {
  if (interrupted == 0) interrupted = signal;
}

// The first Ctrl-C (or SIGTERM, SIGHUP) is passed on to the children as a
// Ctrl-C; a second of the same ends the program, and with it the children
// (each is stopped when its parent dies).
void CatchInterrupt() {
  interrupted = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnParentInterrupt;
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: the wait below wakes up
  // One stop's handler ends before another kind's starts, so the first stop
  // is the one recorded.
  sigemptyset(&action.sa_mask);
  for (int stop : StopSignals) sigaddset(&action.sa_mask, stop);
  for (int stop : StopSignals) sigaction(stop, &action, nullptr);
}

enum class ChildState { Waiting, Running, Done, Stopped, Failed };

struct Child {
  Segment segment;
  std::string part, log, causes;
  ChildState state = ChildState::Waiting;
  pid_t pid = -1;
  int output = -1;      // read end of the child's stdout and stderr
  int arguments = -1;   // where a waiting child reads its command line
  int32_t done = 0;     // frames the child said it has encoded
  int exitCode = 0;
  bool askedToStop = false;
  bool ready = false;   // it has shown progress, so it answers Ctrl-C
  bool killed = false;  // it ended by a signal, its part not finished
  bool joined = false;  // its part is in the output
  std::future<void> removed;  // its part's removal, under way once it is joined
  std::string pending;  // output not yet ended by a line feed
  std::vector<std::string> lines;  // what it said besides progress
};

// A child's plain progress lines ("tr8k: frame 50/100 ...") give how far it
// is; everything else is kept, to be shown should the child fail.
void TakeLine(Child* child, const std::string& line) {
  int done = 0, total = 0;
  if (std::sscanf(line.c_str(), "tr8k: frame %d/%d", &done, &total) == 2) {
    child->done = done;
    child->ready = true;
    return;
  }
  child->lines.push_back(line);
  if (child->lines.size() > 20) child->lines.erase(child->lines.begin());
}

// Reads what is there; false at the end of the child's output.
bool ReadOutput(Child* child) {
  char buffer[4096];
  const ssize_t got = read(child->output, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {
    if (!child->pending.empty()) TakeLine(child, child->pending);
    child->pending.clear();
    return false;
  }
  child->pending.append(buffer, (size_t)got);
  size_t end;
  while ((end = child->pending.find('\n')) != std::string::npos) {
    TakeLine(child, child->pending.substr(0, end));
    child->pending.erase(0, end + 1);
  }
  return true;
}

// The option a child started before its segment is known runs with: it
// reads its command line, NUL-separated, from its standard input.
const char* const WaitingChildOption = "--segment-child-waiting";

// Starts the program itself in a group of its own with its output on a
// pipe: with `arguments`, as that command line; without, waiting for one on
// a socket (child->arguments), so that loading the program's libraries, a
// tenth of a second and more, overlaps the parent's look at the clip.
bool SpawnChild(Child* child, const std::vector<std::string>* arguments, const char* program, std::string* error) {
  int pipeEnds[2], socketEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (arguments == nullptr && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds) != 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  const std::vector<std::string> waiting =
      arguments == nullptr ? std::vector<std::string>{program, WaitingChildOption} : std::vector<std::string>();
  std::vector<char*> argv;
  for (const std::string& argument : arguments != nullptr ? *arguments : waiting)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start a segment: ") + std::strerror(errno);
    for (int end : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]})
      if (end >= 0) close(end);
    return false;
  }
  if (pid == 0) {
    // A group of its own, so that the terminal's Ctrl-C reaches the parent
    // alone and each child is asked to stop exactly once.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
    const int input = socketEnds[1] >= 0 ? socketEnds[1] : open("/dev/null", O_RDONLY);
    if (input >= 0) dup2(input, STDIN_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  if (socketEnds[1] >= 0) close(socketEnds[1]);
  child->pid = pid;
  child->output = pipeEnds[0];
  child->arguments = socketEnds[0];
  return true;
}

// Hands a waiting child its command line; the end of what it reads.
bool HandArguments(Child* child, const std::vector<std::string>& arguments, std::string* error) {
  std::string all;
  for (const std::string& argument : arguments) all.append(argument).push_back('\0');
  size_t sent = 0;
  while (sent < all.size()) {
    const ssize_t put = send(child->arguments, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    sent += (size_t)put;
  }
  close(child->arguments);
  child->arguments = -1;
  if (sent < all.size()) {
    *error = std::string("cannot hand a segment its command line: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Lets the waiting children beyond the first `keep` go: each reads an
// empty command line and ends.
void DismissWaiting(std::vector<Child>* waiting, size_t keep = 0) {
  while (waiting->size() > keep) {
    Child& child = waiting->back();
    if (child.arguments >= 0) close(child.arguments);
    close(child.output);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    waiting->pop_back();
  }
}

bool StartChild(Child* child, const std::vector<std::string>& arguments, std::vector<Child>* waiting,
                std::string* error) {
  if (waiting->empty()) {
    if (!SpawnChild(child, &arguments, nullptr, error)) return false;
  } else {
    child->pid = waiting->back().pid;
    child->output = waiting->back().output;
    child->arguments = waiting->back().arguments;
    waiting->pop_back();
    if (!HandArguments(child, arguments, error)) {
      close(child->output);
      kill(child->pid, SIGKILL);
      while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
  }
  child->state = ChildState::Running;
  return true;
}

void EndChild(Child* child) {
  close(child->output);
  child->output = -1;
  int status = 0;
  while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  child->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFSIGNALED(status) && child->askedToStop) {
    // Stopped before it could answer: its part is not a whole AVI.
    child->state = ChildState::Stopped;
    child->killed = true;
  } else if (child->exitCode == ExitOk) {
    child->state = ChildState::Done;
    child->done = child->segment.count;
  } else if (child->exitCode == ExitInterrupted) {
    child->state = ChildState::Stopped;
  } else {
    child->state = ChildState::Failed;
  }
}

void RemovePart(const std::string& part, const std::string& log) {
  std::remove(part.c_str());
  if (!log.empty()) std::remove(log.c_str());
}

void RemoveParts(const std::vector<Child>& children, const std::string& folder) {
  for (const Child& child : children) {
    if (child.removed.valid()) child.removed.wait();
    else RemovePart(child.part, child.log);
    std::remove(child.causes.c_str());
  }
  rmdir(folder.c_str());
}

// Copies a finished part to the end of the output and has it removed. A
// large file takes a while to remove (the file system frees and discards
// its blocks): that goes on beside the rest of the job.
bool JoinChildPart(JoinOutput* join, Child* child, std::string* error) {
  ReadPart read;
  const JoinPart part{child->part, child->log, (size_t)WarmUpFrames(child->segment)};
  const bool ok = ReadJoinPart(part, !join->logPath.empty(),
                               join->started ? &join->first : nullptr, &read, error) &&
                  AppendJoinPart(join, read, error);
  child->removed = std::async(std::launch::async, RemovePart, child->part, child->log);
  child->joined = true;
  return ok;
}

// Why each key frame of the output was made, as the children saw it, with
// the segments' first frames as split points; empty unless every joined part
// told. A job stopped early holds the parts joined in order.
KeyCauseTracker JoinedCauses(const std::vector<Child>& children, size_t samples) {
  KeyCauseTracker joined;
  for (size_t j = 0; j < children.size() && joined.frames.size() < samples && children[j].joined; j++) {
    const Child& child = children[j];
    const KeyCause start = j == 0 ? KeyCause::First
                           : child.segment.reason == SplitReason::Planned  ? KeyCause::Plan
                           : child.segment.reason == SplitReason::Periodic ? KeyCause::Periodic
                                                                           : KeyCause::Split;
    if (!AppendPartCauses(child.causes, (size_t)WarmUpFrames(child.segment), start, &joined))
      return KeyCauseTracker{};
  }
  if (joined.frames.size() > samples) joined.frames.resize(samples);
  return joined;
}

// Runs the children, at most `jobs` at a time, until all have ended or, after
// a Ctrl-C or a failure, until those running have stopped. Each part goes
// into the output as soon as it and every part before it are done, so that
// only the last part's copy is left when the last child ends. False when a
// part could not be joined (*joinError says why).
bool RunChildren(std::vector<Child>* children, int jobs, bool readAhead, int argc, const char* const* argv,
                 const std::vector<int32_t>& points, int32_t frameCount, std::future<bool>* started,
                 const std::string& startError, JoinOutput* join, std::vector<Child>* waiting, std::string* error,
                 std::string* joinError) {
  ProgressDisplay progress;
  StartProgress(&progress, StderrIsTerminal(), TerminalColumns());
  bool stopping = false, joinedOk = true;
  size_t next = 0, joinNext = 0;
  for (;;) {
    int running = 0;
    for (const Child& child : *children) running += child.state == ChildState::Running ? 1 : 0;
    while (!stopping && running < jobs && next < children->size()) {
      Child& child = (*children)[next];
      const std::vector<std::string> arguments =
          SegmentChildArguments(argc, argv, (int)next + 1, (int)children->size(), points, child.part, child.log,
                                child.causes, readAhead);
      next++;
      if (!StartChild(&child, arguments, waiting, error)) {
        child.state = ChildState::Failed;
        child.exitCode = ExitJobFailed;
        stopping = true;
        break;
      }
      running++;
    }
    if (running == 0) break;
    std::vector<pollfd> waits;
    std::vector<Child*> owners;
    for (Child& child : *children) {
      if (child.state != ChildState::Running) continue;
      waits.push_back(pollfd{child.output, POLLIN, 0});
      owners.push_back(&child);
    }
    poll(waits.data(), waits.size(), 250);
    for (size_t i = 0; i < waits.size(); i++) {
      if (waits[i].revents == 0 || ReadOutput(owners[i])) continue;
      EndChild(owners[i]);
      if (owners[i]->state == ChildState::Failed) stopping = true;
    }
    while (joinedOk && !stopping && joinNext < children->size() &&
           (*children)[joinNext].state == ChildState::Done) {
      if (started->valid() && !started->get()) {
        *joinError = startError;
        joinedOk = false;
        stopping = true;
        break;
      }
      joinedOk = JoinChildPart(join, &(*children)[joinNext++], joinError);
      stopping = !joinedOk;
    }
    if (interrupted) stopping = true;
    if (stopping) {
      for (Child& child : *children) {
        // A child that has not yet shown progress may not yet answer Ctrl-C;
        // it is asked as soon as it does.
        if (child.state != ChildState::Running || child.askedToStop || !child.ready) continue;
        kill(child.pid, SIGINT);
        child.askedToStop = true;
      }
    }
    int32_t done = 0;
    for (const Child& child : *children) done += child.done;
    ShowProgress(&progress, done, frameCount);
  }
  EndProgress(&progress);
  return joinedOk;
}

}  // namespace

std::vector<std::string> SegmentChildArguments(int argc, const char* const* argv, int index, int count,
                                               const std::vector<int32_t>& splitPoints, const std::string& part,
                                               const std::string& partLog, const std::string& partCauses,
                                               bool readAhead) {
  // What the parent writes itself (the output, its log, its figures) is
  // left out; everything else is the job the child shares.
  static const char* const ParentsOwn[] = {"-o", "--output", "--log", "--stats", "--svg"};
  std::vector<std::string> arguments;
  size_t at = 0;
  bool ended = false;
  for (int i = 0; i < argc; i++) {
    const std::string argument = argv[i];
    if (!ended && i > 0 && argument == "--") {
      ended = true;
      at = arguments.size();
    }
    bool own = false;
    for (const char* name : ParentsOwn) {
      if (ended || i == 0) break;
      if (argument == name && i + 1 < argc) {
        own = true;
        i++;
      } else if (argument.compare(0, std::strlen(name) + 1, std::string(name) + "=") == 0) {
        own = true;
      }
      if (own) break;
    }
    if (!own) arguments.push_back(argument);
  }
  if (!ended) at = arguments.size();
  std::vector<std::string> own = {"--jobs", "1", "--segment", std::to_string(index) + "/" + std::to_string(count),
                                  "--warm-up-in-part"};
  if (readAhead) own.push_back("--read-ahead");
  if (!splitPoints.empty()) {
    std::string points;
    for (int32_t point : splitPoints) points += (points.empty() ? "" : ",") + std::to_string(point);
    own.insert(own.end(), {"--split-at", points});
  }
  own.insert(own.end(), {"-o", part});
  if (!partLog.empty()) own.insert(own.end(), {"--log", partLog});
  if (!partCauses.empty()) own.insert(own.end(), {"--causes", partCauses});
  arguments.insert(arguments.begin() + (long)at, own.begin(), own.end());
  return arguments;
}

namespace {

int RunSegmentedJob(const HostOptions& options, int argc, const char* const* argv, std::vector<Child>* waiting) {
  std::string error;
  Clip clip;
  SegmentedJob job;
  if (const int code = PlanClipSegments(options, options.segmenting.jobs, &clip, &job, &error))
    return FailWith(code, error);
  // What the look freed goes back to the system before the children start,
  // so that this process holds next to nothing while they run.
  malloc_trim(0);
  const int32_t frameCount = clip.frameCount;
  char clipLine[512];
  std::snprintf(clipLine, sizeof clipLine, "%s %dx%d, %d/%d fps, %d frames", clip.name.c_str(), clip.width,
                clip.height, clip.rate, clip.scale, frameCount);

  // Like the plug-in's own job: an output that cannot be written fails the
  // job before any work, and the output is emptied (below) before anything
  // is copied into it, so that a job that fails leaves no stale movie.
  FILE* writable = std::fopen(options.output.c_str(), "ab");
  if (writable == nullptr)
    return FailWith(ExitJobFailed, "cannot write '" + options.output + "': " + std::strerror(errno));
  std::fclose(writable);
  std::string folder;
  if (!MakeFolderBeside(options.output, "parts", &folder, &error)) return FailWith(ExitJobFailed, error);

  std::vector<Child> children(job.segments.size());
  // A short clip makes fewer segments than children were started for.
  DismissWaiting(waiting, children.size());
  std::vector<int32_t> points;
  int plannedPoints = 0, cuts = 0, periodic = 0, added = 0;
  for (size_t j = 0; j < children.size(); j++) {
    children[j].segment = job.segments[j];
    children[j].part = folder + "/part-" + std::to_string(j + 1) + ".avi";
    if (!options.logPath.empty()) children[j].log = folder + "/part-" + std::to_string(j + 1) + ".txt";
    children[j].causes = folder + "/part-" + std::to_string(j + 1) + ".causes";
    if (j == 0) continue;
    points.push_back(job.segments[j].first);
    const SplitReason reason = job.segments[j].reason;
    plannedPoints += reason == SplitReason::Planned ? 1 : 0;
    cuts += reason == SplitReason::Cut ? 1 : 0;
    periodic += reason == SplitReason::Periodic ? 1 : 0;
    added += reason == SplitReason::Even || reason == SplitReason::Given ? 1 : 0;
  }
  const int jobs = std::min<int>(options.segmenting.jobs, (int)children.size());
  const std::string note = PluginHostNotes(options);
  if (!note.empty()) std::fprintf(stderr, "tr8k: note: %s\n", note.c_str());
  std::fprintf(stderr, "tr8k: %s, in %zu segments on %d jobs\n", clipLine, children.size(), jobs);

  AVIFileInit();
  CatchInterrupt();
  // Emptying a large old output can take a while (the file system frees
  // its blocks); it is done while the first segments encode.
  JoinOutput join;
  std::string startError, joinError;
  const std::string replaceFrom = MayReplaceOutput(options.output) ? folder + "/joined.avi" : std::string();
  std::future<bool> started = std::async(std::launch::async, [&]() {
    return StartJoin(options.output, options.logPath, (size_t)frameCount, replaceFrom, &join, &startError);
  });
  // Where the machine has processors beyond the children's, each child
  // reads and converts its frames on another one while it encodes, as a
  // whole job does: 720p clips in 8 segments on 15 processors took 7-9 %
  // less time where the codec's own work per frame is small (cuts, bars).
  const int cores = (int)std::max(1u, std::thread::hardware_concurrency());
  bool joinedOk = RunChildren(&children, jobs, cores > jobs, argc, argv, points, frameCount, &started, startError,
                              &join, waiting, &error, &joinError);
  if (started.valid() && !started.get()) {
    joinError = startError;
    joinedOk = false;
  }
  for (int stop : StopSignals) signal(stop, SIG_DFL);

  for (size_t j = 0; j < children.size(); j++) {
    const Child& child = children[j];
    if (child.state != ChildState::Failed) continue;
    std::fprintf(stderr, "tr8k: segment %zu/%zu (frames %d to %d) failed with exit code %d%s\n", j + 1,
                 children.size(), child.segment.first, child.segment.first + child.segment.count - 1,
                 child.exitCode, child.lines.empty() ? (error.empty() ? "" : (": " + error).c_str()) : ":");
    for (const std::string& line : child.lines) std::fprintf(stderr, "  %s\n", line.c_str());
    AbandonJoin(&join);
    AVIFileExit();
    RemoveParts(children, folder);
    return child.exitCode > 0 && child.exitCode < 128 ? child.exitCode : ExitJobFailed;
  }

  // The frames finished in order: every part up to the first that did not
  // run to its end, and that one too as far as it got.
  bool complete = true;
  for (Child& child : children) {
    if (!joinedOk) break;
    if (child.joined) continue;
    if (child.state == ChildState::Waiting || child.killed) {
      complete = false;
      break;
    }
    joinedOk = JoinChildPart(&join, &child, &joinError);
    if (child.state != ChildState::Done) {
      complete = false;
      break;
    }
  }
  joinedOk = joinedOk && FinishJoin(&join, &joinError);
  if (!joinedOk) AbandonJoin(&join);
  AVIFileExit();
  if (!joinedOk) {
    RemoveParts(children, folder);
    return FailWith(ExitJobFailed, "the segments could not be joined: " + joinError);
  }
  const JoinedFile joined = join.joined;
  // The clip is read again only for the sound of a media file or for the
  // figures that compare the AVI with it.
  Clip whole = clip;
  JobStats stats;
  const bool reopen = clip.kind == ClipKind::Media || !options.statsPath.empty() || !options.svgPath.empty();
  int statsCode = !reopen || OpenClip(options, &whole, &error) ? ExitOk : ExitInput;
  std::string audioLine;
  const bool audioAdded = statsCode != ExitOk || AddAudio(options, whole, &audioLine);
  const KeyCauseTracker causes = JoinedCauses(children, joined.samples);
  if (statsCode == ExitOk)
    statsCode = CollectJobStats(options, options.output, &whole, causes.seen ? &causes : nullptr, &stats, &error);
  if (statsCode == ExitOk) statsCode = FinishJob(options, stats);
  else FailWith(statsCode, error);
  std::fflush(stdout);
  std::fputs(audioLine.c_str(), stderr);
  if (!audioAdded && statsCode == ExitOk) statsCode = ExitJobFailed;
  CloseClip(&whole);
  std::printf("tr8k: %zu segments on %d jobs; of the %zu split points %d are planned key frames, %d hard cuts, "
              "%d periodic key frames, %d added key frames\n",
              children.size(), jobs, points.size(), plannedPoints, cuts, periodic, added);
  RemoveParts(children, folder);
  if (interrupted || !complete) {
    const int stop = interrupted != 0 ? (int)interrupted : SIGINT;
    return FailWith(128 + stop, "stopped by " + StopSignalName(stop) + "; the AVI holds the " +
                                    std::to_string(joined.samples) + " frames finished in order");
  }
  return statsCode;
}

}  // namespace

int RunParallelJobs(const HostOptions& options, int argc, const char* const* argv) {
  // Frame buffers come from the system and go back to it when freed: the
  // allocator would otherwise keep the look threads' last frames in their
  // arenas for the whole job.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  if (const int refused = GuardJobFiles(options)) return refused;
  // The children that can run at once start now and wait for their
  // segments while the clip is looked at (no more than there are cores,
  // since a short clip makes fewer segments than asked for).
  std::vector<Child> waiting;
  const int cores = (int)std::max(1u, std::thread::hardware_concurrency());
  for (int j = 0; j < std::min<int>(options.segmenting.jobs, cores); j++) {
    Child child;
    std::string ignored;
    if (!SpawnChild(&child, nullptr, argc > 0 ? argv[0] : "tr8k", &ignored)) break;
    waiting.push_back(std::move(child));
  }
  const int code = RunSegmentedJob(options, argc, argv, &waiting);
  DismissWaiting(&waiting);
  return code;
}

bool IsWaitingSegmentChild(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], WaitingChildOption) == 0;
}

int RunWaitingSegmentChild() {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(buffer, (size_t)got);
  }
  // No command line: the parent had no segment for this child.
  if (all.empty()) return ExitOk;
  const int nothing = open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  if (nothing > STDIN_FILENO) close(nothing);
  std::vector<std::string> arguments;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    arguments.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  // Named after its segment, for ps and top (and the timeline bench, which
  // takes this as the moment the child got its segment).
  for (size_t i = 0; i + 1 < arguments.size(); i++)
    if (arguments[i] == "--segment") prctl(PR_SET_NAME, ("tr8k " + arguments[i + 1]).substr(0, 15).c_str());
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return RunHost((int)arguments.size(), argv.data());
}
