// A dialog manager without a screen: it holds the controls of a known template
// in memory, feeds the procedure the messages Windows would, and lets a test
// script play the person in front of the dialog.
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/linux/dialog_model.h"
#include "platform/platform.h"

namespace {

// Shared by the captions and frames that no code addresses. FindControl refuses this id outright,
// so a lookup can never land on the first label by accident.
#define NO_ID 0xFFFF

// Each row gives id, kind, caption, x, y, width, height and edit flags. Edit 1021 lacks the
// digits-only flag, so typing "-5" there keeps the minus sign, while the same text typed into 1017
// becomes "5".
const DialogControlTemplate ConfigControls[] = {
    {IDOK, DialogControlKind::DefaultButton, "OK", 200, 10, 31, 14, 0},
    {IDCANCEL, DialogControlKind::Button, "Cancel", 200, 30, 31, 14, 0},
    {NO_ID, DialogControlKind::GroupBox, "CODEC", 10, 5, 175, 95, 0},
    {NO_ID, DialogControlKind::GroupBox, "Check Engine for Block Noise", 10, 105, 116, 40, 0},
    {NO_ID, DialogControlKind::GroupBox, "Check Engine Config", 10, 150, 116, 60, 0},
    {NO_ID, DialogControlKind::GroupBox, "Scene Change Detection", 10, 215, 116, 40, 0},
    {NO_ID, DialogControlKind::GroupBox, "KeyFrame Log", 131, 105, 141, 125, 0},
    {NO_ID, DialogControlKind::Label, "CODEC", 20, 23, 32, 8, 0},
    {NO_ID, DialogControlKind::Label, "KeyFrame", 20, 43, 32, 8, 0},
    {NO_ID, DialogControlKind::Label, "Bitrate", 20, 62, 32, 8, 0},
    {NO_ID, DialogControlKind::Label, "Compress", 20, 83, 32, 8, 0},
    {NO_ID, DialogControlKind::Label, "Engine", 17, 123, 22, 8, 0},
    {NO_ID, DialogControlKind::Label, "Y Difference", 20, 168, 50, 8, 0},
    {NO_ID, DialogControlKind::Label, "Number of Pixel", 20, 188, 50, 8, 0},
    {NO_ID, DialogControlKind::Label, "Level", 20, 232, 50, 8, 0},
    {NO_ID, DialogControlKind::Label, "Infomation from...", 143, 123, 54, 8, 0},
    {1006, DialogControlKind::DropDownList, "", 53, 20, 125, 80, 0},
    {1011, DialogControlKind::Edit, "", 53, 40, 65, 14, DialogEditDigitsOnly},
    {1016, DialogControlKind::UpDown, "", 118, 40, 9, 14, 0},
    {1013, DialogControlKind::Edit, "", 53, 60, 65, 14, DialogEditDigitsOnly | DialogEditAutoScroll},
    {1018, DialogControlKind::UpDown, "", 118, 60, 9, 14, 0},
    {1015, DialogControlKind::Edit, "", 53, 80, 65, 14, DialogEditDigitsOnly | DialogEditAutoScroll},
    {1020, DialogControlKind::UpDown, "", 118, 80, 9, 14, 0},
    {1033, DialogControlKind::DropDownList, "", 41, 120, 80, 55, 0},
    {1017, DialogControlKind::Edit, "", 72, 165, 40, 14, DialogEditDigitsOnly | DialogEditAutoScroll},
    {1012, DialogControlKind::UpDown, "", 112, 165, 7, 14, 0},
    {1019, DialogControlKind::Edit, "", 72, 185, 40, 14, DialogEditDigitsOnly | DialogEditAutoScroll},
    {1014, DialogControlKind::UpDown, "", 112, 185, 7, 14, 0},
    {1021, DialogControlKind::Edit, "", 72, 230, 40, 14, DialogEditAutoScroll},
    {1022, DialogControlKind::UpDown, "", 112, 230, 7, 14, 0},
    {1028, DialogControlKind::DropDownList, "", 200, 120, 65, 65, 0},
    {1030, DialogControlKind::Edit, "", 142, 150, 90, 14, DialogEditAutoScroll},
    {1029, DialogControlKind::Button, "Browse", 231, 150, 34, 14, 0},
    {1003, DialogControlKind::CheckBox, "Create Log File", 142, 180, 63, 10, 0},
    {1032, DialogControlKind::Edit, "", 142, 205, 90, 14, DialogEditAutoScroll},
    {1031, DialogControlKind::Button, "Browse", 231, 205, 34, 14, 0},
    {NO_ID, DialogControlKind::Label, "Input File", 142, 140, 30, 8, 0},
    {NO_ID, DialogControlKind::Label, "Output File", 142, 195, 36, 8, 0},
};

// The control count is computed from the array, so adding a row to the dialog needs no second
// change here.
const DialogTemplate KnownTemplates[] = {
    {"CONFIG_DLG", "Tovan R8K Config", 276, 265, ConfigControls, (int)(sizeof(ConfigControls) / sizeof(ConfigControls[0]))},
};

// Notification codes the controls send with WM_COMMAND.
const WORD ButtonClicked = 0;
// These values travel in the high word of wParam, next to the control id in the low word.
const WORD ListSelectionChanged = 1;
const WORD EditChanged = 0x0300;

// State of one control in an open dialog. The row pointer refers to the constant template and is
// not owned. rangeSet tells a range of 0 to 0 that was really set from one that never was.
struct Control {
  const DialogControlTemplate* row;
  std::string text;
  std::vector<std::string> entries;
  int selection = CB_ERR;
  int check = BST_UNCHECKED;
  bool rangeSet = false;
  int lower = 0;
  int upper = 0;
};

// The address of this object doubles as the window handle, so it must not move while the dialog is
// open. Setting ended does not close anything by itself; DialogBoxParamA looks at it once the
// script has returned.
struct Dialog {
  const DialogTemplate* layout;
  DLGPROC procedure;
  std::vector<Control> controls;
  bool ended = false;
  INT_PTR result = 0;
};

struct ChooserAnswer {
  bool choose;
  std::string path;
};

// State shared by all dialogs and choosers in the process, without locking. The open list holds
// plain pointers; DialogBoxParamA owns the dialogs and removes each pointer before its object is
// destroyed.
struct Model {
  std::function<void(HWND)> script;
  std::vector<Dialog*> open;  // innermost last
  std::deque<ChooserAnswer> answers;
  std::vector<FileChooserCall> chooserCalls;
  std::vector<std::string> problems;
};

// The instance is built on first use, so a caller in another static initializer still finds it
// ready.
Model& model() {
  static Model instance;
  return instance;
}

void Problem(const std::string& what) { model().problems.push_back(what); }

// The handle is only compared with the open dialogs and never followed, so a null or stale one is
// reported instead of read. A dialog that has ended is still found until DialogBoxParamA returns,
// which lets a procedure read its controls after calling EndDialog.
Dialog* FindDialog(HWND window, const char* caller) {
  for (Dialog* dialog : model().open)
    if ((HWND)dialog == window) return dialog;
  Problem(std::string(caller) + ": not an open dialog");
  return nullptr;
}

// A null dialog passes through without a new entry because FindDialog has already noted the
// problem. That way one bad call leaves one problem, and callers can nest the two lookups.
Control* FindControl(Dialog* dialog, int id, const char* caller) {
  if (dialog == nullptr) return nullptr;
  if (id != NO_ID)
    for (Control& control : dialog->controls)
      if (control.row->id == id) return &control;
  Problem(std::string(caller) + ": no control " + std::to_string(id));
  return nullptr;
}

// A null control is again left silent, since the lookup that produced it has spoken. Callers can
// therefore use this as their combined null and kind check.
bool IsKind(Control* control, DialogControlKind kind, const char* caller) {
  if (control == nullptr) return false;
  if (control->row->kind == kind) return true;
  Problem(std::string(caller) + ": control " + std::to_string(control->row->id) + " does not take this");
  return false;
}

bool IsButton(Control* control, const char* caller) {
  if (control == nullptr) return false;
  DialogControlKind kind = control->row->kind;
  if (kind == DialogControlKind::Button || kind == DialogControlKind::DefaultButton ||
      kind == DialogControlKind::CheckBox)
    return true;
  Problem(std::string(caller) + ": control " + std::to_string(control->row->id) + " is no button");
  return false;
}

// A person can only touch a dialog that is still on the screen.
Control* ScriptControl(HWND window, int id, const char* caller) {
  // Script actions are stricter than the calls a procedure makes: those still work after
  // EndDialog, these do not.
  Dialog* dialog = FindDialog(window, caller);
  if (dialog != nullptr && dialog->ended) {
    Problem(std::string(caller) + ": the dialog has ended");
    return nullptr;
  }
  return FindControl(dialog, id, caller);
}

// Calls the procedure directly, so its whole reaction, EndDialog included, has happened when this
// returns. An edit change on control 1011 (0x3F3) arrives with wParam 0x030003F3. The lParam is
// the address of the model's Control, which is not a window handle the other calls accept.
void Command(Dialog* dialog, Control* control, WORD id, WORD notification) {
  dialog->procedure((HWND)dialog, WM_COMMAND, (WPARAM)MAKELONG(id, notification), (LPARAM)control);
}

// The quiet twin of FindDialog, for callers that have already checked the handle or for whom a
// closed dialog is a normal answer.
Dialog* DialogOf(HWND window) {
  for (Dialog* dialog : model().open)
    if ((HWND)dialog == window) return dialog;
  return nullptr;
}

// Windows reads a number as optional blanks, an optional sign (a minus only
// when signed), decimal digits and optional blanks; anything else, or a value
// outside 32 bits, is no number.
bool ParseDialogNumber(const std::string& text, bool isSigned, UINT* value) {
  // The output is written only on success. With isSigned, " -12 " gives the 32-bit pattern of -12;
  // without it the minus is refused. "12a" fails because text is left over after the digits.
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    if (negative && !isSigned) return false;
    ++at;
  }
  size_t digitsStart = at;
  long long number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + (text[at] - '0');
    // Testing after each digit keeps the sum far from the limits of long long: it is at most
    // 4294967295 before the next digit is added, however long the text is.
    if (number > 0xFFFFFFFFLL) return false;
    ++at;
  }
  // Refuses an empty text, blanks alone and a sign with no digits behind it.
  if (at == digitsStart) return false;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at != text.size()) return false;
  if (negative) number = -number;
  // The loop above allows the full unsigned range, so signed reads need this narrower test:
  // 2147483648 is refused here but accepted as unsigned, and -2147483648 just fits.
  if (isSigned && (number < INT_MIN || number > INT_MAX)) return false;
  *value = (UINT)(uint32_t)number;
  return true;
}

