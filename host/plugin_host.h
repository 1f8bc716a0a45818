// Reaching the plug-in the way each target's host does: linked in with the
// codec drivers installed in-process (Linux), or loaded from tr8k_au.auo
// beside the program with the system's codecs (Windows).
#pragma once

#include <string>

#include "host/options.h"
#include "plugin/host_records.h"

struct PluginHost {
  OutputPluginTable* table = nullptr;
  void* module = nullptr;  // the loaded module, where there is one
};

// Makes the plug-in and its codecs ready and calls its initEntry.
bool OpenPluginHost(const HostOptions& options, PluginHost* host, std::string* error);
// Gives the plug-in the settings named on the command line.
bool ApplyHostSettings(PluginHost* host, const HostOptions& options, std::string* error);
void ClosePluginHost(PluginHost* host);
// Makes the codecs the options name reachable through the codec manager,
// for reading a job's AVI back without the plug-in.
void PrepareCodecs(const HostOptions& options);
// A line for a note on what this build does differently, or empty.
std::string PluginHostNotes(const HostOptions& options);
