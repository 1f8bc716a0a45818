// The one door to the operating system. Everything outside platform/ includes
// this header and nothing else of the system's, so the rest of the tree reads
// the same on both targets.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <vfw.h>
#include <commctrl.h>
#include <commdlg.h>
#include <float.h>
#else
#include "platform/linux/win_types.h"
#include "platform/linux/win_memory.h"
#include "platform/linux/win_sync.h"
#include "platform/linux/vcm.h"
#include "platform/linux/avifile.h"
#include "platform/linux/dialog.h"
#endif
