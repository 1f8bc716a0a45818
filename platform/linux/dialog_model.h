// The test side of the Linux dialog manager. DialogBoxParamA runs the given
// procedure over an in-memory copy of a known template; a script then acts as
// the person at the screen would (types, selects, clicks, answers the file
// choosers) until the procedure ends the dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/dialog.h"

enum class DialogControlKind { DefaultButton, Button, GroupBox, Label, DropDownList, Edit, UpDown, CheckBox };

// Edit behaviour named in the template.
const unsigned DialogEditDigitsOnly = 1;  // refuses typed characters other than 0-9
const unsigned DialogEditAutoScroll = 2;  // scrolls horizontally as the text grows

struct DialogControlTemplate {
  int id;  // 0xFFFF for controls nobody addresses
  DialogControlKind kind;
  const char* caption;
  int x, y, width, height;  // dialog units
  unsigned editFlags;
};

struct DialogTemplate {
  const char* name;
  const char* caption;
  int width, height;
  const DialogControlTemplate* controls;
  int controlCount;
};

// The template the model creates for a name, or null when it knows none.
const DialogTemplate* PlatformFindDialogTemplate(const char* name);

// Run once by every DialogBoxParamA after WM_INITDIALOG, until replaced.
void PlatformSetDialogScript(std::function<void(HWND dialog)> script);

// What a person sees and does. Each action returns false, and is noted as a
// problem, when the control is missing, of the wrong kind or the dialog has
// already ended.
std::string PlatformDialogText(HWND dialog, int id);
bool PlatformDialogType(HWND dialog, int id, const std::string& text);  // replaces the edit's text
int PlatformDialogSelection(HWND dialog, int id);                       // CB_ERR when nothing is selected
std::vector<std::string> PlatformDialogEntries(HWND dialog, int id);
bool PlatformDialogSelect(HWND dialog, int id, int index);
int PlatformDialogCheck(HWND dialog, int id);
bool PlatformDialogClick(HWND dialog, int id);  // push button or check box
bool PlatformDialogRange(HWND dialog, int id, int* lower, int* upper);  // false until a range was set
enum class DialogKey { Enter, Escape, CloseBox };
bool PlatformDialogPress(HWND dialog, DialogKey key);
bool PlatformDialogEnded(HWND dialog);

// Answers for the next file choosers, in order: a path the person picks or
// types, or a cancel.
void PlatformQueueFileChoice(const std::string& path);
void PlatformQueueFileCancel();

struct FileChooserCall {
  bool save;
  OPENFILENAMEA record;   // as received, before the answer was written
  std::string filter;     // every text with its NUL, and the closing NUL
  std::string title;
  std::string defExt;
  std::string startName;  // what lpstrFile held on entry
  BOOL result;
};
const std::vector<FileChooserCall>& PlatformFileChooserCalls();

// Calls no real dialog manager would take quietly: unknown windows or ids,
// messages a control does not answer, a chooser with no answer queued, a
// script that left the dialog open.
const std::vector<std::string>& PlatformDialogProblems();

// Forgets the script, the queued answers, the recorded calls and problems.
void PlatformResetDialogModel();
