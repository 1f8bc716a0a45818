// On Linux a codec is installed as a function driver of this process; on
// Windows the registry names the codec's own DLL instead.
#include "codecs/refcodec/ref_install.h"

#include "codecs/refcodec/ref_driver.h"

void InstallReferenceCodec(void) {
  static char description[] = "Tovan r8k reference block codec";
  const DWORD fourCCs[] = {
      mmioFOURCC('M', 'P', 'G', '4'), mmioFOURCC('M', 'P', '4', '2'), mmioFOURCC('M', 'P', '4', '3'),
      mmioFOURCC('D', 'I', 'V', '3'), mmioFOURCC('D', 'I', 'V', '4'),
  };
  for (DWORD fourCC : fourCCs) {
    ICInstall(ICTYPE_VIDEO, fourCC, (LPARAM)&RefCodecDriverProc, description, ICINSTALL_FUNCTION);
  }
}
