// The dialog manager calls the configuration dialog makes, for the Linux build.
#pragma once

#include "platform/linux/win_types.h"

// Receives window, message, wParam and lParam. The dialog's outcome is not this return value but
// the one given to EndDialog.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_INITDIALOG 0x0110
// The low word of wParam is the control id and the high word is the notification code.
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

#define IDOK 1
#define IDCANCEL 2

#define CB_ADDSTRING 0x0143
#define CB_GETCURSEL 0x0147
#define CB_SETCURSEL 0x014E
#define CB_GETCOUNT 0x0146
// Lies outside every valid index, so it can mean that no entry is selected.
#define CB_ERR (-1)
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
// Numbers from WM_USER up belong to the control class, so 0x046F has this meaning only for an
// up-down control.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)

#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_FILEMUSTEXIST 0x00001000

// The caller sets lStructSize and owns all buffers. lpstrFile carries the start name in and the
// chosen path out, and nMaxFile counts its closing NUL.
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;
// The record as the oldest common dialogs know it: the size a chooser passes.
#define OPENFILENAME_SIZE_VERSION_400A sizeof(OPENFILENAMEA)

// Returns only after the dialog is over, so initParam may point to the caller's locals.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT SendDlgItemMessageA(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemInt(HWND dialog, int controlId, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int controlId, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemTextA(HWND dialog, int controlId, LPCSTR text);
BOOL GetOpenFileNameA(LPOPENFILENAMEA record);
BOOL GetSaveFileNameA(LPOPENFILENAMEA record);
