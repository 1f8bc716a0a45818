/*
 * Works a configuration dialog from inside its own message loop. RunDialogSession starts a thread
 * timer and calls configEntry; while that runs, OnTimer carries out the steps in order and keeps
 * its place in the one global session, so two sessions cannot overlap.
 */
#include "dialog_session.h"

#include <string>

#include "host/windows/dialog_settings.h"

namespace {

const UINT TickMilliseconds = 25;
const int TickLimit = 800;  // twenty seconds for one session

struct Session {
  const std::vector<SessionStep>* steps;
  size_t next;
  int ticks;
  bool timedOut;
  bool inTick;
};

Session session;

VOID CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  // A step that pumps messages lets the next tick in while act is still running; that tick must
  // not start the same step again.
  if (session.inTick) return;
  session.inTick = true;
  HWND dialog = FindConfigDialog();
  if (++session.ticks > TickLimit && !session.timedOut) {
    session.timedOut = true;
    // Posted, not sent, so this callback can return before the dialog handles the cancel.
    if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  while (!session.timedOut && session.next < session.steps->size() && (*session.steps)[session.next].act(dialog)) {
    ++session.next;
    dialog = FindConfigDialog();
  }
  session.inTick = false;
}

}  // namespace

SessionResult RunDialogSession(OutputPluginTable* table, HINSTANCE module, const std::vector<SessionStep>& steps) {
  session = Session{&steps, 0, 0, false, false};
  UINT_PTR timer = SetTimer(nullptr, 0, TickMilliseconds, OnTimer);
  int result = table->configEntry(nullptr, module);
  // Steps after the dialog has gone (checks of a closed dialog) still run.
  while (session.next < steps.size() && !session.timedOut && steps[session.next].act(nullptr)) ++session.next;
  KillTimer(nullptr, timer);
  return SessionResult{result, static_cast<int>(session.next), session.timedOut};
}

SessionStep DialogClosed() {
  return {"dialog closed", [](HWND dialog) { return dialog == nullptr; }};
}

void ClickSpin(HWND spin, bool up) {
  RECT area;
  GetClientRect(spin, &area);
  // A client area starts at 0, so bottom is its height: at height 20, up clicks y 5 and down y 15.
  LPARAM at = MAKELPARAM((area.right - area.left) / 2, up ? area.bottom / 4 : area.bottom * 3 / 4);
  SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(spin, WM_LBUTTONUP, 0, at);
}

std::string ControlText(HWND dialog, int id) {
  char text[300] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}
