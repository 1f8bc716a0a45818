// Kept apart from the driver procedure so that programs which call the
// procedure directly need no Video Compression Manager.
#include "codecs/lavc/lavc_driver.h"

void InstallLavcCodec(void) {
  static const DWORD fourCCs[] = {
      mmioFOURCC('M', 'P', '4', '2'), mmioFOURCC('M', 'P', '4', '3'), mmioFOURCC('D', 'I', 'V', '3'),
      mmioFOURCC('D', 'I', 'V', '4'), mmioFOURCC('M', 'P', 'G', '4'),
  };
  static char description[] = "libavcodec MS-MPEG4";
  for (DWORD fourCC : fourCCs) ICInstall(ICTYPE_VIDEO, fourCC, (LPARAM)LavcDriverProc, description, ICINSTALL_FUNCTION);
}
