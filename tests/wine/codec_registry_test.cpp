// Opens each MPEG-4 FourCC the plug-in can ask for through the system's codec
// manager, as the plug-in does, to show that the prefix serves them all with
// the reference codec (or, with "absent FOURCC", that exactly that one is gone).
//
//   codec_registry_test.exe [absent FOURCC]
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tests/wine/check_harness.h"

namespace {

DWORD FourCC(const char* text) {
  return DWORD(uint8_t(text[0])) | DWORD(uint8_t(text[1])) << 8 | DWORD(uint8_t(text[2])) << 16 |
         DWORD(uint8_t(text[3])) << 24;
}

}  // namespace

int main(int argc, char** argv) {
  const char* absent = argc > 2 && std::strcmp(argv[1], "absent") == 0 ? argv[2] : "";
  struct OpenRow {
    const char* fourcc;
    UINT mode;
  };
  const OpenRow rows[] = {
      {"MPG4", ICMODE_COMPRESS}, {"MP42", ICMODE_COMPRESS},   {"MP43", ICMODE_COMPRESS},
      {"DIV3", ICMODE_COMPRESS}, {"DIV4", ICMODE_COMPRESS},   {"MP42", ICMODE_DECOMPRESS},
      {"DIV4", ICMODE_DECOMPRESS},
      // The manager matches FourCCs without regard to case.
      {"mp42", ICMODE_COMPRESS}, {"div3", ICMODE_DECOMPRESS},
  };
  for (const OpenRow& row : rows) {
    char name[48];
    std::snprintf(name, sizeof name, "%s %s", row.fourcc, row.mode == ICMODE_COMPRESS ? "compress" : "decompress");
    bool expectOpen = _strnicmp(row.fourcc, absent, 4) != 0;
    HIC codec = ICOpen(ICTYPE_VIDEO, FourCC(row.fourcc), row.mode);
    if (!expectOpen) {
      Check(codec == nullptr, "no codec opens", name);
      if (codec != nullptr) ICClose(codec);
      continue;
    }
    if (!Check(codec != nullptr, "a codec opens", name)) continue;
    // The plug-in writes its figures into bytes 8 to 23 of the codec's state.
    LRESULT stateSize = ICGetStateSize(codec);
    Check(stateSize >= 24, "state block of at least 24 bytes", name);
    ICINFO info;
    std::memset(&info, 0, sizeof info);
    Check(ICGetInfo(codec, &info, sizeof info) > 0, "answers ICGetInfo", name);
    CheckEqual(info.fccType, ICTYPE_VIDEO, "info type is vidc", name);
    CheckEqual(ICClose(codec), ICERR_OK, "closes", name);
  }
  return CheckSummary();
}
