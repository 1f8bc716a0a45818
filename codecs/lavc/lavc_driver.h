// The libavcodec MS-MPEG4 codec as a Video for Windows function driver.
#pragma once

#include "platform/platform.h"

LRESULT LavcDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM parameter1, LPARAM parameter2);

// Installs the driver for "MP42", "MP43", "DIV3", "DIV4" and "MPG4".
void InstallLavcCodec(void);
