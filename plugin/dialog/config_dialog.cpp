#include "plugin/dialog/config_dialog.h"

char dialogListPath[260];
char dialogLogPath[260];

INT_PTR CALLBACK ConfigDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
