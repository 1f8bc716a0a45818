// The whole program as a function, so tests can run it in-process as well.
#pragma once

// Runs one command line; returns the exit code (see HostExit).
int RunHost(int argc, const char* const* argv);

// "tr8k report": reads an AVI the plug-in wrote and sums it up.
int RunReport(const struct HostOptions& options);
