// Checks made before anything is opened for writing: no file the command
// writes may be one it reads or writes otherwise, an existing output is kept
// unless the user says so, and the lists read for the job are plain files.
#pragma once

#include <string>

#include "host/options.h"

// 0 when the job (or the report) may go on; else the exit code, the reason printed.
int GuardJobFiles(const HostOptions& options);

// A key-frame list the job reads must be a regular file: a device or FIFO
// would be read without end (or block on opening), a folder not at all.
// what names the list in the message ("the marks file --marks").
bool CheckListPath(const char* what, const std::string& path, std::string* error);
