// The driver procedure: each message's parameters are cast to what they
// carry and handed to one operation of the codec.
#include "codecs/lavc/lavc_codec.h"
#include "codecs/lavc/lavc_driver.h"

// Opened without an ICOPEN, the driver is being loaded or configured: the
// system's driver loader opens such a session instance before the first
// codec instance and gives up on the driver when it is refused. It gets an
// id that is no codec, so every codec message on it meets a bad handle.
static const DWORD_PTR SessionInstance = 1;

static LRESULT OpenInstance(ICOPEN* open) {
  if (!open) return (LRESULT)SessionInstance;
  LRESULT error = ICERR_OK;
  LavcCodec* codec = LavcOpen(open->fccType, open->fccHandler, open->dwFlags, &error);
  open->dwError = error;
  return (LRESULT)codec;
}

LRESULT LavcDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM parameter1, LPARAM parameter2) {
  (void)driver;
  LavcCodec* codec = driverId == SessionInstance ? nullptr : (LavcCodec*)driverId;
  if (message >= ICM_USER && !codec) return ICERR_BADHANDLE;
  switch (message) {
    // Driver primitives.
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
    case DRV_REMOVE:
      return DRV_OK;
    case DRV_OPEN:
      return OpenInstance((ICOPEN*)parameter2);
    case DRV_CLOSE:
      LavcClose(codec);
      return DRV_OK;
    case DRV_QUERYCONFIGURE:
      return 0;
    case DRV_CONFIGURE:
      return DRV_CANCEL;

    // Information and dialogs.
    case ICM_GETINFO:
      return LavcGetInfo(codec, (ICINFO*)parameter1, (DWORD)parameter2);
    case ICM_CONFIGURE:
    case ICM_ABOUT:
      return ICERR_UNSUPPORTED;

    // State.
    case ICM_GETSTATE:
      return LavcGetState(codec, (void*)parameter1, (DWORD)parameter2);
    case ICM_SETSTATE:
      return LavcSetState(codec, (const void*)parameter1, (DWORD)parameter2);

    // Compression.
    case ICM_COMPRESS_FRAMES_INFO:
      return LavcFramesInfo(codec, (const ICCOMPRESSFRAMES*)parameter1, (DWORD)parameter2);
    case ICM_COMPRESS_QUERY:
      return LavcCompressQuery(codec, (const BITMAPINFOHEADER*)parameter1, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_GET_FORMAT:
      return LavcCompressGetFormat(codec, (const BITMAPINFOHEADER*)parameter1, (BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_GET_SIZE:
      return LavcCompressGetSize(codec, (const BITMAPINFOHEADER*)parameter1, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_BEGIN:
      return LavcCompressBegin(codec, (const BITMAPINFOHEADER*)parameter1, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS:
      return LavcCompress(codec, (ICCOMPRESS*)parameter1, (DWORD)parameter2);
    case ICM_COMPRESS_END:
      return LavcCompressEnd(codec);

    // Decompression.
    case ICM_DECOMPRESS_QUERY:
      return LavcDecompressQuery(codec, (const BITMAPINFOHEADER*)parameter1, (const BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS_GET_FORMAT:
      return LavcDecompressGetFormat(codec, (const BITMAPINFOHEADER*)parameter1, (BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS_BEGIN:
      return LavcDecompressBegin(codec, (const BITMAPINFOHEADER*)parameter1, (const BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS:
      return LavcDecompress(codec, (const ICDECOMPRESS*)parameter1, (DWORD)parameter2);
    case ICM_DECOMPRESS_END:
      return LavcDecompressEnd(codec);
  }
  return message >= ICM_USER ? ICERR_UNSUPPORTED : 0;
}