// A directory does not count as a file; a symbolic link is judged by what it points to.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies a list of texts that ends with an empty text, keeping the NULs inside the string.
// "All\0*.*\0\0" becomes 9 bytes: two texts of 4 each and the closing NUL. The input must have
// that empty text at its end, or the walk has nothing to stop it.
std::string FilterTexts(const char* filter) {
  std::string texts;
  if (filter == nullptr) return texts;
  const char* at = filter;
  while (*at != '\0') {
    size_t length = std::strlen(at);
    texts.append(at, length + 1);
    at += length + 1;
  }
  texts.push_back('\0');  // the empty text that closes the list
  return texts;
}

// Answers one chooser call from the queue. The request is captured first, then the answer is
// turned into a path and written back to the caller's record only if it was chosen, was not
// refused and fits. A call that fails is recorded as well.
BOOL RunFileChooser(LPOPENFILENAMEA record, bool save) {
  FileChooserCall call{};
  call.save = save;
  // This copies the structure but not the texts it points to. The strings below are taken
  // separately so that a test can still read them once the caller's buffers have changed or gone.
  call.record = *record;
  call.filter = FilterTexts(record->lpstrFilter);
  if (record->lpstrTitle != nullptr) call.title = record->lpstrTitle;
  if (record->lpstrDefExt != nullptr) call.defExt = record->lpstrDefExt;
  // The buffer size bounds the read, so a start name without a NUL is cut at nMaxFile.
  if (record->lpstrFile != nullptr) call.startName.assign(record->lpstrFile, strnlen(record->lpstrFile, record->nMaxFile));
  call.result = FALSE;

  Model& state = model();
  const char* caller = save ? "GetSaveFileNameA" : "GetOpenFileNameA";
  // A wrong record size is noted before the queue is touched, so the answer stays there for the
  // next chooser.
  if (record->lStructSize != sizeof(OPENFILENAMEA)) {
    Problem(std::string(caller) + ": record size " + std::to_string(record->lStructSize));
  } else if (state.answers.empty()) {
    Problem(std::string(caller) + ": shown with no answer queued");
  } else {
    ChooserAnswer answer = state.answers.front();
    // The answer is used up from here on, even if the path is then refused or too long.
    state.answers.pop_front();
    std::string path = answer.path;
    // The dot is searched from the start of the name, so one in a directory does not count.
    // "/tmp/a.b/clip" has its name at 9 and no dot after it; with default extension "avi" it
    // becomes "/tmp/a.b/clip.avi", with dot at 13.
    size_t nameStart = path.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.find('.', nameStart);
    if (answer.choose && dot == std::string::npos && record->lpstrDefExt != nullptr && *record->lpstrDefExt) {
      dot = path.size();
      path += std::string(".") + record->lpstrDefExt;
    }
    // A chooser that demands an existing file keeps asking until the person
    // gives up, which ends it as a cancel would.
    bool refused = (record->Flags & OFN_FILEMUSTEXIST) && !FileExists(path);
    if (answer.choose && !refused && record->lpstrFile != nullptr) {
      // The strict comparison leaves room for the NUL: a path of 259 characters fits a buffer of
      // 260, one of 260 does not.
      if (path.size() < record->nMaxFile) {
        std::memcpy(record->lpstrFile, path.c_str(), path.size() + 1);
        record->nFileOffset = (WORD)nameStart;
        // Points just past the dot, 14 in "/tmp/a.b/clip.avi". Without an extension it is the path
        // length, which is the position of the closing NUL.
        record->nFileExtension = (WORD)(dot < path.size() ? dot + 1 : path.size());
        call.result = TRUE;
      } else if (record->nMaxFile >= 2) {
        // Too small a buffer: the chooser fails and leaves the size it needed
        // in the buffer's first two bytes.
        WORD needed = (WORD)(path.size() + 1);
        std::memcpy(record->lpstrFile, &needed, sizeof needed);
      }
    }
  }
  // Stored after the result is known, so every entry shows both the request and its outcome.
  state.chooserCalls.push_back(call);
  return call.result;
}

}  // namespace

