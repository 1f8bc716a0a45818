// What makes the libavcodec driver a Video for Windows codec DLL: the one
// export the codec manager calls, in the calling convention drivers are
// called with, and an entry point that asks for no per-thread calls.
#include "codecs/lavc/lavc_driver.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" LRESULT CALLBACK DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM parameter1, LPARAM parameter2) {
  return LavcDriverProc(id, driver, message, parameter1, parameter2);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    // The codec runs inside someone else's program: the library's warnings
    // are not that program's to print, its errors are.
    av_log_set_level(AV_LOG_ERROR);
  }
  return TRUE;
}
