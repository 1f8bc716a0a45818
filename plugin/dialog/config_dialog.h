// The configuration dialog's procedure and its two file choosers.
#pragma once

#include "platform/platform.h"

INT_PTR CALLBACK ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ChooseFileToOpen(HWND owner, char* path);
int ChooseFileToSave(HWND owner, char* path);

// Working copies of the two paths; only Browse changes them, OK stores them.
extern char dialogListPath[260];
extern char dialogLogPath[260];
