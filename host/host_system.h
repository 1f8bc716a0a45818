// The few things the host needs that each system names its own way; the
// per-target files under host/linux and host/windows provide them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What this target's host offers beyond the plug-in itself; the help lists
// only what is there.
struct HostFeatures {
  bool mediaFiles = false;  // reads any video libavformat opens, with its sound
  bool ownDrivers = false;  // installs codec drivers of its own (--driver)
  bool segments = false;    // runs a job in segments and joins them
};
HostFeatures ThisHost();

// True when standard error is a terminal (progress is then drawn as a bar).
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when unknown.
int TerminalColumns();

// 64-bit positions in a file, for clips beyond 2 GB.
bool SeekFile(FILE* file, int64_t offset);
int64_t TellFile(FILE* file);
// Size of an open file in bytes, or -1.
int64_t FileSize(FILE* file);
// Bytes of a file from offset on, without going through the stream's
// buffer or moving its position where the system can; false unless all
// were read.
bool ReadFileAt(FILE* file, int64_t offset, void* into, size_t bytes);
// Bytes of a file that will be read soon, in small pieces: the system may
// start reading them from the disk in large ones now.
void WillReadFile(FILE* file, int64_t offset, int64_t bytes);

// What a path names, learnt without opening it for reading or writing (so a
// FIFO cannot block and nothing is created).
// Other: a device, FIFO or socket, or something there that cannot be looked at.
enum class PathKind { Missing, Regular, Directory, Other };
struct PathFacts {
  PathKind kind = PathKind::Missing;
  bool identified = false;  // volume and file below name the file itself
  uint64_t volume = 0, file = 0;
  // Absolute, with links resolved as far as they lead: what decides the
  // identity of a file that does not exist yet.
  std::string resolved;
  std::string error;  // the system's reason when the path could not be looked at
};
PathFacts LookAtPath(const std::string& path);

// True when standard input is a terminal a question can be asked on.
bool StdinIsTerminal();

// The system's reason for the last failed file operation of this thread.
std::string LastSystemError();

// Whether bytes written to path reach it: appends a block, flushes it to the
// device and cuts the file back to its old length. Empty when they do, else
// the system's reason (a full disk, a missing folder, no permission).
std::string WriteProblem(const std::string& path);

// Stops asked for from outside: Ctrl-C, SIGTERM and SIGHUP (Ctrl-Break and
// console close on Windows). The first asks the job to stop, a second is
// taken and ignored while the job finishes its file, a third ends the program.
void InstallStopHandler();
// 0 while nobody asked; else the signal number (SIGINT for Ctrl-C and Ctrl-Break).
int StopSignal();
// The job has finished its file: a console being closed may now let the program go.
void StopHandlerJobDone();
