// The whole program as a function, so tests can run it in-process as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Clip;
struct HostOptions;

// Runs one command line; returns the exit code (see HostExit).
int RunHost(int argc, const char* const* argv);

// "tr8k report": reads an AVI the plug-in wrote and sums it up.
int RunReport(const HostOptions& options);

// Pieces of a job that the segmented runs share with the single job.
int FailWith(int code, const std::string& message);  // says message on stderr
bool CheckListFile(const HostOptions& options, std::string* error);
bool ReadHostMarks(const HostOptions& options, const Clip& clip, std::vector<uint32_t>* marks, std::string* error);
// Adds the input's sound to the finished AVI (not to a segment's part);
// *line is what to say about it. False when the sound was there but could
// not be added.
bool AddAudio(const HostOptions& options, const Clip& clip, std::string* line);
