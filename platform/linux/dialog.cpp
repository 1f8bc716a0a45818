#include "platform/platform.h"

// No dialog manager yet: creating a dialog fails as it does on Windows when
// the template cannot be instantiated.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
