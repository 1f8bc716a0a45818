// The configuration dialog of the built module on Wine's own dialog manager,
// common controls and file dialogs, opened through PluginConfig as a host
// opens it.
//
//   config_dialog_wine_test.exe MODULE WORKDIR       run the checks
//   config_dialog_wine_test.exe MODULE --show MS     show the defaults for MS
//                                                     milliseconds, print where
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialog_session.h"
#include "host/windows/dialog_settings.h"
#include "plugin/dialog/resource.h"
#include "tests/wine/check_harness.h"

namespace {

// Both are set once in main before the first session. The sessions share them, and with them the
// settings the module keeps from one session to the next.
OutputPluginTable* table;
HINSTANCE module;

// One expected control of the freshly opened dialog. Negative coordinates mark an up-down, which
// places itself against its edit and is therefore checked relative to that edit.
struct ControlRow {
  int id;
  const char* className;
  const char* text;  // with the default settings
  int x, y;          // dialog units
  bool tabStop;
};

// The rows follow the order in which the dialog's children are linked, as CheckTemplate walks both
// together. The id 0xFFFF is shared by the group boxes and labels, which nothing needs to find by
// id.
const ControlRow Controls[] = {
    {IDOK, "Button", "OK", 200, 10, true},
    {IDCANCEL, "Button", "Cancel", 200, 30, true},
    {0xFFFF, "Button", "CODEC", 10, 5, false},
    {0xFFFF, "Button", "Check Engine for Block Noise", 10, 105, false},
    {0xFFFF, "Button", "Check Engine Config", 10, 150, false},
    {0xFFFF, "Button", "Scene Change Detection", 10, 215, false},
    {0xFFFF, "Button", "KeyFrame Log", 131, 105, false},
    {0xFFFF, "Static", "CODEC", 20, 23, false},
    {0xFFFF, "Static", "KeyFrame", 20, 43, false},
    {0xFFFF, "Static", "Bitrate", 20, 62, false},
    {0xFFFF, "Static", "Compress", 20, 83, false},
    {0xFFFF, "Static", "Engine", 17, 123, false},
    {0xFFFF, "Static", "Y Difference", 20, 168, false},
    {0xFFFF, "Static", "Number of Pixel", 20, 188, false},
    {0xFFFF, "Static", "Level", 20, 232, false},
    {0xFFFF, "Static", "Infomation from...", 143, 123, false},
    {IDC_CODEC, "ComboBox", "MP42 (MPEG4 V2)", 53, 20, true},
    {IDC_KEY_INTERVAL, "Edit", "9", 53, 40, true},
    {IDC_KEY_INTERVAL_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_BITRATE, "Edit", "3000", 53, 60, true},
    {IDC_BITRATE_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_COMPRESS, "Edit", "75", 53, 80, true},
    {IDC_COMPRESS_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_CHECK_ENGINE, "ComboBox", "Braidwork", 41, 120, true},
    {IDC_Y_DIFFERENCE, "Edit", "9", 72, 165, true},
    {IDC_Y_DIFFERENCE_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_PIXEL_COUNT, "Edit", "28", 72, 185, true},
    {IDC_PIXEL_COUNT_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_SCENE_LEVEL, "Edit", "0", 72, 230, true},
    {IDC_SCENE_LEVEL_SPIN, "msctls_updown32", "", -1, -1, false},
    {IDC_KEY_INFO_SOURCE, "ComboBox", "None", 200, 120, true},
    {IDC_LIST_PATH, "Edit", "", 142, 150, true},
    {IDC_BROWSE_LIST, "Button", "Browse", 231, 150, true},
    {IDC_CREATE_LOG, "Button", "Create Log File", 142, 180, true},
    {IDC_LOG_PATH, "Edit", "", 142, 205, true},
    {IDC_BROWSE_LOG, "Button", "Browse", 231, 205, true},
    {0xFFFF, "Static", "Input File", 142, 140, false},
    {0xFFFF, "Static", "Output File", 142, 195, false},
};
const int ControlCount = sizeof(Controls) / sizeof(Controls[0]);

std::string Where(int index) { return "control " + std::to_string(index + 1); }

// Compares the open dialog with the table, control by control, and then checks styles and list
// entries. It reads without changing anything, but it expects the default settings and so belongs
// in the first session.
void CheckTemplate(HWND dialog) {
  char caption[64] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  Check(std::strcmp(caption, "Tovan R8K Config") == 0, "caption");
  RECT size = {0, 0, 276, 265}, client;
  // MapDialogRect turns dialog units into pixels using the dialog's own font, so the expected size
  // is right whatever pixel size that font has.
  MapDialogRect(dialog, &size);
  GetClientRect(dialog, &client);
  CheckEqual(client.right, size.right, "client width from 276 dialog units");
  CheckEqual(client.bottom, size.bottom, "client height from 265 dialog units");

  HWND child = GetWindow(dialog, GW_CHILD);
  HWND previous = nullptr;
  // The row, the child and its predecessor advance together. The predecessor is what an up-down
  // must have taken as its buddy.
  for (int i = 0; i < ControlCount; ++i, previous = child, child = GetWindow(child, GW_HWNDNEXT)) {
    const ControlRow& row = Controls[i];
    std::string where = Where(i);
    // Without a child the remaining rows cannot be compared, so the check ends at the first one
    // missing.
    if (!Check(child != nullptr, "present", where.c_str())) return;
    char name[64] = "", text[300] = "";
    GetClassNameA(child, name, sizeof name);
    GetWindowTextA(child, text, sizeof text);
    CheckEqual(GetDlgCtrlID(child), row.id, "id", where.c_str());
    // Window class names do not depend on case, so the comparison ignores it too.
    Check(lstrcmpiA(name, row.className) == 0, (std::string("class ") + name).c_str(), where.c_str());
    Check(std::strcmp(text, row.text) == 0, (std::string("text \"") + text + "\"").c_str(), where.c_str());
    // Skipped for 0xFFFF because several controls share that id and GetDlgItem can return just one
    // of them.
    if (row.id != 0xFFFF) Check(GetDlgItem(dialog, row.id) == child, "found by GetDlgItem", where.c_str());
    LONG style = GetWindowLongA(child, GWL_STYLE);
    Check(((style & WS_TABSTOP) != 0) == row.tabStop, "tab stop", where.c_str());

    RECT at;
    GetWindowRect(child, &at);
    // Window rectangles are in screen coordinates. A RECT is converted as its two corner points,
    // hence the count of 2.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&at), 2);
    if (row.x >= 0) {
      // MapDialogRect takes a whole rectangle, so one of a single unit is made up. Only its left
      // and top are compared, and the control's size is not checked here.
      RECT expected = {row.x, row.y, row.x + 1, row.y + 1};
      MapDialogRect(dialog, &expected);
      CheckEqual(at.left, expected.left, "left", where.c_str());
      CheckEqual(at.top, expected.top, "top", where.c_str());
    } else {
      // Spins the edit before it, against its right edge, without separators.
      Check(reinterpret_cast<HWND>(SendMessageA(child, UDM_GETBUDDY, 0, 0)) == previous, "buddy", where.c_str());
      RECT buddy;
      GetWindowRect(previous, &buddy);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&buddy), 2);
      // It overlaps the buddy's border, so its left edge lies within that border.
      Check(at.left <= buddy.right && at.left >= buddy.right - GetSystemMetrics(SM_CXEDGE) && at.top == buddy.top,
            "against the buddy's right edge", where.c_str());
      // The mask lets the control carry further style bits. Only the absence of one of these five
      // fails.
      const LONG spin = UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS;
      CheckEqual(style & spin, spin, "up-down style", where.c_str());
    }
    if (std::strcmp(row.className, "ComboBox") == 0) {
      // CBS_SORT is in the mask so that it must be absent. A sorted list would change the
      // positions, and the positions are what the settings store.
      CheckEqual(style & (CBS_DROPDOWNLIST | CBS_SORT), CBS_DROPDOWNLIST, "list style", where.c_str());
    }
  }
  // By now child has moved one past the last row, so it must be null if the dialog has nothing
  // more.
  Check(child == nullptr, "no control beyond the 38");
  CheckEqual(SendDlgItemMessageA(dialog, IDOK, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON,
             "OK is the default button");
  // Both bits are masked but only ES_NUMBER may remain, so the check also fails if the edit
  // scrolls.
  CheckEqual(GetWindowLongA(GetDlgItem(dialog, IDC_KEY_INTERVAL), GWL_STYLE) & (ES_NUMBER | ES_AUTOHSCROLL), ES_NUMBER,
             "KeyFrame takes digits and does not scroll");
  CheckEqual(GetWindowLongA(GetDlgItem(dialog, IDC_SCENE_LEVEL), GWL_STYLE) & ES_NUMBER, 0, "Level takes any text");

  struct List {
    int id;
    std::vector<std::string> entries;
  };
  const List lists[] = {
      {IDC_CODEC,
       {"MPG4 (MPEG4 V1)", "MP42 (MPEG4 V2)", "MP43 (MPEG4 V3)", "DIV3 (Low Motion)", "DIV4 (Fast Motion)"}},
      {IDC_KEY_INFO_SOURCE, {"None", "AviUtl", "File", "Both"}},
      {IDC_CHECK_ENGINE, {"None", "Braidwork", "Braidwork(MMX)"}},
  };
  for (const List& list : lists) {
    std::vector<std::string> shown;
    // An error count of -1 skips the loop, and the empty list then fails the comparison below.
    int count = static_cast<int>(SendDlgItemMessageA(dialog, list.id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char entry[64] = "";
      SendDlgItemMessageA(dialog, list.id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
      shown.push_back(entry);
    }
    Check(shown == list.entries, ("entries of list " + std::to_string(list.id)).c_str());
  }
  CheckEqual(IsDlgButtonChecked(dialog, IDC_CREATE_LOG), BST_UNCHECKED, "Create Log File unchecked");
}

// Checks the range of each up-down and one click on its arrow. It overwrites the edits, so the
// session that runs it has to end with Cancel to leave the defaults in place.
void CheckSpins(HWND dialog) {
  struct Spin {
    int edit, spin;
    const char* start;
    bool up;
    const char* after;
    int lower, upper;
  };
  // Two rows step inside their range, 3000 up to 3001 and 9 down to 8. The other four start at a
  // bound and must stay there, neither leaving the range nor wrapping round. The result "3001"
  // also shows that no thousands separator is put in.
  const Spin spins[] = {
      {IDC_BITRATE, IDC_BITRATE_SPIN, "3000", true, "3001", 1, 60000},
      {IDC_PIXEL_COUNT, IDC_PIXEL_COUNT_SPIN, "64", true, "64", 4, 64},
      {IDC_SCENE_LEVEL, IDC_SCENE_LEVEL_SPIN, "0", false, "0", 0, 10},
      {IDC_KEY_INTERVAL, IDC_KEY_INTERVAL_SPIN, "9999", true, "9999", 1, 9999},
      {IDC_COMPRESS, IDC_COMPRESS_SPIN, "1", false, "1", 1, 100},
      {IDC_Y_DIFFERENCE, IDC_Y_DIFFERENCE_SPIN, "9", false, "8", 4, 64},
  };
  for (const Spin& row : spins) {
    std::string where = "spin " + std::to_string(row.spin);
    // -1 is not a bound in any row, so a range that was never written is noticed.
    int lower = -1, upper = -1;
    SendDlgItemMessageA(dialog, row.spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                        reinterpret_cast<LPARAM>(&upper));
    CheckEqual(lower, row.lower, "lower bound", where.c_str());
    CheckEqual(upper, row.upper, "upper bound", where.c_str());
    // The up-down takes its position from the text of its buddy, so setting the text decides where
    // the click starts.
    SetDlgItemTextA(dialog, row.edit, row.start);
    ClickSpin(GetDlgItem(dialog, row.spin), row.up);
    std::string after = ControlText(dialog, row.edit);
    Check(after == row.after, ("one click gives \"" + after + "\"").c_str(), where.c_str());
  }
}

// Wraps a single action as a session step. The answer tells whether the step is done: without a
// dialog it is false and nothing has been acted on. The action is captured by value because the
// step runs after this function has returned.
SessionStep Act(const char* name, std::function<void(HWND)> act) {
  return {name, [act](HWND dialog) {
            if (dialog == nullptr) return false;
            act(dialog);
            return true;
          }};
}

// Replaces the whole text at once. Setting text is not typing, so an edit's digits-only style does
// not filter it.
void Type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

void Press(HWND dialog, UINT key) {
  // Posted, so that the dialog's own loop sees the key as it sees typing.
  HWND focus = GetFocus();
  // The key goes to the control that has the focus, as real typing would, or to the OK button when
  // none has it.
  PostMessageA(focus != nullptr ? focus : GetDlgItem(dialog, IDOK), WM_KEYDOWN, key, 1);
  PostMessageA(focus != nullptr ? focus : GetDlgItem(dialog, IDOK), WM_KEYUP, key, 0xC0000001);
}

// Runs one opening of the dialog from start to end. PluginConfig returns 1 however the dialog was
// left, so the number of finished steps and the time-out are what reveal a session that got stuck.
void Session(const char* name, const std::vector<SessionStep>& steps) {
  SessionResult result = RunDialogSession(table, module, steps);
  CheckEqual(result.configResult, 1, "PluginConfig returns 1", name);
  Check(!result.timedOut, "finished in time", name);
  CheckEqual(result.stepsDone, static_cast<long long>(steps.size()), "every step done", name);
}

// What the dialog shows for the fields a later session looks at.
SessionStep Shows(const char* name, std::vector<std::pair<int, std::string>> texts) {
  // Edits and lists are read the same way, and for a list the text is the selected entry. The
  // expected texts are copied into the step, since the caller's list may be gone by the time it
  // runs.
  return Act(name, [name, texts](HWND dialog) {
    for (const auto& text : texts) {
      std::string shown = ControlText(dialog, text.first);
      Check(shown == text.second,
            ("control " + std::to_string(text.first) + " shows \"" + shown + "\", want \"" + text.second + "\"")
                .c_str(),
            name);
    }
  });
}

// Browse, look at the chooser the module opened, cancel it: the path shown
// before stays.
std::vector<SessionStep> BrowseAndCancel(int button, int edit, const char* title, std::string startName) {
  // The first step writes this text and the last one reads it. Each step holds its own copy of the
  // captures, so the string itself has to be shared, and it must outlive this function.
  auto before = std::make_shared<std::string>();
  return {
      Act("browse",
          [=](HWND d) {
            *before = ControlText(d, edit);
            // Posted and not sent: the chooser is modal, so a sent click would not return until it
            // closed, and the next step that cancels it could not run.
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, button)));
          }),
      {"chooser",
       [=](HWND d) {
         HWND chooser = d != nullptr ? FindDialogInFront(d) : nullptr;
         HWND name = chooser != nullptr ? ChooserNameField(chooser) : nullptr;
         // The chooser opens some time after the click. Until it and its name field exist the step
         // reports that it is not done.
         if (name == nullptr) return false;
         char caption[64] = "", typed[300] = "";
         GetWindowTextA(chooser, caption, sizeof caption);
         GetWindowTextA(name, typed, sizeof typed);
         Check(std::strcmp(caption, title) == 0, (std::string("chooser title ") + caption).c_str(), title);
         // The chooser may show the whole start path or only its file name.
         std::string shown = typed;
         // Accepts any ending of the start path that has at least 5 characters: for a path ending
         // in \old-log.txt, "old-log.txt" passes, while an empty field or a bare ".txt" does not.
         // An expected empty start must really be empty.
         bool fromStart = startName.empty() ? shown.empty()
                                            : shown.size() >= 5 && startName.size() >= shown.size() &&
                                                  startName.compare(startName.size() - shown.size(), shown.size(), shown) == 0;
         Check(fromStart, ("chooser starts from \"" + shown + "\"").c_str(), title);
         PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
         return true;
       }},
      {"chooser closed",
       [=](HWND d) {
         // Waits for the chooser to disappear, because the path is meant to be compared after the
         // cancel has taken effect.
         if (d == nullptr || FindDialogInFront(d) != nullptr) return false;
         Check(ControlText(d, edit) == *before, "a cancelled chooser changes nothing", title);
         return true;
       }},
  };
}

