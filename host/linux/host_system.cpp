/*
 * Answers the host's questions to the system through POSIX calls: terminals, file positions and
 * sizes, what a path names, whether a file takes writes, and stop signals. Most functions stand
 * alone and report failure by their return value, with LastSystemError turning errno into text, so
 * it must be called before another system call changes errno. The stop handling is the one part
 * with shared state: InstallStopHandler clears two counters, OnStopSignal updates them, and
 * StopSignal lets the job poll for the first signal received.
 */
#include "host/host_system.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

HostFeatures ThisHost() {
  HostFeatures features;
  features.mediaFiles = true;
  features.ownDrivers = true;
  features.segments = true;
  return features;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool SeekFile(FILE* file, int64_t offset) { return fseeko(file, (off_t)offset, SEEK_SET) == 0; }

int64_t TellFile(FILE* file) { return (int64_t)ftello(file); }

// Measures by seeking to the end and then back to where the caller was, so reads and writes carry
// on undisturbed. Gives -1 when the stream cannot seek, as with a pipe.
int64_t FileSize(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  fseeko(file, here, SEEK_SET);
  return (int64_t)size;
}

// pread leaves the file position alone but also goes past the FILE's buffer, so data written
// through the stream must be flushed before it can be seen here.
bool ReadFileAt(FILE* file, int64_t offset, void* into, size_t bytes) {
  const int descriptor = fileno(file);
  for (size_t done = 0; done < bytes;) {
    const ssize_t got = pread(descriptor, static_cast<char*>(into) + done, bytes - done, (off_t)(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before all bytes arrived: a partial read counts as failure, though
    // the start of the buffer is already overwritten.
    if (got <= 0) return false;
    done += (size_t)got;
  }
  return true;
}

void WillReadFile(FILE* file, int64_t offset, int64_t bytes) {
  if (bytes > 0) posix_fadvise(fileno(file), (off_t)offset, (off_t)bytes, POSIX_FADV_WILLNEED);
}

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path that leads nowhere yet: its links followed, its folder made real.
std::string ResolveMissing(std::string path) {
  // The limit ends a loop of links; readlink failing, because the path is no link or does not
  // exist, is the usual way out.
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) break;
    const std::string next(target, (size_t)length);
    // A relative target counts from the link's own folder: /a/b linking to c/d becomes /a/c/d.
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  std::string folder = DirectoryOf(path);
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  } else if (folder[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) folder = std::string(here) + "/" + folder;
  }
  // The root is dropped to an empty string so that /x.avi does not come out as //x.avi.
  return (folder == "/" ? "" : folder) + "/" + NameOf(path);
}

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t stopsSeen = 0;

extern "C" void OnStopSignal(int signal) {
  if (++stopsSeen >= 3) {
    // Whoever insists three times gets the system's own ending.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  if (stopSignal == 0) stopSignal = signal;
}

}  // namespace

PathFacts LookAtPath(const std::string& path) {
  PathFacts facts;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // Taken first, because ResolveMissing makes system calls that would overwrite errno.
    facts.error = LastSystemError();
    facts.resolved = ResolveMissing(path);
    return facts;
  }
  facts.kind = S_ISREG(status.st_mode) ? PathKind::Regular
               : S_ISDIR(status.st_mode) ? PathKind::Directory
                                         : PathKind::Other;
  facts.identified = true;
  facts.volume = (uint64_t)status.st_dev;
  facts.file = (uint64_t)status.st_ino;
  return facts;
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::string LastSystemError() { return std::strerror(errno); }

std::string WriteProblem(const std::string& path) {
  // Without O_CREAT the file must already exist; O_NONBLOCK keeps a FIFO with no reader from
  // hanging the open.
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return LastSystemError();
  struct stat status;
  const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  const std::vector<char> block(65536, 0);
  std::string problem;
  // A short write sets no errno, so a zero left here selects the plain sentence below.
  errno = 0;
  if (write(file, block.data(), block.size()) != (ssize_t)block.size() || (regular && fsync(file) != 0))
    problem = errno != 0 ? LastSystemError() : "the data did not all reach the file";
  // Cuts the appended test block off again, back to the size noted before the write.
  if (regular && ftruncate(file, status.st_size) != 0 && problem.empty()) problem = LastSystemError();
  close(file);
  return problem;
}

void InstallStopHandler() {
  stopSignal = 0;
  stopsSeen = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  // Writes to the AVI go on across a signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  // One stop's handler runs to its end before the next one's starts: a
  // second stop arriving inside the first would otherwise record itself as
  // the job's stop and give the second signal's exit code.
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return stopSignal; }

void StopHandlerJobDone() {}
