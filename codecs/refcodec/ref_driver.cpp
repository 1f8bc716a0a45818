// Only dispatch lives here: each request's parameters are cast to what they
// carry and handed to one function of the codec.
#include "codecs/refcodec/ref_driver.h"

#include "codecs/refcodec/ref_codec.h"

// The id is what DRV_OPEN returned: the RefCodec pointer itself, passed back by the system with
// each later request. Load, enable and similar messages arrive without an instance, and their
// cases do not touch it.
LRESULT RefCodecDriverProc(DWORD_PTR id, HDRVR, UINT message, LPARAM parameter1, LPARAM parameter2) {
  RefCodec* codec = (RefCodec*)id;
  // Cast once for the requests whose first parameter is a format header; the other cases cast
  // parameter1 to their own type and ignore this.
  const BITMAPINFOHEADER* input = (const BITMAPINFOHEADER*)parameter1;
  switch (message) {
    // Driver primitives.
    case DRV_LOAD:
    // Nothing is set up or torn down per driver, because each instance holds its own state.
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
    case DRV_REMOVE:
      return DRV_OK;
    case DRV_OPEN:
      // The pointer becomes the id of the instance; null, which reads as 0, tells the system that
      // the open failed.
      return (LRESULT)RefOpenCodec((ICOPEN*)parameter2);
    case DRV_CLOSE:
      RefCloseCodec(codec);
      return DRV_OK;
    case DRV_QUERYCONFIGURE:
      // Zero says there is no configuration dialog.
      return 0;
    case DRV_CONFIGURE:
      return DRV_CANCEL;

    // Info. The codec has no dialogs of its own.
    case ICM_GETINFO:
      return RefGetInfo(codec, (ICINFO*)parameter1, (DWORD)parameter2);
    case ICM_CONFIGURE:
    case ICM_ABOUT:
      return ICERR_UNSUPPORTED;

    // State.
    case ICM_GETSTATE:
      return RefGetState(codec, (void*)parameter1, (DWORD)parameter2);
    case ICM_SETSTATE:
      return RefSetState(codec, (const void*)parameter1, (DWORD)parameter2);

    // Compressor.
    case ICM_COMPRESS_QUERY:
      return RefCompressQuery(codec, input, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_GET_FORMAT:
      return RefCompressGetFormat(codec, input, (BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_GET_SIZE:
      return RefCompressGetSize(codec, input, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS_FRAMES_INFO:
      return RefCompressFramesInfo(codec, (const ICCOMPRESSFRAMES*)parameter1);
    case ICM_COMPRESS_BEGIN:
      return RefCompressBegin(codec, input, (const BITMAPINFOHEADER*)parameter2);
    case ICM_COMPRESS:
      return RefCompress(codec, (ICCOMPRESS*)parameter1);
    case ICM_COMPRESS_END:
      return RefCompressEnd(codec);

    // Decompressor.
    case ICM_DECOMPRESS_QUERY:
      return RefDecompressQuery(codec, input, (const BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS_GET_FORMAT:
      return RefDecompressGetFormat(codec, input, (BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS_BEGIN:
      return RefDecompressBegin(codec, input, (const BITMAPINFOHEADER*)parameter2);
    case ICM_DECOMPRESS:
      return RefDecompress(codec, (const ICDECOMPRESS*)parameter1);
    case ICM_DECOMPRESS_END:
      return RefDecompressEnd(codec);

    default:
      // Messages below DRV_USER belong to the driver interface, where 0 is the answer for one not
      // handled; from DRV_USER up they are codec requests, which get an error code.
      return message < DRV_USER ? 0 : ICERR_UNSUPPORTED;
  }
}
