// The compressor as the Windows build compiles it, against the scripted
// driver installed into Wine's codec manager: the 32-bit frames-information
// record and its size, the x87 reset after each compression, no end message
// for a compression that never began, and a codec error reported as one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "encode/compressor.h"
#include "platform/platform.h"
#include "tests/support/scripted_driver.h"
#include "tests/wine/check_harness.h"

namespace {

const DWORD FourCC = mmioFOURCC('T', 'S', 'T', '1');

// Reads by byte offset instead of by member name, so the checks pin the binary layout a 32-bit
// codec sees. The copy also avoids any alignment demand on the record.
uint32_t WordAt(const void* record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, (const unsigned char*)record + offset, 4);
  return value;
}

// A row is 8 * 3 = 24 bytes, already a multiple of four, so it needs no padding and two rows make
// 48.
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

void FramesInfoX87AndErrors() {
  ScriptedDriver& driver = InstallScriptedDriver(FourCC);
  driver.disturbsFpu = true;
  driver.onCompress = [](const DriverCall& call) {
    CompressAnswer answer;
    answer.key = true;
    // The index starts at 0, so the third compression is the one that fails.
    if (call.compressIndex == 2) answer.result = ICERR_INTERNAL;
    return answer;
  };
  Compressor compressor;
  const BITMAPINFOHEADER format = Format();
  // Scale comes first, then rate. With an interval of 9 this gives 9 * 30000 / 1001 = 269, plus 1
  // = 270 frames, the count expected in the record below.
  const DWORD timeBase[2] = {1001, 30000};
  if (!Check(OpenCompressor(&compressor, &format, FourCC, 3000, 9, 75, timeBase) == 1, "open", "frames info")) return;
  const std::vector<DriverCall> info = CallsOf(driver, ICM_COMPRESS_FRAMES_INFO);
  // The record is read from info[0], so the check has to stop here when no message arrived.
  if (!Check(info.size() == 1, "one message", "frames info")) return;
  CheckEqual((long long)sizeof(ICCOMPRESSFRAMES), 64, "record size", "frames info");
  CheckEqual(info[0].parameter2, 64, "second parameter", "frames info");
  const ICCOMPRESSFRAMES* r = &info[0].framesInfo;
  CheckEqual(WordAt(r, 0), 0, "dwFlags", "frames info");
  // The record must point at the headers inside this compressor, not at copies of them.
  CheckEqual(WordAt(r, 4), (uint32_t)(uintptr_t)&compressor.outputFormat, "lpbiOutput", "frames info");
  CheckEqual(WordAt(r, 12), (uint32_t)(uintptr_t)&compressor.inputFormat, "lpbiInput", "frames info");
  CheckEqual(WordAt(r, 20), 0, "lStartFrame", "frames info");
  CheckEqual(WordAt(r, 24), 270, "lFrameCount", "frames info");
  CheckEqual(WordAt(r, 28), 10000, "lQuality", "frames info");
  CheckEqual(WordAt(r, 32), 384000, "lDataRate", "frames info");
  CheckEqual(WordAt(r, 36), 270, "lKeyRate", "frames info");
  CheckEqual(WordAt(r, 40), 30000, "dwRate", "frames info");
  CheckEqual(WordAt(r, 44), 1001, "dwScale", "frames info");
  // With 4-byte pointers the record is sixteen words. These six and the ten checked above cover
  // all 64 bytes.
  for (size_t offset : {8u, 16u, 48u, 52u, 56u, 60u}) CheckEqual(WordAt(r, offset), 0, "unused field", "frames info");

  // Each call leaves the unit disturbed; the next one must find it reset.
  std::vector<unsigned char> pixels(48, 9), output(48);
  int32_t key = 0;
  uint32_t size = 0;
  Check(CompressFrame(pixels.data(), output.data(), &compressor, &key, &size) == 1, "first call", "x87");
  Check(CompressFrame(pixels.data(), output.data(), &compressor, &key, &size) == 1, "second call", "x87");
  Check(CompressFrame(pixels.data(), output.data(), &compressor, &key, &size) == 0, "error is reported",
        "codec error");
  for (const DriverCall& call : CallsOf(driver, ICM_COMPRESS)) {
    // 0x037F and a tag word of 0xFFFF are the state FNINIT leaves: default control word, all
    // registers empty. The second and third calls find it only if the compressor resets the unit
    // after the driver has disturbed it.
    CheckEqual(call.fpuControl, 0x037F, "control word the call found", "x87");
    CheckEqual(call.fpuTags, 0xFFFF, "tag word the call found", "x87");
  }
  CloseCompressor(&compressor);
  RemoveScriptedDriver(FourCC);
}

void NoEndWithoutABegin() {
  ScriptedDriver& driver = InstallScriptedDriver(FourCC);
  Compressor compressor;
  const BITMAPINFOHEADER format = Format();
  // A scale of 0 makes the rate calculation refuse, so opening fails after the codec is open but
  // before compression begins.
  const DWORD noScale[2] = {0, 30};
  Check(OpenCompressor(&compressor, &format, FourCC, 3000, 9, 75, noScale) == 0, "open fails", "no begin");
  Check(CallsOf(driver, ICM_COMPRESS_END).empty(), "no ICM_COMPRESS_END", "no begin");
  // Exactly one close: the failed open has to release the codec itself, and do it once. The count
  // also relies on this check starting with an empty call record.
  Check(CallsOf(driver, DRV_CLOSE).size() == 1, "the codec is closed", "no begin");
  RemoveScriptedDriver(FourCC);
}

}  // namespace

int main() {
  FramesInfoX87AndErrors();
  NoEndWithoutABegin();
  return CheckSummary();
}
