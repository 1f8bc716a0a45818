// Drives the plug-in's dialog from a thread timer: the dialog and the file
// choosers run their own modal loops on this thread, and each loop dispatches
// the timer, so every step below runs between two messages of whichever
// window is in front, as a person's action would.
#include "host/windows/dialog_settings.h"

#include <cstring>

#include "plugin/dialog/resource.h"

namespace {

const char ConfigCaption[] = "Tovan R8K Config";
const UINT TickMilliseconds = 25;
const int TicksPerStage = 400;  // ten seconds for one stage before giving up

// Order counts here: Tick applies its time limit to the stages declared before Done, so a new
// working stage must go ahead of Done or it could wait for ever.
enum class Stage { FindDialog, Fill, Browse, AnswerChooser, ChooserClosing, PressOk, Done, GivingUp, Failed };

// One static record holds the whole run, because a timer made without a window hands its callback
// no pointer to the caller's data. The values are borrowed and must outlive the call that set
// them.
struct Driver {
  const DialogSettingValues* values;
  Stage stage;
  int ticks;
  int pathIndex;  // 0 the list file, 1 the log file
  HWND dialog;
  HWND chooser;
  char fullPath[MAX_PATH];
  // If something called from Tick runs a message loop, that loop can dispatch the timer again; the
  // flag makes the nested call return at once instead of acting on a half-finished stage.
  bool inTick;
};

Driver driver;

struct Search {
  const char* caption;  // null: any caption
  HWND exclude[2];
  HWND found;
};

// Keeps the first visible window that passes every test. Returning TRUE goes on with the
// enumeration and FALSE ends it. "#32770" is the system's class for dialogs, message boxes
// included, so a question box is found the same way as a chooser.
BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  if (window == search->exclude[0] || window == search->exclude[1]) return TRUE;
  char caption[64] = "";
  GetWindowTextA(window, caption, sizeof caption);
  if (search->caption != nullptr && std::strcmp(caption, search->caption) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindThreadDialog(const char* caption, HWND exclude, HWND alsoExclude = nullptr) {
  Search search = {caption, {exclude, alsoExclude}, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Null once both paths are dealt with, so callers check pathIndex first.
const DialogPath* CurrentPath() {
  const DialogPath* paths[] = {&driver.values->listPath, &driver.values->logPath};
  return driver.pathIndex < 2 ? paths[driver.pathIndex] : nullptr;
}

// Moves on to the next path that is set, or to OK.
void NextPath() {
  while (driver.pathIndex < 2 && !CurrentPath()->set) ++driver.pathIndex;
  // With only the log path set, pathIndex goes from 0 to 1 and the stage is Browse; with neither
  // set it reaches 2 and OK comes next.
  driver.stage = driver.pathIndex < 2 ? Stage::Browse : Stage::PressOk;
}

// Posted, not sent: a Browse handler runs the chooser's modal loop before it returns, and a sent
// click would hold Tick inside that loop with inTick set, so no later tick could answer the
// chooser.
void Click(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void FillControls() {
  const DialogSettingValues& v = *driver.values;
  struct Number {
    const DialogNumber* value;
    int id;
  };
  const Number edits[] = {
      {&v.keyInterval, IDC_KEY_INTERVAL}, {&v.bitrate, IDC_BITRATE},         {&v.compress, IDC_COMPRESS},
      {&v.yDifference, IDC_Y_DIFFERENCE}, {&v.pixelCount, IDC_PIXEL_COUNT}, {&v.sceneLevel, IDC_SCENE_LEVEL},
  };
  // The cast keeps the bits and TRUE asks for signed text, so -1 is still written as "-1".
  for (const Number& edit : edits)
    if (edit.value->set) SetDlgItemInt(driver.dialog, edit.id, static_cast<UINT>(edit.value->value), TRUE);
  const Number lists[] = {
      {&v.codecIndex, IDC_CODEC}, {&v.checkEngine, IDC_CHECK_ENGINE}, {&v.keyInfoSource, IDC_KEY_INFO_SOURCE}};
  for (const Number& list : lists)
    if (list.value->set) SendDlgItemMessageA(driver.dialog, list.id, CB_SETCURSEL, list.value->value, 0);
  if (v.createLog.set)
    SendDlgItemMessageA(driver.dialog, IDC_CREATE_LOG, BM_SETCHECK, v.createLog.value ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

// The file name field of the chooser: an edit, or the edit inside a combo box.
HWND ChooserNameField(HWND chooser) {
  const int ids[] = {0x47C, 0x480};  // the two layouts the common dialogs use
  for (int id : ids) {
    HWND field = GetDlgItem(chooser, id);
    if (field == nullptr || !IsWindowVisible(field)) continue;
    char name[16] = "";
    GetClassNameA(field, name, sizeof name);
    // A combo box holds its text in a child edit, so that child is the one to fill. Without one,
    // the next id is tried.
    if (std::strcmp(name, "ComboBox") == 0) field = FindWindowExA(field, nullptr, "Edit", nullptr);
    if (field != nullptr) return field;
  }
  return nullptr;
}

namespace {

void Tick() {
  // Stages restart the count as they finish, so the limit is per stage: 400 ticks of 25 ms.
  // GivingUp is left out, or it would keep restarting itself.
  if (++driver.ticks > TicksPerStage && driver.stage != Stage::GivingUp && driver.stage < Stage::Done) {
    driver.stage = Stage::GivingUp;
    driver.ticks = 0;
  }
  switch (driver.stage) {
    case Stage::FindDialog:
      driver.dialog = FindThreadDialog(ConfigCaption, nullptr);
      if (driver.dialog != nullptr) {
        driver.stage = Stage::Fill;
        driver.ticks = 0;
      }
      break;
    case Stage::Fill:
      FillControls();
      driver.pathIndex = 0;
      NextPath();
      driver.ticks = 0;
      break;
    case Stage::Browse: {
      // On success the length excludes the final null; when the buffer is too small it is the size
      // needed, hence the test against MAX_PATH. A full path does not depend on the folder the
      // chooser opens in, and it can be compared with what the dialog shows afterwards.
      DWORD length = GetFullPathNameA(CurrentPath()->path, MAX_PATH, driver.fullPath, nullptr);
      if (length == 0 || length >= MAX_PATH) {
        driver.stage = Stage::GivingUp;
        break;
      }
      Click(driver.dialog, driver.pathIndex == 0 ? IDC_BROWSE_LIST : IDC_BROWSE_LOG);
      driver.chooser = nullptr;
      driver.stage = Stage::AnswerChooser;
      driver.ticks = 0;
      break;
    }
    case Stage::AnswerChooser: {
      // The click was only posted, so the chooser or its name field may not exist yet. Leaving the
      // stage unchanged looks again on the next tick, until the time limit.
      driver.chooser = FindThreadDialog(nullptr, driver.dialog);
      HWND field = driver.chooser != nullptr ? ChooserNameField(driver.chooser) : nullptr;
      if (field == nullptr) break;
      SetWindowTextA(field, driver.fullPath);
      Click(driver.chooser, IDOK);
      driver.stage = Stage::ChooserClosing;
      driver.ticks = 0;
      break;
    }
    case Stage::ChooserClosing: {
      if (IsWindow(driver.chooser)) {
        // The save chooser asks before replacing a file; any other question
        // means the answer was refused.
        HWND question = FindThreadDialog(nullptr, driver.chooser, driver.dialog);
        if (question != nullptr) {
          // Only the log file may be replaced. After Yes the stage stays, and later ticks wait for
          // the chooser to go; a question about the list file ends the run even if it offers Yes.
          if (driver.pathIndex == 1 && GetDlgItem(question, IDYES) != nullptr) {
            Click(question, IDYES);
          } else {
            Click(question, GetDlgItem(question, IDOK) != nullptr ? IDOK : IDCANCEL);
            driver.stage = Stage::GivingUp;
          }
        }
        break;
      }
      char shown[MAX_PATH] = "";
      GetDlgItemTextA(driver.dialog, driver.pathIndex == 0 ? IDC_LIST_PATH : IDC_LOG_PATH, shown, sizeof shown);
      // A closed chooser does not prove that the path was taken, so the dialog's own field must
      // show it. Case is ignored, as Windows file names ignore it.
      if (lstrcmpiA(shown, driver.fullPath) != 0) {
        driver.stage = Stage::GivingUp;
        break;
      }
      ++driver.pathIndex;
      NextPath();
      driver.ticks = 0;
      break;
    }
    case Stage::PressOk:
      Click(driver.dialog, IDOK);
      driver.stage = Stage::Done;
      break;
    // One front window is cancelled per tick and the stage stays, so a question and the chooser
    // under it both go before the config dialog. If that dialog was never found, there is nothing
    // to cancel.
    case Stage::GivingUp: {
      // Close the front window first; the config dialog last, with Cancel.
      HWND front = driver.dialog != nullptr ? FindThreadDialog(nullptr, driver.dialog) : nullptr;
      if (front != nullptr) {
        Click(front, IDCANCEL);
      } else if (driver.dialog != nullptr && IsWindow(driver.dialog)) {
        Click(driver.dialog, IDCANCEL);
        driver.stage = Stage::Failed;
      } else {
        driver.stage = Stage::Failed;
      }
      break;
    }
    case Stage::Done:
    case Stage::Failed:
      break;
  }
}

VOID CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (driver.inTick) return;
  driver.inTick = true;
  Tick();
  driver.inTick = false;
}

}  // namespace

HWND FindConfigDialog(void) { return FindThreadDialog(ConfigCaption, nullptr); }

HWND FindDialogInFront(HWND configDialog) { return FindThreadDialog(nullptr, configDialog); }

int ApplySettingsThroughDialog(OutputPluginTable* table, HINSTANCE module, const DialogSettingValues* values) {
  if (table == nullptr || table->configEntry == nullptr || values == nullptr) return 0;
  driver = Driver{};
  driver.values = values;
  driver.stage = Stage::FindDialog;
  // The timer has to exist before configEntry is called, since its ticks are what work the dialog
  // while that call runs. If no dialog turns up before the call returns, the stage is not Done and
  // the result is 0.
  UINT_PTR timer = SetTimer(nullptr, 0, TickMilliseconds, OnTimer);
  if (timer == 0) return 0;
  table->configEntry(nullptr, module);
  KillTimer(nullptr, timer);
  return driver.stage == Stage::Done ? 1 : 0;
}
