// Windows global memory and text formatting for the Linux build.
#pragma once

#include <cstdarg>

#include "platform/linux/win_types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns the block's address and counts one more lock, or null for a bad handle.
LPVOID GlobalLock(HGLOBAL block);
// Returns nonzero while the block is still locked after this unlock.
BOOL GlobalUnlock(HGLOBAL block);
// Returns null on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// Windows' own small printf: %d %u %x %X %s %c %% with flags, width and
// precision as it takes them, no floating point, output cut at 1024 bytes.
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
