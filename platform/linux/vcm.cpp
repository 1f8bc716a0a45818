// The Video Compression Manager for the Linux build. Codecs are function
// drivers installed by type and FourCC; an open codec is a small-integer
// handle that remembers the driver procedure and the id its DRV_OPEN gave.
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct InstalledDriver {
  DWORD fccType;
  DWORD fccHandler;
  DRIVERPROC procedure;
  std::string description;
};

struct OpenCodec {
  uintptr_t handle;
  DWORD_PTR driverId;
  DRIVERPROC procedure;
  DWORD fccHandler;
  UINT mode;
};

struct CodecManager {
  std::mutex lock;
  std::vector<InstalledDriver> drivers;
  std::vector<OpenCodec> open;
  uintptr_t nextHandle = 1;
  VcmObserver observer = nullptr;
  void* observerContext = nullptr;
};

CodecManager& Manager() {
  static CodecManager manager;
  return manager;
}

// FourCCs match whatever the case of their letters, one byte at a time.
DWORD FourCCUpper(DWORD fourCC) {
  DWORD result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    BYTE c = (BYTE)(fourCC >> shift);
    if (c >= 'a' && c <= 'z') c = (BYTE)(c - 'a' + 'A');
    result |= (DWORD)c << shift;
  }
  return result;
}

bool SameFourCC(DWORD a, DWORD b) { return FourCCUpper(a) == FourCCUpper(b); }

InstalledDriver* FindDriver(CodecManager& manager, DWORD fccType, DWORD fccHandler) {
  for (InstalledDriver& driver : manager.drivers) {
    if (SameFourCC(driver.fccType, fccType) && SameFourCC(driver.fccHandler, fccHandler)) return &driver;
  }
  return nullptr;
}

bool FindOpen(CodecManager& manager, HIC codec, OpenCodec* found) {
  for (const OpenCodec& entry : manager.open) {
    if (entry.handle == (uintptr_t)codec) {
      *found = entry;
      return true;
    }
  }
  return false;
}

// Handles count up from 1 and are not handed out again while any codec is
// open, so a stale handle meets ICERR_BADHANDLE instead of another codec.
// Once every codec is closed, numbering starts over.
uintptr_t TakeHandle(CodecManager& manager) {
  if (manager.open.empty()) manager.nextHandle = 1;
  return manager.nextHandle++;
}

// The watcher is called outside the lock, so that it may itself send
// messages or open codecs.
void Tell(CodecManager& manager, const OpenCodec& entry, UINT message, DWORD_PTR parameter1, DWORD_PTR parameter2,
          LRESULT result) {
  VcmObserver observer;
  void* context;
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    observer = manager.observer;
    context = manager.observerContext;
  }
  if (observer == nullptr) return;
  const VcmMessage seen{(HIC)entry.handle, entry.fccHandler, entry.mode, message, parameter1, parameter2, result};
  observer(&seen, context);
}

}  // namespace

void PlatformSetVcmObserver(VcmObserver observer, void* context) {
  CodecManager& manager = Manager();
  std::lock_guard<std::mutex> guard(manager.lock);
  manager.observer = observer;
  manager.observerContext = context;
}

BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM driverProc, LPSTR description, UINT flags) {
  // Only function drivers can be installed here: there are no driver files to load.
  if (flags != ICINSTALL_FUNCTION || driverProc == 0) return FALSE;
  CodecManager& manager = Manager();
  std::lock_guard<std::mutex> guard(manager.lock);
  if (FindDriver(manager, fccType, fccHandler) != nullptr) return FALSE;
  manager.drivers.push_back(
      InstalledDriver{fccType, fccHandler, (DRIVERPROC)driverProc, description ? description : ""});
  return TRUE;
}

BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT) {
  CodecManager& manager = Manager();
  std::lock_guard<std::mutex> guard(manager.lock);
  for (size_t i = 0; i < manager.drivers.size(); i++) {
    if (SameFourCC(manager.drivers[i].fccType, fccType) && SameFourCC(manager.drivers[i].fccHandler, fccHandler)) {
      manager.drivers.erase(manager.drivers.begin() + (long)i);
      return TRUE;
    }
  }
  return FALSE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
  CodecManager& manager = Manager();
  InstalledDriver driver;
  uintptr_t handle;
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    InstalledDriver* found = FindDriver(manager, fccType, fccHandler);
    if (found == nullptr) return nullptr;
    driver = *found;
    handle = TakeHandle(manager);
    // Reserved before the driver runs, so nothing else can take the number.
    manager.open.push_back(OpenCodec{handle, 0, nullptr, driver.fccHandler, mode});
  }
  HDRVR driverHandle = (HDRVR)handle;
  auto forget = [&manager, handle]() {
    std::lock_guard<std::mutex> guard(manager.lock);
    for (size_t i = 0; i < manager.open.size(); i++) {
      if (manager.open[i].handle == handle) {
        manager.open.erase(manager.open.begin() + (long)i);
        break;
      }
    }
  };

  if (driver.procedure(0, driverHandle, DRV_LOAD, 0, 0) == 0) {
    forget();
    return nullptr;
  }
  driver.procedure(0, driverHandle, DRV_ENABLE, 0, 0);

  ICOPEN request{};
  request.dwSize = sizeof request;
  request.fccType = driver.fccType;
  request.fccHandler = driver.fccHandler;
  request.dwVersion = ICVERSION;
  request.dwFlags = mode;
  DWORD_PTR driverId = (DWORD_PTR)driver.procedure(0, driverHandle, DRV_OPEN, 0, (LPARAM)&request);
  if (driverId == 0) {
    // The driver was loaded and enabled; undo that as a driver manager does
    // when the last instance of a driver goes away.
    driver.procedure(0, driverHandle, DRV_DISABLE, 0, 0);
    driver.procedure(0, driverHandle, DRV_FREE, 0, 0);
    forget();
    return nullptr;
  }

  OpenCodec opened{handle, driverId, driver.procedure, driver.fccHandler, mode};
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    for (OpenCodec& entry : manager.open) {
      if (entry.handle == handle) entry = opened;
    }
  }
  Tell(manager, opened, DRV_OPEN, 0, 0, 0);
  return (HIC)handle;
}

LRESULT ICClose(HIC codec) {
  CodecManager& manager = Manager();
  OpenCodec entry;
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    if (!FindOpen(manager, codec, &entry) || entry.procedure == nullptr) return ICERR_BADHANDLE;
    for (size_t i = 0; i < manager.open.size(); i++) {
      if (manager.open[i].handle == entry.handle) {
        manager.open.erase(manager.open.begin() + (long)i);
        break;
      }
    }
  }
  Tell(manager, entry, DRV_CLOSE, 0, 0, 0);
  HDRVR driverHandle = (HDRVR)entry.handle;
  entry.procedure(entry.driverId, driverHandle, DRV_CLOSE, 0, 0);
  entry.procedure(entry.driverId, driverHandle, DRV_DISABLE, 0, 0);
  entry.procedure(entry.driverId, driverHandle, DRV_FREE, 0, 0);
  return ICERR_OK;
}

LRESULT ICSendMessage(HIC codec, UINT message, DWORD_PTR parameter1, DWORD_PTR parameter2) {
  CodecManager& manager = Manager();
  OpenCodec entry;
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    // A codec still inside ICOpen has no procedure yet and takes no messages.
    if (!FindOpen(manager, codec, &entry) || entry.procedure == nullptr) return ICERR_BADHANDLE;
  }
  const LRESULT result =
      entry.procedure(entry.driverId, (HDRVR)entry.handle, message, (LPARAM)parameter1, (LPARAM)parameter2);
  Tell(manager, entry, message, parameter1, parameter2, result);
  return result;
}

LRESULT ICGetInfo(HIC codec, ICINFO* info, DWORD size) {
  if (info == nullptr) return 0;
  // Drivers often leave the driver name alone; never hand back stale text.
  if (size >= sizeof(ICINFO)) info->szDriver[0] = 0;
  return ICSendMessage(codec, ICM_GETINFO, (DWORD_PTR)info, size);
}

DWORD VFWAPIV ICCompress(HIC codec, DWORD flags, LPBITMAPINFOHEADER outputFormat, LPVOID outputData,
                         LPBITMAPINFOHEADER inputFormat, LPVOID inputData, LPDWORD chunkId, LPDWORD returnedFlags,
                         LONG frameNumber, DWORD requestedSize, DWORD quality, LPBITMAPINFOHEADER previousFormat,
                         LPVOID previousData) {
  ICCOMPRESS record{};
  record.dwFlags = flags;
  record.lpbiOutput = outputFormat;
  record.lpOutput = outputData;
  record.lpbiInput = inputFormat;
  record.lpInput = inputData;
  record.lpckid = chunkId;
  record.lpdwFlags = returnedFlags;
  record.lFrameNum = frameNumber;
  record.dwFrameSize = requestedSize;
  record.dwQuality = quality;
  record.lpbiPrev = previousFormat;
  record.lpPrev = previousData;
  return (DWORD)ICSendMessage(codec, ICM_COMPRESS, (DWORD_PTR)&record, sizeof record);
}

DWORD VFWAPIV ICDecompress(HIC codec, DWORD flags, LPBITMAPINFOHEADER inputFormat, LPVOID inputData,
                           LPBITMAPINFOHEADER outputFormat, LPVOID outputData) {
  ICDECOMPRESS record{};
  record.dwFlags = flags;
  record.lpbiInput = inputFormat;
  record.lpInput = inputData;
  record.lpbiOutput = outputFormat;
  record.lpOutput = outputData;
  record.ckid = 0;
  return (DWORD)ICSendMessage(codec, ICM_DECOMPRESS, (DWORD_PTR)&record, sizeof record);
}
