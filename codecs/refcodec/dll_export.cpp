// The codec DLL's one export, in the calling convention drivers are called with.
#include "codecs/refcodec/ref_driver.h"

extern "C" LRESULT CALLBACK DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM parameter1, LPARAM parameter2) {
  return RefCodecDriverProc(id, driver, message, parameter1, parameter2);
}
