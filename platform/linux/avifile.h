// AVIFile for the Linux build: one file, video streams, samples with key flags.
#pragma once

#include "platform/linux/win_types.h"

// OF_READ is zero, so it cannot be found with a bit test; compare the low two bits as a value.
// OF_CREATE is a separate bit that combines with an access mode, as in OF_CREATE | OF_WRITE =
// 0x1001.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_CREATE 0x1000

#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')

#define AVIERR_OK 0
// The failure codes have the top bit set, so they read as negative in a signed 32-bit HRESULT,
// while AVIERR_OK is zero.
#define AVIERR_UNSUPPORTED ((HRESULT)0x80044065)
#define AVIERR_BADFORMAT ((HRESULT)0x80044066)
#define AVIERR_MEMORY ((HRESULT)0x80044067)
#define AVIERR_BADPARAM ((HRESULT)0x8004406A)
#define AVIERR_FILEWRITE ((HRESULT)0x8004406D)
#define AVIERR_FILEOPEN ((HRESULT)0x8004406E)
#define AVIERR_ERROR ((HRESULT)0x800440C7)

// Rate and scale form a fraction: dwRate / dwScale is samples per second, so 30000 over 1001 gives
// about 29.97 frames.
struct AVISTREAMINFOA {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  CHAR szName[64];
};

// Callers hold these types only through pointers.
struct IAVIFile;
struct IAVIStream;
typedef IAVIFile* PAVIFILE;
typedef IAVIStream* PAVISTREAM;
struct CLSID;
typedef const CLSID* LPCLSID;

void AVIFileInit(void);
void AVIFileExit(void);
HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, LPCLSID handler);
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info);
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize);
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten);
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);