const DialogTemplate* PlatformFindDialogTemplate(const char* name) {
  // Windows allows a small integer in place of a name pointer. Such a value must be turned away
  // before the comparison reads through it.
  if (name == nullptr || (UINT_PTR)name <= 0xFFFF) return nullptr;
  for (const DialogTemplate& layout : KnownTemplates)
    if (strcasecmp(layout.name, name) == 0) return &layout;  // resource names ignore case
  return nullptr;
}

// Runs the dialog from start to finish in one call: build the controls, send WM_INITDIALOG, let
// the script act, then return what EndDialog stored. It returns -1 for an unknown template, a null
// procedure or a dialog nobody ended.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM initParam) {
  const DialogTemplate* layout = PlatformFindDialogTemplate(templateName);
  if (layout == nullptr || procedure == nullptr) return -1;
  auto dialog = std::make_unique<Dialog>();
  dialog->layout = layout;
  dialog->procedure = procedure;
  for (int i = 0; i < layout->controlCount; ++i) {
    Control control;
    control.row = &layout->controls[i];
    control.text = control.row->caption;
    // All controls are added before the procedure first runs. The list does not grow later, so the
    // Control pointers handed out during the dialog stay valid.
    dialog->controls.push_back(control);
  }
  Model& state = model();
  // The dialog must be listed before WM_INITDIALOG, because the procedure fills its controls
  // through calls that look the handle up here.
  state.open.push_back(dialog.get());
  HWND window = (HWND)dialog.get();
  procedure(window, WM_INITDIALOG, 0, initParam);
  // A procedure may end the dialog while it initializes; then there is nothing on the screen for
  // the script to touch.
  if (!dialog->ended && state.script) {
    std::function<void(HWND)> script = state.script;  // the script may replace itself
    script(window);
  }
  // Removing the last entry is right because dialogs nest: one opened from inside this procedure
  // or script has returned, and removed itself, before control gets back here.
  state.open.pop_back();
  if (!dialog->ended) {
    Problem("DialogBoxParamA: the script left the dialog open");
    return -1;
  }
  return dialog->result;
}

