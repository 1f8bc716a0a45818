// A codec driver for tests whose every answer is scripted and whose every
// message is recorded, installed into the platform's codec registry.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

struct DriverCall {
  UINT message = 0;
  UINT mode = 0;            // ICMODE_* of the instance that received it
  LPARAM parameter1 = 0;
  LPARAM parameter2 = 0;
  // ICM_COMPRESS
  DWORD flags = 0;
  LONG frameNumber = 0;
  DWORD requestedSize = 0;
  DWORD quality = 0;
  bool hasPrevious = false;
  bool previousIsLastInput = false;  // lpPrev holds the input of the compress call before
  // The x87 unit as the call found it: control word and tag word.
  uint16_t fpuControl = 0, fpuTags = 0;
  uint32_t compressIndex = 0;  // running count of compress calls, from 0
  // ICM_COMPRESS_FRAMES_INFO
  ICCOMPRESSFRAMES framesInfo{};
  // ICM_SETSTATE
  std::vector<unsigned char> stateWritten;
  // ICM_DECOMPRESS: the compress call whose output was decoded (first 4 bytes)
  uint32_t decodedCompressIndex = 0;
  // formats passed with begin and compress calls
  BITMAPINFOHEADER inputFormat{};
  BITMAPINFOHEADER outputFormat{};
};

struct CompressAnswer {
  bool key = false;
  uint32_t size = 16;         // bytes written into the output buffer
  uint32_t claimedSize = 0;   // biSizeImage reported; 0 reports size
  LRESULT result = ICERR_OK;  // an error writes nothing and reports nothing
};

struct ScriptedDriver {
  std::vector<DriverCall> calls;
  // Decides, per compress call, whether the result is marked key and its size.
  // The default marks key exactly the calls that ask for a key frame.
  std::function<CompressAnswer(const DriverCall& call)> onCompress;
  // Decides what the decoder writes for a decoded compress call: by default
  // it reproduces that call's input exactly; return true to make it noisy
  // (every byte inverted).
  std::function<bool(uint32_t compressIndex)> decodesNoisy;
  LRESULT stateSize = 32;
  std::vector<unsigned char> state;
  // Each compress call leaves the x87 unit with a changed control word and a
  // value on its stack, as careless codecs do.
  bool disturbsFpu = false;
  bool refuseCompressOpen = false;
  bool refuseDecompressOpen = false;
  // inputs of every compress call, to reproduce them on decode
  std::vector<std::vector<unsigned char>> compressInputs;
};

ScriptedDriver& InstallScriptedDriver(DWORD fourCC);
void RemoveScriptedDriver(DWORD fourCC);

// Calls of one message, in order.
std::vector<DriverCall> CallsOf(const ScriptedDriver& driver, UINT message);
