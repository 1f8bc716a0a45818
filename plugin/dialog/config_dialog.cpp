// The configuration dialog: moves values between EncoderSettings and the
// controls, and nothing more. No value is checked or corrected here; the
// up-down ranges only bound what the arrows produce.
#include "plugin/dialog/config_dialog.h"

#include <cstring>

#include "plugin/dialog/resource.h"
#include "plugin/settings.h"

char dialogListPath[260];
char dialogLogPath[260];

namespace {

const char TextFileFilter[] = "TXT File(*.txt)\0*.txt\0All files(*.*)\0*.*\0";
const char OpenTitle[] = "\x8A\x4A\x82\xAD";  // "open" in Shift-JIS
const char SaveTitle[] = "\x95\xDB\x91\xB6";  // "save" in Shift-JIS

const char* const KeyInfoSourceLabels[] = {"None", "AviUtl", "File", "Both"};
const char* const CheckEngineLabels[] = {"None", "Braidwork", "Braidwork(MMX)"};

struct SpinRange {
  int id;
  int lower;
  int upper;
};

const SpinRange SpinRanges[] = {
    {IDC_KEY_INTERVAL_SPIN, 1, 9999}, {IDC_BITRATE_SPIN, 1, 60000},     {IDC_COMPRESS_SPIN, 1, 100},
    {IDC_Y_DIFFERENCE_SPIN, 4, 64},   {IDC_PIXEL_COUNT_SPIN, 4, 64},    {IDC_SCENE_LEVEL_SPIN, 0, 10},
};

void FillList(HWND window, int id, const char* const* labels, int count, int selection) {
  for (int i = 0; i < count; ++i) SendDlgItemMessageA(window, id, CB_ADDSTRING, 0, (LPARAM)labels[i]);
  SendDlgItemMessageA(window, id, CB_SETCURSEL, (WPARAM)selection, 0);
}

int32_t ReadNumber(HWND window, int id) {
  // An empty or malformed field reads as 0, which is what gets stored.
  return (int32_t)GetDlgItemInt(window, id, nullptr, TRUE);
}

uint8_t ReadByte(HWND window, int id) { return (uint8_t)(ReadNumber(window, id) & 0xFF); }

uint8_t ReadSelection(HWND window, int id) {
  return (uint8_t)(SendDlgItemMessageA(window, id, CB_GETCURSEL, 0, 0) & 0xFF);
}

void CopyPath(char* to, const char* from) {
  size_t length = strnlen(from, 259);
  std::memmove(to, from, length);
  to[length] = '\0';
}

void LoadControls(HWND window) {
  const char* codecLabels[CodecCount];
  for (int i = 0; i < CodecCount; ++i) codecLabels[i] = CodecTable[i].label;
  FillList(window, IDC_CODEC, codecLabels, CodecCount, encoderSettings.codecIndex);
  FillList(window, IDC_KEY_INFO_SOURCE, KeyInfoSourceLabels, 4, encoderSettings.keyInfoSource);
  FillList(window, IDC_CHECK_ENGINE, CheckEngineLabels, 3, encoderSettings.checkEngine);

  SetDlgItemInt(window, IDC_KEY_INTERVAL, (UINT)encoderSettings.keyInterval, TRUE);
  SetDlgItemInt(window, IDC_BITRATE, (UINT)encoderSettings.bitrate, TRUE);
  SetDlgItemInt(window, IDC_COMPRESS, encoderSettings.compress, TRUE);
  SetDlgItemInt(window, IDC_Y_DIFFERENCE, encoderSettings.yDifference, TRUE);
  SetDlgItemInt(window, IDC_PIXEL_COUNT, encoderSettings.pixelCount, TRUE);
  SetDlgItemInt(window, IDC_SCENE_LEVEL, encoderSettings.sceneLevel, TRUE);

  for (const SpinRange& spin : SpinRanges)
    SendDlgItemMessageA(window, spin.id, UDM_SETRANGE32, (WPARAM)spin.lower, (LPARAM)spin.upper);

  SendDlgItemMessageA(window, IDC_CREATE_LOG, BM_SETCHECK, encoderSettings.createLog ? BST_CHECKED : BST_UNCHECKED,
                      0);

  CopyPath(dialogListPath, encoderSettings.listInputPath);
  CopyPath(dialogLogPath, encoderSettings.logOutputPath);
  SetDlgItemTextA(window, IDC_LIST_PATH, dialogListPath);
  SetDlgItemTextA(window, IDC_LOG_PATH, dialogLogPath);
}

void StoreControls(HWND window) {
  encoderSettings.createLog = SendDlgItemMessageA(window, IDC_CREATE_LOG, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  encoderSettings.checkEngine = ReadSelection(window, IDC_CHECK_ENGINE);
  encoderSettings.keyInfoSource = ReadSelection(window, IDC_KEY_INFO_SOURCE);
  encoderSettings.codecIndex = ReadSelection(window, IDC_CODEC);
  encoderSettings.keyInterval = ReadNumber(window, IDC_KEY_INTERVAL);
  encoderSettings.bitrate = ReadNumber(window, IDC_BITRATE);
  encoderSettings.compress = ReadByte(window, IDC_COMPRESS);
  encoderSettings.yDifference = ReadByte(window, IDC_Y_DIFFERENCE);
  encoderSettings.pixelCount = ReadByte(window, IDC_PIXEL_COUNT);
  encoderSettings.sceneLevel = ReadByte(window, IDC_SCENE_LEVEL);
  // The path edits are display only: what Browse chose is what counts.
  CopyPath(encoderSettings.listInputPath, dialogListPath);
  CopyPath(encoderSettings.logOutputPath, dialogLogPath);
}

void PrepareTextFileRecord(OPENFILENAMEA* record, HWND owner, char* file, const char* title, DWORD flags) {
  std::memset(record, 0, sizeof(*record));
  record->lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the oldest layout, which every version takes
  record->hwndOwner = owner;
  record->lpstrFilter = TextFileFilter;
  record->nFilterIndex = 0;
  record->lpstrFile = file;
  record->nMaxFile = 260;
  record->lpstrTitle = title;
  record->Flags = flags;
  record->lpstrDefExt = "txt";
}

}  // namespace

int ChooseFileToOpen(HWND owner, char* path) {
  char chosen[260] = "";
  OPENFILENAMEA record;
  PrepareTextFileRecord(&record, owner, chosen, OpenTitle, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  if (!GetOpenFileNameA(&record)) return 0;
  CopyPath(path, chosen);
  return 1;
}

int ChooseFileToSave(HWND owner, char* path) {
  // A log file usually does not exist yet, so the chooser must accept a new
  // name; it only asks before replacing one that does.
  OPENFILENAMEA record;
  PrepareTextFileRecord(&record, owner, path, SaveTitle, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
  char before[260];
  std::memcpy(before, path, sizeof before);
  if (GetSaveFileNameA(&record)) return 1;
  // A failing chooser may have written into the buffer (a name too long for
  // it leaves the size it needed there); the log path must not change.
  std::memcpy(path, before, sizeof before);
  return 0;
}

INT_PTR CALLBACK ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message == WM_INITDIALOG) {
    LoadControls(window);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      StoreControls(window);
      EndDialog(window, 1);
      break;
    case IDCANCEL:
      EndDialog(window, 2);
      break;
    case IDC_BROWSE_LIST:
      if (ChooseFileToOpen(window, dialogListPath) == 1) SetDlgItemTextA(window, IDC_LIST_PATH, dialogListPath);
      break;
    case IDC_BROWSE_LOG:
      if (ChooseFileToSave(window, dialogLogPath) == 1) SetDlgItemTextA(window, IDC_LOG_PATH, dialogLogPath);
      break;
    default:
      break;
  }
  return FALSE;
}