// Only marks the dialog, so the calling procedure runs on to its own return. A second call
// replaces the earlier result.
BOOL EndDialog(HWND window, INT_PTR result) {
  Dialog* dialog = FindDialog(window, "EndDialog");
  if (dialog == nullptr) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

// Acts on the control at once and sends nothing back to the procedure; changes made by code differ
// in this from the script's actions. A refused message returns 0 and leaves a problem entry.
LRESULT SendDlgItemMessageA(HWND window, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* control = FindControl(FindDialog(window, "SendDlgItemMessageA"), id, "SendDlgItemMessageA");
  if (control == nullptr) return 0;
  const char* caller = "SendDlgItemMessageA";
  switch (message) {
    case CB_ADDSTRING:
      if (!IsKind(control, DialogControlKind::DropDownList, caller)) return 0;
      control->entries.push_back(lParam ? (const char*)lParam : "");
      // Entries keep the order in which they were added, so the first one returns index 0.
      return (LRESULT)control->entries.size() - 1;
    case CB_GETCOUNT:
      if (!IsKind(control, DialogControlKind::DropDownList, caller)) return 0;
      return (LRESULT)control->entries.size();
    case CB_SETCURSEL: {
      if (!IsKind(control, DialogControlKind::DropDownList, caller)) return 0;
      int index = (int)wParam;
      // An index outside the list, such as -1, clears the selection and returns CB_ERR.
      bool valid = index >= 0 && index < (int)control->entries.size();
      control->selection = valid ? index : CB_ERR;
      return valid ? index : CB_ERR;
    }
    case CB_GETCURSEL:
      if (!IsKind(control, DialogControlKind::DropDownList, caller)) return 0;
      return control->selection;
    case BM_SETCHECK:
      if (!IsKind(control, DialogControlKind::CheckBox, caller)) return 0;
      control->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      return 0;
    case BM_GETCHECK:
      if (!IsKind(control, DialogControlKind::CheckBox, caller)) return 0;
      return control->check;
    case UDM_SETRANGE32:
      if (!IsKind(control, DialogControlKind::UpDown, caller)) return 0;
      // The bounds are stored as given. They do not limit what is typed into or read from the
      // neighbouring edit.
      control->rangeSet = true;
      control->lower = (int)wParam;
      control->upper = (int)lParam;
      return 0;
    case UDM_GETRANGE32:
      if (!IsKind(control, DialogControlKind::UpDown, caller)) return 0;
      // Either pointer may be null when the caller wants only one bound.
      if (wParam) *(int*)wParam = control->lower;
      if (lParam) *(int*)lParam = control->upper;
      return 0;
    default:
      Problem("SendDlgItemMessageA: message " + std::to_string(message) + " is not modelled");
      return 0;
  }
}

// Formats the same 32 bits in two ways: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
// not. The longest result, "-2147483648", takes 12 bytes with its NUL.
BOOL SetDlgItemInt(HWND window, int id, UINT value, BOOL isSigned) {
  Control* control = FindControl(FindDialog(window, "SetDlgItemInt"), id, "SetDlgItemInt");
  if (!IsKind(control, DialogControlKind::Edit, "SetDlgItemInt")) return FALSE;
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof(text), "%d", (int)(int32_t)value);
  else
    std::snprintf(text, sizeof(text), "%u", (unsigned)value);
  control->text = text;
  return TRUE;
}