// The order of the sessions matters. PluginInit runs once, in main, and the module keeps its
// settings in between, so each session begins by checking what the one before stored or left
// alone.
void RunChecks(const std::string& work) {
  // Has to be first, as it is the only session that can count on finding the defaults. It leaves
  // by Cancel, so the clicks on the arrows are not stored.
  Session("defaults", {Act("template", CheckTemplate), Act("spins", CheckSpins),
                       Act("cancel", [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }), DialogClosed()});

  Session("ok stores", {Act("type", [](HWND d) {
                          Type(d, IDC_BITRATE, "1234");
                          Type(d, IDC_COMPRESS, "300");
                          Type(d, IDC_SCENE_LEVEL, "-1");
                          // Position 3 is "DIV3 (Low Motion)", the text the next session expects
                          // to see selected.
                          SendDlgItemMessageA(d, IDC_CODEC, CB_SETCURSEL, 3, 0);
                          CheckDlgButton(d, IDC_CREATE_LOG, BST_CHECKED);
                        }),
                        Act("OK", [](HWND d) { SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0); }), DialogClosed()});
  // What the settings hold after OK: 300 is cut to a byte and reads 44, and -1 reads 255. The next
  // three sessions compare with it, since neither Cancel nor Escape may change it.
  const std::vector<std::pair<int, std::string>> stored = {
      {IDC_BITRATE, "1234"}, {IDC_COMPRESS, "44"}, {IDC_SCENE_LEVEL, "255"}, {IDC_CODEC, "DIV3 (Low Motion)"}};
  Session("cancel keeps", {Shows("stored by OK", stored), Act("type", [](HWND d) { Type(d, IDC_BITRATE, "999"); }),
                           Act("Cancel", [](HWND d) { SendDlgItemMessageA(d, IDCANCEL, BM_CLICK, 0, 0); }),
                           DialogClosed()});
  Session("escape keeps", {Shows("not stored by Cancel", stored),
                           Act("type", [](HWND d) { Type(d, IDC_BITRATE, "888"); }),
                           Act("Escape", [](HWND d) { Press(d, VK_ESCAPE); }), DialogClosed()});
  // Enter must store the new key interval of 7 and leave the bitrate at 1234, which the following
  // session checks together.
  Session("enter stores", {Shows("not stored by Escape", stored),
                           Act("type", [](HWND d) { Type(d, IDC_KEY_INTERVAL, "7"); }),
                           Act("Enter", [](HWND d) { Press(d, VK_RETURN); }), DialogClosed()});
  Session("close box keeps", {Shows("stored by Enter", {{IDC_KEY_INTERVAL, "7"}, {IDC_BITRATE, "1234"}}),
                              Act("type", [](HWND d) { Type(d, IDC_KEY_INTERVAL, "6"); }),
                              Act("close", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }),
                              DialogClosed()});
  Session("after close box", {Shows("not stored by the close box", {{IDC_KEY_INTERVAL, "7"}}),
                              Act("cancel", [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }),
                              DialogClosed()});

  // The host's way of setting everything, file choosers included.
  std::string list = work + "\\keys.txt", log = work + "\\new-log.txt", old = work + "\\old-log.txt";
  // Only these two files are created, since an open chooser needs its file to exist. The log file
  // is removed below so that the save chooser meets a new name.
  const std::string files[] = {list, old};
  for (const std::string& file : files) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  std::remove(log.c_str());
  struct Apply {
    const char* name;
    std::string listPath, logPath;
    int result;
  };
  // The third row names a list file that does not exist. Applying it must return 0 and leave the
  // settings of the second row in place.
  const Apply applies[] = {
      {"new log file", list, log, 1},
      {"existing log file", list, old, 1},
      {"missing list file", work + "\\missing.txt", log, 0},
  };
  // The bitrate goes up by one for each row and so marks which one was stored last: 501, then 502,
  // then 503.
  int bitrate = 500;
  for (const Apply& row : applies) {
    DialogSettingValues values = {};
    values.codecIndex = {true, 4};
    values.bitrate = {true, ++bitrate};
    values.keyInterval = {true, 3};
    values.compress = {true, 90};
    values.checkEngine = {true, 2};
    values.yDifference = {true, 12};
    values.pixelCount = {true, 40};
    values.sceneLevel = {true, 5};
    values.keyInfoSource = {true, 2};
    values.createLog = {true, 1};
    values.listPath.set = values.logPath.set = true;
    // snprintf cuts an overlong path to the size of the field and still ends it with a zero.
    std::snprintf(values.listPath.path, sizeof values.listPath.path, "%s", row.listPath.c_str());
    std::snprintf(values.logPath.path, sizeof values.logPath.path, "%s", row.logPath.c_str());
    CheckEqual(ApplySettingsThroughDialog(table, module, &values), row.result, "applied", row.name);
    // After the refused third row the dialog must still show 502, the bitrate of the row before,
    // and not 503.
    std::string shownBitrate = std::to_string(row.result ? bitrate : bitrate - 1);
    std::vector<std::pair<int, std::string>> expected = {{IDC_BITRATE, shownBitrate}};
    // When nothing was stored, the bitrate alone is proof enough. The other numbers and the lists
    // are the same in all three rows and could not show a difference.
    if (row.result) {
      expected = {{IDC_BITRATE, shownBitrate}, {IDC_KEY_INTERVAL, "3"},      {IDC_COMPRESS, "90"},
                  {IDC_Y_DIFFERENCE, "12"},   {IDC_PIXEL_COUNT, "40"},       {IDC_SCENE_LEVEL, "5"},
                  {IDC_CODEC, "DIV4 (Fast Motion)"}, {IDC_CHECK_ENGINE, "Braidwork(MMX)"},
                  {IDC_KEY_INFO_SOURCE, "File"},     {IDC_LIST_PATH, row.listPath}, {IDC_LOG_PATH, row.logPath}};
    }
    Session(row.name, {Shows(row.name, expected), Act("check box", [](HWND d) {
                         // This holds for the refused row too, because the rows before it had
                         // already stored the box as checked.
                         CheckEqual(IsDlgButtonChecked(d, IDC_CREATE_LOG), BST_CHECKED, "Create Log File stored");
                         PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
                       }),
                       DialogClosed()});
  }

  // The last complete apply left keys.txt and old-log.txt in the settings.
  std::vector<SessionStep> browse = BrowseAndCancel(IDC_BROWSE_LIST, IDC_LIST_PATH, "\x8A\x4A\x82\xAD", "");
  std::vector<SessionStep> save = BrowseAndCancel(IDC_BROWSE_LOG, IDC_LOG_PATH, "\x95\xDB\x91\xB6", old);
  // Both choosers are tried in one opening of the dialog, one after the other, and only then is it
  // cancelled.
  browse.insert(browse.end(), save.begin(), save.end());
  browse.push_back(Act("cancel", [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }));
  browse.push_back(DialogClosed());
  Session("choosers", browse);
}

