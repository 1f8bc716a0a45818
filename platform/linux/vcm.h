// The Video Compression Manager for the Linux build: installed function
// drivers found by type and FourCC, the messages of Video for Windows, and the
// records that carry their arguments.
#pragma once

#include "platform/linux/win_types.h"

typedef LRESULT (*DRIVERPROC)(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2);

// Installable-driver messages.
#define DRV_LOAD 0x0001
#define DRV_ENABLE 0x0002
#define DRV_OPEN 0x0003
#define DRV_CLOSE 0x0004
#define DRV_DISABLE 0x0005
#define DRV_FREE 0x0006
#define DRV_CONFIGURE 0x0007
#define DRV_QUERYCONFIGURE 0x0008
#define DRV_INSTALL 0x0009
#define DRV_REMOVE 0x000A
#define DRV_USER 0x4000
#define DRV_OK 1
#define DRV_CANCEL 2

#define ICTYPE_VIDEO mmioFOURCC('v', 'i', 'd', 'c')
#define ICMODE_COMPRESS 1
#define ICMODE_DECOMPRESS 2
#define ICMODE_FASTDECOMPRESS 3
#define ICMODE_QUERY 4
#define ICMODE_FASTCOMPRESS 5
#define ICMODE_DRAW 8

#define ICM_USER (DRV_USER + 0x0000)
#define ICM_RESERVED_LOW (DRV_USER + 0x1000)
#define ICM_RESERVED ICM_RESERVED_LOW
#define ICM_GETSTATE (ICM_RESERVED + 0)
#define ICM_SETSTATE (ICM_RESERVED + 1)
#define ICM_GETINFO (ICM_RESERVED + 2)
#define ICM_CONFIGURE (ICM_RESERVED + 10)
#define ICM_ABOUT (ICM_RESERVED + 11)
#define ICM_GETDEFAULTQUALITY (ICM_RESERVED + 30)
#define ICM_GETQUALITY (ICM_RESERVED + 31)
#define ICM_SETQUALITY (ICM_RESERVED + 32)
#define ICM_COMPRESS_GET_FORMAT (ICM_USER + 4)
#define ICM_COMPRESS_GET_SIZE (ICM_USER + 5)
#define ICM_COMPRESS_QUERY (ICM_USER + 6)
#define ICM_COMPRESS_BEGIN (ICM_USER + 7)
#define ICM_COMPRESS (ICM_USER + 8)
#define ICM_COMPRESS_END (ICM_USER + 9)
#define ICM_DECOMPRESS_GET_FORMAT (ICM_USER + 10)
#define ICM_DECOMPRESS_QUERY (ICM_USER + 11)
#define ICM_DECOMPRESS_BEGIN (ICM_USER + 12)
#define ICM_DECOMPRESS (ICM_USER + 13)
#define ICM_DECOMPRESS_END (ICM_USER + 14)
#define ICM_COMPRESS_FRAMES_INFO (ICM_USER + 70)

#define ICERR_OK 0
#define ICERR_DONTDRAW 1
#define ICERR_NEWPALETTE 2
#define ICERR_UNSUPPORTED (-1)
#define ICERR_BADFORMAT (-2)
#define ICERR_MEMORY (-3)
#define ICERR_INTERNAL (-4)
#define ICERR_BADFLAGS (-5)
#define ICERR_BADPARAM (-6)
#define ICERR_BADSIZE (-7)
#define ICERR_BADHANDLE (-8)
#define ICERR_CANTUPDATE (-9)
#define ICERR_ABORT (-10)
#define ICERR_ERROR (-100)
#define ICERR_BADBITDEPTH (-200)
#define ICERR_BADIMAGESIZE (-201)

#define ICCOMPRESS_KEYFRAME 0x00000001
#define ICDECOMPRESS_HURRYUP 0x80000000
#define ICDECOMPRESS_UPDATE 0x40000000
#define ICDECOMPRESS_PREROLL 0x20000000
#define ICDECOMPRESS_NULLFRAME 0x10000000
#define ICDECOMPRESS_NOTKEYFRAME 0x08000000

