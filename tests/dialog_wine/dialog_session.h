// Acting on the plug-in's dialog from a timer on the thread that runs it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "plugin/host_records.h"

// One action of the person at the dialog. It gets the open configuration
// dialog (null once it has closed) and returns true when it is finished; it
// is called again on the next tick otherwise.
struct SessionStep {
  const char* name;
  std::function<bool(HWND dialog)> act;
};

struct SessionResult {
  int configResult;  // what PluginConfig returned
  int stepsDone;     // steps finished before the dialog closed or time ran out
  bool timedOut;
};

// Opens the dialog through the table and runs the steps in order.
SessionResult RunDialogSession(OutputPluginTable* table, HINSTANCE module, const std::vector<SessionStep>& steps);

// A step that waits until the dialog has closed.
SessionStep DialogClosed();

// Clicks the up or down arrow of an up-down control with the mouse.
void ClickSpin(HWND spin, bool up);
std::string ControlText(HWND dialog, int id);
