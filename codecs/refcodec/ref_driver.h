// The reference codec's driver entry: what a Video for Windows driver's
// DriverProc is, as a plain function that both targets can install.
#pragma once

#include "platform/platform.h"

LRESULT RefCodecDriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM parameter1, LPARAM parameter2);
