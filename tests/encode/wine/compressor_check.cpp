// The compressor as the Windows build compiles it, against a function
// driver installed into Wine's codec manager: the 32-bit frames-information
// record and its size, the x87 reset after each compression, no end message
// for a compression that never began, and a codec error reported as one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "encode/compressor.h"
#include "platform/platform.h"
#include "tests/wine/check_harness.h"

namespace {

const DWORD FourCC = mmioFOURCC('T', 'S', 'T', '1');

struct Seen {
  std::vector<UINT> messages;
  unsigned char framesInfo[64] = {0};
  LPARAM framesInfoSize = 0;
  bool failCompress = false;
};
Seen seen;

uint32_t WordAt(const unsigned char* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

LRESULT CALLBACK ScriptedProc(DWORD_PTR id, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
  switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
      return DRV_OK;
    case DRV_OPEN:
      if (p2 == 0) return 1;
      seen.messages.push_back(message);
      return 7;
    case ICM_COMPRESS_FRAMES_INFO:
      seen.framesInfoSize = p2;
      std::memcpy(seen.framesInfo, (const void*)p1, sizeof seen.framesInfo);
      break;
    case ICM_COMPRESS: {
      const ICCOMPRESS* record = (const ICCOMPRESS*)p1;
      // A codec that leaves the x87 unit truncating at single precision,
      // with a value on its stack.
      const uint16_t control = 0x0C7F;
      __asm__ __volatile__("fldcw %0; fld1" : : "m"(control));
      seen.messages.push_back(message);
      if (seen.failCompress) return ICERR_INTERNAL;
      record->lpbiOutput->biSizeImage = 4;
      if (record->lpdwFlags != nullptr) *record->lpdwFlags = AVIIF_KEYFRAME;
      return ICERR_OK;
    }
    default:
      break;
  }
  (void)id;
  seen.messages.push_back(message);
  return ICERR_OK;
}

BITMAPINFOHEADER Format() {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(format);
  format.biWidth = 8;
  format.biHeight = 2;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biSizeImage = 48;
  return format;
}

void FramesInfoIsThe64ByteRecord() {
  seen = Seen();
  Compressor compressor;
  const BITMAPINFOHEADER format = Format();
  const DWORD timeBase[2] = {1001, 30000};
  if (!Check(OpenCompressor(&compressor, &format, FourCC, 3000, 9, 75, timeBase) == 1, "open", "frames info")) return;
  CheckEqual((long long)sizeof(ICCOMPRESSFRAMES), 64, "record size", "frames info");
  CheckEqual(seen.framesInfoSize, 64, "second parameter", "frames info");
  const unsigned char* r = seen.framesInfo;
  CheckEqual(WordAt(r, 0), 0, "dwFlags", "frames info");
  CheckEqual(WordAt(r, 4), (uint32_t)(uintptr_t)&compressor.outputFormat, "lpbiOutput", "frames info");
  CheckEqual(WordAt(r, 12), (uint32_t)(uintptr_t)&compressor.inputFormat, "lpbiInput", "frames info");
  CheckEqual(WordAt(r, 20), 0, "lStartFrame", "frames info");
  CheckEqual(WordAt(r, 24), 270, "lFrameCount", "frames info");
  CheckEqual(WordAt(r, 28), 10000, "lQuality", "frames info");
  CheckEqual(WordAt(r, 32), 384000, "lDataRate", "frames info");
  CheckEqual(WordAt(r, 36), 270, "lKeyRate", "frames info");
  CheckEqual(WordAt(r, 40), 30000, "dwRate", "frames info");
  CheckEqual(WordAt(r, 44), 1001, "dwScale", "frames info");
  for (size_t offset : {8u, 16u, 48u, 52u, 56u, 60u}) CheckEqual(WordAt(r, offset), 0, "unused field", "frames info");

  std::vector<unsigned char> pixels(48, 9), output(48);
  int32_t key = 0;
  uint32_t size = 0;
  Check(CompressFrame(pixels.data(), output.data(), &compressor, &key, &size) == 1, "compress", "x87");
  uint16_t environment[14];
  __asm__ __volatile__("fnstenv %0; fldenv %0" : "=m"(environment));
  CheckEqual(environment[0], 0x037F, "control word after the call", "x87");
  CheckEqual(environment[4], 0xFFFF, "tag word after the call", "x87");

  seen.failCompress = true;
  Check(CompressFrame(pixels.data(), output.data(), &compressor, &key, &size) == 0, "error is reported", "codec error");
  CloseCompressor(&compressor);
}

void NoEndWithoutABegin() {
  seen = Seen();
  Compressor compressor;
  const BITMAPINFOHEADER format = Format();
  const DWORD noScale[2] = {0, 30};
  Check(OpenCompressor(&compressor, &format, FourCC, 3000, 9, 75, noScale) == 0, "open fails", "no begin");
  bool ended = false;
  for (UINT message : seen.messages) ended = ended || message == ICM_COMPRESS_END;
  Check(!ended, "no ICM_COMPRESS_END", "no begin");
}

}  // namespace

int main() {
  if (!Check(ICInstall(ICTYPE_VIDEO, FourCC, (LPARAM)ScriptedProc, nullptr, ICINSTALL_FUNCTION) != FALSE,
             "function driver installed"))
    return CheckSummary();
  FramesInfoIsThe64ByteRecord();
  NoEndWithoutABegin();
  ICRemove(ICTYPE_VIDEO, FourCC, 0);
  return CheckSummary();
}
