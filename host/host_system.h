// The few things the host needs that each system names its own way; the
// per-target files under host/linux and host/windows provide them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// True when standard error is a terminal (progress is then drawn as a bar).
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when unknown.
int TerminalColumns();

// 64-bit positions in a file, for clips beyond 2 GB.
bool SeekFile(FILE* file, int64_t offset);
int64_t TellFile(FILE* file);
// Size of an open file in bytes, or -1.
int64_t FileSize(FILE* file);

// A read-only view of a whole open file, where the system can give one: the
// frames are then converted straight from the page cache instead of being
// read into a buffer first. data stays null where there is no such view.
struct FileView {
  const uint8_t* data = nullptr;
  int64_t size = 0;
};
bool MapFile(FILE* file, FileView* view);
void UnmapFile(FileView* view);
