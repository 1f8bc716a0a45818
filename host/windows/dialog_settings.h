// Setting the module's settings the way a person does: open the plug-in's
// configuration dialog through its table, fill the controls, press OK.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/host_records.h"

struct DialogNumber {
  bool set;
  int32_t value;  // typed as a signed number; byte fields keep what the dialog keeps
};

struct DialogPath {
  bool set;
  char path[260];  // chosen with the Browse button, so the list file must exist
};

struct DialogSettingValues {
  DialogNumber codecIndex;     // entry of the codec list, 0..4
  DialogNumber bitrate;
  DialogNumber keyInterval;
  DialogNumber compress;
  DialogNumber checkEngine;    // entry of the engine list, 0..2
  DialogNumber yDifference;
  DialogNumber pixelCount;
  DialogNumber sceneLevel;
  DialogNumber keyInfoSource;  // entry of the key-frame information list, 0..3
  DialogNumber createLog;      // 0 or 1
  DialogPath listPath;
  DialogPath logPath;
};

// Opens the dialog with table->configEntry on the calling thread and, from a
// timer on that thread, fills what is set, answers the file dialogs and
// presses OK. Returns 1 when every value went in and OK ended the dialog;
// 0 otherwise (the dialog is then cancelled, so nothing is stored).
int ApplySettingsThroughDialog(OutputPluginTable* table, HINSTANCE module, const DialogSettingValues* values);

// The configuration dialog open on this thread, or null.
HWND FindConfigDialog(void);
// Another dialog of this thread in front of the configuration dialog (a file
// chooser or a question), or null.
HWND FindDialogInFront(HWND configDialog);
// The field where a file chooser takes the typed name, or null.
HWND ChooserNameField(HWND chooser);
