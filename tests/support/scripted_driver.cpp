/*
 * A video codec driver that runs inside the test process, registered with the Video for Windows
 * manager as a function. ScriptedDriverProc receives the messages, records the calls in one shared
 * ScriptedDriver and answers as its script says. Compress keeps each input picture and writes only
 * its index into the sample; Decompress reads that index back and returns the kept picture.
 * Installing the driver resets the shared state, so calls and pictures belong to the latest
 * installation.
 */
#include "tests/support/scripted_driver.h"

#include <algorithm>
#include <cstring>

namespace {

ScriptedDriver activeDriver;

struct Instance {
  UINT mode;
};

// Stores the index in the first four bytes, lowest byte first, over a filler pattern: index 258
// begins 02 01 00 00.
void PutIndex(void* output, uint32_t index, uint32_t size) {
  unsigned char* bytes = (unsigned char*)output;
  for (uint32_t i = 0; i < size; ++i) bytes[i] = (unsigned char)(0xA0 + i);
  for (uint32_t i = 0; i < 4 && i < size; ++i) bytes[i] = (unsigned char)(index >> (8 * i));
}

void ReadFpu(DriverCall* call) {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t environment[14] = {0};
  // fnstenv masks the floating-point exceptions as it stores the environment, so fldenv loads it
  // back at once and the caller's state stays as it was. The control word is word 0 of the stored
  // block and the tag word is word 4.
  __asm__ __volatile__("fnstenv %0; fldenv %0" : "+m"(environment));
  call->fpuControl = environment[0];
  call->fpuTags = environment[4];
#else
  (void)call;
#endif
}

void DisturbFpu() {
#if defined(__i386__) || defined(__x86_64__)
  // Rounds toward zero with single precision and all exceptions masked; the fld1 below also leaves
  // a value on the register stack.
  const uint16_t truncatingSinglePrecision = 0x0C7F;
  __asm__ __volatile__("fldcw %0; fld1" : : "m"(truncatingSinglePrecision));
#endif
}

uint32_t GetIndex(const void* input) {
  const unsigned char* bytes = (const unsigned char*)input;
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

LRESULT Compress(Instance* instance, const ICCOMPRESS* record) {
  DriverCall call;
  call.message = ICM_COMPRESS;
  call.mode = instance->mode;
  call.flags = record->dwFlags;
  call.frameNumber = record->lFrameNum;
  call.requestedSize = record->dwFrameSize;
  call.quality = record->dwQuality;
  call.hasPrevious = record->lpPrev != nullptr;
  ReadFpu(&call);
  if (call.hasPrevious && !activeDriver.compressInputs.empty()) {
    const std::vector<unsigned char>& last = activeDriver.compressInputs.back();
    // Must come before this call's input is stored, while the last stored picture is still the one
    // from the call before.
    call.previousIsLastInput = std::memcmp(record->lpPrev, last.data(), last.size()) == 0;
  }
  call.inputFormat = *record->lpbiInput;
  call.outputFormat = *record->lpbiOutput;
  // The count before the push is the index the new picture gets, which Decompress later uses to
  // find it.
  call.compressIndex = (uint32_t)activeDriver.compressInputs.size();
  const unsigned char* input = (const unsigned char*)record->lpInput;
  activeDriver.compressInputs.emplace_back(input, input + record->lpbiInput->biSizeImage);

  CompressAnswer answer;
  answer.key = (record->dwFlags & ICCOMPRESS_KEYFRAME) != 0;
  // The script sees the call before it joins the recorded list, and its answer replaces the
  // default, which is a key frame only when one was requested.
  if (activeDriver.onCompress) answer = activeDriver.onCompress(call);
  if (activeDriver.disturbsFpu) DisturbFpu();
  activeDriver.calls.push_back(call);
  // A failed call has already stored its picture, so it uses up an index and the next call gets
  // the following one.
  if (answer.result != ICERR_OK) return answer.result;
  // The index needs four bytes, so a smaller size is raised to 4.
  if (answer.size < 4) answer.size = 4;
  PutIndex(record->lpOutput, call.compressIndex, answer.size);
  // A nonzero claimedSize is reported in place of the number of bytes really written.
  record->lpbiOutput->biSizeImage = answer.claimedSize != 0 ? answer.claimedSize : answer.size;
  if (record->lpdwFlags != nullptr) *record->lpdwFlags = answer.key ? AVIIF_KEYFRAME : 0;
  return ICERR_OK;
}

LRESULT Decompress(Instance* instance, const ICDECOMPRESS* record) {
  DriverCall call;
  call.message = ICM_DECOMPRESS;
  call.mode = instance->mode;
  call.flags = record->dwFlags;
  call.decodedCompressIndex = GetIndex(record->lpInput);
  call.inputFormat = *record->lpbiInput;
  activeDriver.calls.push_back(call);
  // An index that no compress call has handed out is refused, though the call is already recorded.
  if (call.decodedCompressIndex >= activeDriver.compressInputs.size()) return ICERR_BADFORMAT;
  const std::vector<unsigned char>& source = activeDriver.compressInputs[call.decodedCompressIndex];
  const bool noisy = activeDriver.decodesNoisy && activeDriver.decodesNoisy(call.decodedCompressIndex);
  unsigned char* output = (unsigned char*)record->lpOutput;
  // A noisy picture has every bit inverted, so a byte 0x10 comes back as 0xEF.
  for (size_t i = 0; i < source.size(); ++i) output[i] = noisy ? (unsigned char)~source[i] : source[i];
  return ICERR_OK;
}

LRESULT Record(Instance* instance, UINT message, LPARAM p1, LPARAM p2) {
  DriverCall call;
  call.message = message;
  call.mode = instance != nullptr ? instance->mode : 0;
  call.parameter1 = p1;
  call.parameter2 = p2;
  // The structures behind the parameters are copied here, so a test can look at them after the
  // caller's memory is gone.
  if (message == ICM_COMPRESS_FRAMES_INFO) call.framesInfo = *(const ICCOMPRESSFRAMES*)p1;
  if ((message == ICM_COMPRESS_BEGIN || message == ICM_DECOMPRESS_BEGIN) && p1 != 0 && p2 != 0) {
    call.inputFormat = *(const BITMAPINFOHEADER*)p1;
    call.outputFormat = *(const BITMAPINFOHEADER*)p2;
  }
  if (message == ICM_SETSTATE && p1 != 0) {
    const unsigned char* bytes = (const unsigned char*)p1;
    call.stateWritten.assign(bytes, bytes + p2);
  }
  activeDriver.calls.push_back(call);
  return ICERR_OK;
}

LRESULT GetState(Instance* instance, LPARAM buffer, LPARAM size) {
  Record(instance, ICM_GETSTATE, buffer, size);
  // A null buffer asks for the size alone; otherwise the copy stops at the shorter of the buffer
  // and the state.
  if (buffer == 0) return activeDriver.stateSize;
  std::memcpy((void*)buffer, activeDriver.state.data(), std::min<size_t>((size_t)size, activeDriver.state.size()));
  return (LRESULT)size;
}

LRESULT Open(const ICOPEN* open) {
  if (open == nullptr) return 1;  // a driver-level open
  Instance* instance = new Instance{(UINT)open->dwFlags};
  const bool refused = (instance->mode == ICMODE_COMPRESS && activeDriver.refuseCompressOpen) ||
                       (instance->mode == ICMODE_DECOMPRESS && activeDriver.refuseDecompressOpen);
  // Recorded before the refusal is acted on, so a refused open shows up among the calls too.
  Record(instance, DRV_OPEN, 0, (LPARAM)open);
  if (refused) {
    delete instance;
    return 0;
  }
  return (LRESULT)instance;
}

LRESULT CALLBACK ScriptedDriverProc(DWORD_PTR id, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
  // Open answers 1 when it gets no ICOPEN, so only larger ids are pointers to an Instance.
  Instance* instance = (id > 1) ? (Instance*)id : nullptr;
  switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
      return DRV_OK;
    case DRV_OPEN:
      return Open((const ICOPEN*)p2);
    case DRV_CLOSE:
      // Record reads the instance's mode, so it has to run before the delete.
      Record(instance, DRV_CLOSE, p1, p2);
      delete instance;
      return DRV_OK;
    case ICM_GETSTATE:
      return GetState(instance, p1, p2);
    case ICM_COMPRESS:
      return Compress(instance, (const ICCOMPRESS*)p1);
    case ICM_DECOMPRESS:
      return Decompress(instance, (const ICDECOMPRESS*)p1);
    default:
      return Record(instance, message, p1, p2);
  }
}

}  // namespace

ScriptedDriver& InstallScriptedDriver(DWORD fourCC) {
  // Assigns over the same object, so references from earlier installations stay valid but now see
  // the new state.
  activeDriver = ScriptedDriver();
  activeDriver.state.resize(activeDriver.stateSize);
  for (size_t i = 0; i < activeDriver.state.size(); ++i) activeDriver.state[i] = (unsigned char)(0x40 + i);
  // Removes a driver still registered under this code before the new one is installed.
  ICRemove(ICTYPE_VIDEO, fourCC, 0);
  ICInstall(ICTYPE_VIDEO, fourCC, (LPARAM)ScriptedDriverProc, nullptr, ICINSTALL_FUNCTION);
  return activeDriver;
}

void RemoveScriptedDriver(DWORD fourCC) { ICRemove(ICTYPE_VIDEO, fourCC, 0); }

std::vector<DriverCall> CallsOf(const ScriptedDriver& driver, UINT message) {
  std::vector<DriverCall> selected;
  for (const DriverCall& call : driver.calls)
    if (call.message == message) selected.push_back(call);
  return selected;
}