#define VIDCF_QUALITY 0x0001
#define VIDCF_CRUNCH 0x0002
#define VIDCF_TEMPORAL 0x0004
#define VIDCF_COMPRESSFRAMES 0x0008
#define VIDCF_DRAW 0x0010
#define VIDCF_FASTTEMPORALC 0x0020
#define VIDCF_FASTTEMPORALD 0x0080
#define ICVERSION 0x0104

#define ICINSTALL_FUNCTION 0x0001
#define ICINSTALL_DRIVER 0x0002

#define AVIIF_LIST 0x00000001
#define AVIIF_KEYFRAME 0x00000010
#define AVIIF_NOTIME 0x00000100

struct ICOPEN {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;
  LRESULT dwError;
  LPVOID pV1Reserved;
  LPVOID pV2Reserved;
  DWORD dnDevNode;
};

struct ICINFO {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
};

struct ICCOMPRESS {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  LPDWORD lpckid;
  LPDWORD lpdwFlags;
  LONG lFrameNum;
  DWORD dwFrameSize;
  DWORD dwQuality;
  LPBITMAPINFOHEADER lpbiPrev;
  LPVOID lpPrev;
};

struct ICDECOMPRESS {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  DWORD ckid;
};

struct ICCOMPRESSFRAMES {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiOutput;
  LPARAM lOutput;
  LPBITMAPINFOHEADER lpbiInput;
  LPARAM lInput;
  LONG lStartFrame;
  LONG lFrameCount;
  LONG lQuality;
  LONG lDataRate;
  LONG lKeyRate;
  DWORD dwRate;
  DWORD dwScale;
  DWORD dwOverheadPerFrame;
  DWORD dwReserved2;
  LONG(CALLBACK* GetData)(LPARAM lInput, LONG lFrame, LPVOID lpBits, LONG len);
  LONG(CALLBACK* PutData)(LPARAM lOutput, LONG lFrame, LPVOID lpBits, LONG len);
};

// Installing a function driver is how a codec becomes available here, as the
// registry's Drivers32 entries make it available on Windows.
BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM driverProc, LPSTR description, UINT flags);
BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT flags);

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
LRESULT ICClose(HIC codec);
LRESULT ICSendMessage(HIC codec, UINT message, DWORD_PTR parameter1, DWORD_PTR parameter2);
LRESULT ICGetInfo(HIC codec, ICINFO* info, DWORD size);
DWORD VFWAPIV ICCompress(HIC codec, DWORD flags, LPBITMAPINFOHEADER outputFormat, LPVOID outputData,
                         LPBITMAPINFOHEADER inputFormat, LPVOID inputData, LPDWORD chunkId, LPDWORD returnedFlags,
                         LONG frameNumber, DWORD requestedSize, DWORD quality, LPBITMAPINFOHEADER previousFormat,
                         LPVOID previousData);
DWORD VFWAPIV ICDecompress(HIC codec, DWORD flags, LPBITMAPINFOHEADER inputFormat, LPVOID inputData,
                           LPBITMAPINFOHEADER outputFormat, LPVOID outputData);

// A watcher of the codec traffic: called after each message a driver has
// answered through this manager (the compress and decompress calls
// included), and for ICOpen (as DRV_OPEN, after it succeeded) and ICClose (as
// DRV_CLOSE, before the driver hears it). Hosts and tests use it to follow a
// job from outside; the plug-in never sets one. One watcher at a time; null
// removes it.
struct VcmMessage {
  HIC codec;
  DWORD fccHandler;  // as the codec was opened
  UINT mode;         // ICMODE_* the codec was opened with
  UINT message;
  DWORD_PTR parameter1, parameter2;
  LRESULT result;  // the driver's answer; 0 for DRV_OPEN and DRV_CLOSE
};
typedef void (*VcmObserver)(const VcmMessage* message, void* context);
void PlatformSetVcmObserver(VcmObserver observer, void* context);