// The flag is cleared first so that every early return reports failure. Zero is also a valid
// number, so only the flag tells a typed "0" from an empty edit.
UINT GetDlgItemInt(HWND window, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  Control* control = FindControl(FindDialog(window, "GetDlgItemInt"), id, "GetDlgItemInt");
  if (!IsKind(control, DialogControlKind::Edit, "GetDlgItemInt")) return 0;
  UINT value = 0;
  if (!ParseDialogNumber(control->text, isSigned != FALSE, &value)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return value;
}

// Works on any control with an id, and the digits-only rule does not apply: it filters typing, not
// text set by code.
BOOL SetDlgItemTextA(HWND window, int id, LPCSTR text) {
  Control* control = FindControl(FindDialog(window, "SetDlgItemTextA"), id, "SetDlgItemTextA");
  if (control == nullptr) return FALSE;
  control->text = text != nullptr ? text : "";
  return TRUE;
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA record) { return RunFileChooser(record, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA record) { return RunFileChooser(record, true); }

// Replacing the script while one is running affects the next dialog to open, since DialogBoxParamA
// runs its own copy.
void PlatformSetDialogScript(std::function<void(HWND dialog)> script) { model().script = std::move(script); }

std::string PlatformDialogText(HWND window, int id) {
  Control* control = FindControl(FindDialog(window, "PlatformDialogText"), id, "PlatformDialogText");
  return control != nullptr ? control->text : std::string();
}

// Typing "12a-3" into a digits-only edit leaves "123". The whole text counts as one change, so the
// procedure gets a single EditChanged, even if no character was accepted.
bool PlatformDialogType(HWND window, int id, const std::string& text) {
  Control* control = ScriptControl(window, id, "PlatformDialogType");
  if (!IsKind(control, DialogControlKind::Edit, "PlatformDialogType")) return false;
  std::string accepted;
  for (char c : text)
    if (!(control->row->editFlags & DialogEditDigitsOnly) || (c >= '0' && c <= '9')) accepted += c;
  // Stored before the notification, because the procedure usually reads the edit while handling
  // it.
  control->text = accepted;
  Command(DialogOf(window), control, (WORD)id, EditChanged);
  return true;
}

int PlatformDialogSelection(HWND window, int id) {
  Control* control = FindControl(FindDialog(window, "PlatformDialogSelection"), id, "PlatformDialogSelection");
  if (!IsKind(control, DialogControlKind::DropDownList, "PlatformDialogSelection")) return CB_ERR;
  return control->selection;
}

std::vector<std::string> PlatformDialogEntries(HWND window, int id) {
  Control* control = FindControl(FindDialog(window, "PlatformDialogEntries"), id, "PlatformDialogEntries");
  if (!IsKind(control, DialogControlKind::DropDownList, "PlatformDialogEntries")) return {};
  return control->entries;
}

// The new selection is in place before the procedure hears of it. Choosing the entry that is
// already selected notifies it again.
bool PlatformDialogSelect(HWND window, int id, int index) {
  Control* control = ScriptControl(window, id, "PlatformDialogSelect");
  if (!IsKind(control, DialogControlKind::DropDownList, "PlatformDialogSelect")) return false;
  if (index < 0 || index >= (int)control->entries.size()) {
    Problem("PlatformDialogSelect: no entry " + std::to_string(index));
    return false;
  }
  control->selection = index;
  Command(DialogOf(window), control, (WORD)id, ListSelectionChanged);
  return true;
}

int PlatformDialogCheck(HWND window, int id) {
  Control* control = FindControl(FindDialog(window, "PlatformDialogCheck"), id, "PlatformDialogCheck");
  if (!IsKind(control, DialogControlKind::CheckBox, "PlatformDialogCheck")) return BST_UNCHECKED;
  return control->check;
}

// A check box flips before the procedure is told, so BM_GETCHECK inside the handler sees the new
// state. Push buttons have no state to change.
bool PlatformDialogClick(HWND window, int id) {
  Control* control = ScriptControl(window, id, "PlatformDialogClick");
  if (!IsButton(control, "PlatformDialogClick")) return false;
  if (control->row->kind == DialogControlKind::CheckBox)
    control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  Command(DialogOf(window), control, (WORD)id, ButtonClicked);
  return true;
}

bool PlatformDialogRange(HWND window, int id, int* lower, int* upper) {
  Control* control = FindControl(FindDialog(window, "PlatformDialogRange"), id, "PlatformDialogRange");
  // Asking for a range that was never set is no problem entry, just false, and the two outputs
  // stay untouched.
  if (!IsKind(control, DialogControlKind::UpDown, "PlatformDialogRange") || !control->rangeSet) return false;
  *lower = control->lower;
  *upper = control->upper;
  return true;
}

// Sends the command that Windows would derive from the key, IDOK or IDCANCEL, without moving any
// focus. Whether the dialog ends is up to the procedure, so true means only that the key was
// delivered.
bool PlatformDialogPress(HWND window, DialogKey key) {
  Dialog* dialog = FindDialog(window, "PlatformDialogPress");
  if (dialog == nullptr) return false;
  if (dialog->ended) {
    Problem("PlatformDialogPress: the dialog has ended");
    return false;
  }
  // Enter is the default button; Escape and the close box are Cancel.
  DialogControlKind wanted = key == DialogKey::Enter ? DialogControlKind::DefaultButton : DialogControlKind::Button;
  WORD id = key == DialogKey::Enter ? IDOK : IDCANCEL;
  Control* button = nullptr;
  for (Control& control : dialog->controls)
    if (control.row->kind == wanted && control.row->id == id) button = &control;
  // The command goes out even if the template has no matching button; lParam is then null.
  Command(dialog, button, id, ButtonClicked);
  return true;
}

// An unknown handle counts as ended because the dialog leaves the open list when DialogBoxParamA
// returns. No problem is noted, so a script may ask at any time.
bool PlatformDialogEnded(HWND window) {
  Dialog* dialog = DialogOf(window);
  return dialog == nullptr || dialog->ended;
}

void PlatformQueueFileChoice(const std::string& path) { model().answers.push_back({true, path}); }
void PlatformQueueFileCancel() { model().answers.push_back({false, std::string()}); }

// Both lists are returned by reference and stay live: a later call can grow them, which may
// invalidate references to their elements, and a reset empties them.
const std::vector<FileChooserCall>& PlatformFileChooserCalls() { return model().chooserCalls; }
const std::vector<std::string>& PlatformDialogProblems() { return model().problems; }

// The list of open dialogs is left alone on purpose of nesting: a dialog still running removes its
// own entry when it returns, and clearing it here would break that.
void PlatformResetDialogModel() {
  Model& state = model();
  state.script = nullptr;
  state.answers.clear();
  state.chooserCalls.clear();
  state.problems.clear();
}
