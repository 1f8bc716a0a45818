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
