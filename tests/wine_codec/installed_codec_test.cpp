// The installed MS-MPEG4 codec as the plug-in meets it through the system's
// codec manager: which FourCCs open for what, that the one answering is ours,
// and that the state block takes the figures the plug-in writes into it.
//
//   installed_codec_test.exe            the codec is installed
//   installed_codec_test.exe absent     the codec was uninstalled: nothing opens
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tests/wine/check_harness.h"

namespace {

DWORD FourCC(const char* text) {
  return DWORD(uint8_t(text[0])) | DWORD(uint8_t(text[1])) << 8 | DWORD(uint8_t(text[2])) << 16 |
         DWORD(uint8_t(text[3])) << 24;
}

bool DescriptionHas(const ICINFO& info, const char* text) {
  char narrow[128] = "";
  for (int i = 0; i < 127 && info.szDescription[i] != 0; ++i) narrow[i] = char(info.szDescription[i]);
  return std::strstr(narrow, text) != nullptr;
}

// The plug-in's patch: a bitrate as a double at 8, compress at 16, the key
// interval at 20; the block read back must carry them.
void CheckStatePatch(HIC codec, const char* name) {
  LRESULT size = ICGetStateSize(codec);
  if (!CheckEqual(size, 32, "state block of 32 bytes", name)) return;
  std::vector<unsigned char> state(size_t(size), 0xAA);
  ICGetState(codec, state.data(), DWORD(size));
  const double bitrate = 1234.0;
  const uint32_t compress = 7, keyInterval = 5;
  std::memcpy(&state[8], &bitrate, 8);
  std::memcpy(&state[16], &compress, 4);
  std::memcpy(&state[20], &keyInterval, 4);
  ICSetState(codec, state.data(), DWORD(size));
  std::vector<unsigned char> back(size_t(size), 0);
  ICGetState(codec, back.data(), DWORD(size));
  CheckBytes(back.data(), state.data(), size_t(size), "state read back as patched", name);
}

}  // namespace

int main(int argc, char** argv) {
  const bool absent = argc > 1 && std::strcmp(argv[1], "absent") == 0;
  struct OpenRow {
    const char* fourcc;
    UINT mode;
    bool opens;
    const char* variant;  // what the description names
  };
  const OpenRow rows[] = {
      {"MP42", ICMODE_COMPRESS, true, "msmpeg4v2"},    {"MP43", ICMODE_COMPRESS, true, "msmpeg4)"},
      {"DIV3", ICMODE_COMPRESS, true, "msmpeg4)"},     {"DIV4", ICMODE_COMPRESS, true, "msmpeg4)"},
      {"div3", ICMODE_COMPRESS, true, "msmpeg4)"},     {"MPG4", ICMODE_DECOMPRESS, true, "msmpeg4v1"},
      {"MP42", ICMODE_DECOMPRESS, true, "msmpeg4v2"},  {"MP43", ICMODE_DECOMPRESS, true, "msmpeg4)"},
      {"DIV3", ICMODE_DECOMPRESS, true, "msmpeg4)"},   {"DIV4", ICMODE_DECOMPRESS, true, "msmpeg4)"},
      // libavcodec has no encoder for the oldest version.
      {"MPG4", ICMODE_COMPRESS, false, ""},
  };
  for (const OpenRow& row : rows) {
    char name[48];
    std::snprintf(name, sizeof name, "%s %s", row.fourcc, row.mode == ICMODE_COMPRESS ? "compress" : "decompress");
    HIC codec = ICOpen(ICTYPE_VIDEO, FourCC(row.fourcc), row.mode);
    if (absent || !row.opens) {
      Check(codec == nullptr, "no codec opens", name);
      if (codec != nullptr) ICClose(codec);
      continue;
    }
    if (!Check(codec != nullptr, "the codec opens", name)) continue;
    ICINFO info;
    std::memset(&info, 0, sizeof info);
    Check(ICGetInfo(codec, &info, sizeof info) > 0, "answers ICGetInfo", name);
    Check(DescriptionHas(info, "libavcodec") && DescriptionHas(info, row.variant), "our driver, the right variant",
          name);
    if (row.mode == ICMODE_COMPRESS) CheckStatePatch(codec, name);
    CheckEqual(ICClose(codec), ICERR_OK, "closes", name);
  }
  return CheckSummary();
}