// Opens the dialog on the defaults, prints where it is, keeps it open for the given time and
// cancels it.
void ShowDefaults(int milliseconds) {
  Session("show", {Act("where", [](HWND d) {
                     RECT at;
                     GetWindowRect(d, &at);
                     std::printf("dialog at %ld %ld %ld %ld\n", at.left, at.top, at.right, at.bottom);
                     // Output to a pipe or file is held in a buffer. Flushing lets a waiting
                     // program read the position while the dialog is still on screen.
                     std::fflush(stdout);
                   }),
                   {"hold", [milliseconds](HWND) {
                      // The start time is taken when this step is first asked and kept for later
                      // calls, so the time spent opening the dialog does not count.
                      static DWORD start = GetTickCount();
                      // Unsigned subtraction stays right when the tick count wraps: from
                      // 0xFFFFFFF0 to 0x10 is 0x20, or 32 milliseconds.
                      return GetTickCount() - start >= static_cast<DWORD>(milliseconds);
                    }},
                   Act("cancel", [](HWND d) { PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }), DialogClosed()});
}

}  // namespace

// Loads the module, fetches its table and runs either the checks or the display. A wrong call
// returns 2, and the other ways out return what CheckSummary gives.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: config_dialog_wine_test MODULE WORKDIR | MODULE --show MS\n");
    return 2;
  }
  // The host registers the common controls; the module relies on that.
  InitCommonControls();
  module = LoadLibraryA(argv[1]);
  // Without the module there is nothing to test, so the run ends here with the failure already
  // counted.
  if (!Check(module != nullptr, "module loads")) return CheckSummary();
  auto getTable = reinterpret_cast<OutputPluginTable* (*)(void)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
  if (!Check(getTable != nullptr, "table export")) return CheckSummary();
  table = getTable();
  // Must come before the first session: it puts the default settings in place that the first
  // session expects to see.
  CheckEqual(table->initEntry(), 1, "PluginInit");
  if (std::strcmp(argv[2], "--show") == 0 && argc > 3)
    ShowDefaults(std::atoi(argv[3]));
  else
    RunChecks(argv[2]);
  return CheckSummary();
}
