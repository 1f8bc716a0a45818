/*
 * Turns driver requests into calls on the frame coder in ref_frame, checking formats, sizes and
 * pointers before any pixel is read or written. RefOpenCodec makes the instance that the other
 * requests work on, and the query functions hold the format rules that the begin functions apply
 * first. A successful begin sizes the encoder or decoder and sets its flag; RefCompress and
 * RefDecompress refuse to work without that flag, and the end functions clear it and drop the
 * buffers. The two directions keep separate flags and pictures, so both may run on one instance.
 */
#include "codecs/refcodec/ref_codec.h"

#include <cstring>
#include <new>

namespace {

// Upper case only, because RefIsServedFourCC folds the code it is asked about but not these
// entries.
const DWORD kServedFourCCs[] = {
    mmioFOURCC('M', 'P', 'G', '4'), mmioFOURCC('M', 'P', '4', '2'), mmioFOURCC('M', 'P', '4', '3'),
    mmioFOURCC('D', 'I', 'V', '3'), mmioFOURCC('D', 'I', 'V', '4'),
};
// What a driver-level open, which names no FourCC, reports.
const DWORD kFallbackFourCC = mmioFOURCC('M', 'P', '4', '2');
const uint8_t kStateMagic[4] = {'T', '8', 'R', 'S'};
const uint32_t kStateVersion = 1;
// The type AVI gives to compressed video chunks. It carries no stream number, which the codec does
// not know.
const DWORD kCompressedChunkId = mmioFOURCC('d', 'c', 0, 0);

// Folds each of the four bytes on its own and touches only ASCII letters, so 'mp43' becomes 'MP43'
// and a digit or zero byte passes through whatever the locale.
DWORD UpperFourCC(DWORD fourCC) {
  DWORD upper = 0;
  for (int i = 0; i < 4; i++) {
    DWORD c = (fourCC >> (8 * i)) & 0xFFu;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    upper |= c << (8 * i);
  }
  return upper;
}

// The FourCC comes back in the case the host opened with, since RefOpenCodec stores it unfolded.
DWORD ReportedFourCC(const RefCodec* codec) { return codec->fourCC != 0 ? codec->fourCC : kFallbackFourCC; }

// Every failure of the frame coder becomes a driver answer here, and only here.
LRESULT ToDriverError(RefStatus status) {
  switch (status) {
    case kRefOk:
      return ICERR_OK;
    case kRefBadFormat:
      return ICERR_BADFORMAT;
    case kRefNoMemory:
      return ICERR_MEMORY;
    case kRefNotStarted:
      return ICERR_ERROR;
    case kRefDamagedFrame:
      return ICERR_BADFORMAT;
    case kRefNoRoom:
      return ICERR_BADSIZE;
  }
  // Reached only by a value outside the cases above. Without a default label, a compiler can warn
  // when a new status lacks an answer.
  return ICERR_INTERNAL;
}

// Uncompressed frames the codec reads and writes: 24-bit, bottom-up, and
// with an image size (when one is given) that covers every padded row.
bool IsPlainFrameFormat(const BITMAPINFOHEADER* format) {
  if (format == nullptr || format->biBitCount != 24 || format->biCompression != BI_RGB) return false;
  if (!RefIsSupportedSize(format->biWidth, format->biHeight)) return false;
  return format->biSizeImage == 0 || format->biSizeImage >= RefImageBytes(format->biWidth, format->biHeight);
}

// The bit count and image size of a coded header are left unchecked: RefDecompressGetFormat sets
// the first anew, and the second is the byte length of one frame, which RefDecompress reads.
bool IsCodedFormat(const BITMAPINFOHEADER* format) {
  return format != nullptr && RefIsServedFourCC(format->biCompression) &&
         RefIsSupportedSize(format->biWidth, format->biHeight);
}

bool SameSize(const BITMAPINFOHEADER* a, const BITMAPINFOHEADER* b) {
  return a->biWidth == b->biWidth && a->biHeight == b->biHeight;
}

// Shifting instead of copying memory fixes the byte order on any host: the value 1 in four bytes
// becomes 1, 0, 0, 0.
void PutLittleEndian(uint8_t* bytes, uint64_t value, int count) {
  for (int i = 0; i < count; i++) bytes[i] = (uint8_t)(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void CopyName(WCHAR* target, size_t capacity, const char* text) {
  size_t i = 0;
  // Stops one short of capacity to leave room for the terminator, so capacity must be at least 1.
  // Going through unsigned char keeps bytes above 127 from being sign-extended.
  for (; text[i] != 0 && i + 1 < capacity; i++) target[i] = (WCHAR)(unsigned char)text[i];
  target[i] = 0;
}

}  // namespace

// Zero matches no entry, so a caller that accepts an unnamed codec must test for it separately, as
// RefOpenCodec does.
bool RefIsServedFourCC(DWORD fourCC) {
  const DWORD upper = UpperFourCC(fourCC);
  for (DWORD served : kServedFourCCs) {
    if (upper == served) return true;
  }
  return false;
}

RefCodecState RefDefaultState() {
  RefCodecState state;
  state.bitrate = 1000.0;
  state.compress = 75;
  state.keyInterval = 10;
  state.sceneChangePercent = 50;
  return state;
}

void RefEncodeState(const RefCodecState& state, uint8_t block[kRefStateBytes]) {
  // Clearing first leaves the reserved bytes at the end as zero.
  std::memset(block, 0, kRefStateBytes);
  std::memcpy(block, kStateMagic, sizeof(kStateMagic));
  PutLittleEndian(block + 4, kStateVersion, 4);
  uint64_t bitrateBits;
  // Copies the bit pattern of the double, so the value comes back from RefSetState exactly.
  std::memcpy(&bitrateBits, &state.bitrate, sizeof(bitrateBits));
  PutLittleEndian(block + 8, bitrateBits, 8);
  PutLittleEndian(block + 16, state.compress, 4);
  PutLittleEndian(block + 20, state.keyInterval, 4);
  PutLittleEndian(block + 24, state.sceneChangePercent, 4);
}

RefCodec* RefOpenCodec(ICOPEN* open) {
  if (open != nullptr && UpperFourCC(open->fccType) != UpperFourCC(ICTYPE_VIDEO)) {
    open->dwError = ICERR_UNSUPPORTED;
    return nullptr;
  }
  // A zero handler is let through: the instance keeps 0 and ReportedFourCC puts the fallback in
  // its place.
  if (open != nullptr && open->fccHandler != 0 && !RefIsServedFourCC(open->fccHandler)) {
    open->dwError = ICERR_UNSUPPORTED;
    return nullptr;
  }
  // The empty parentheses zero the plain members, so both running flags start false and
  // RefCompress and RefDecompress refuse until a begin.
  RefCodec* codec = new (std::nothrow) RefCodec();
  if (codec == nullptr) {
    if (open != nullptr) open->dwError = ICERR_MEMORY;
    return nullptr;
  }
  codec->fourCC = open != nullptr ? open->fccHandler : 0;
  codec->mode = open != nullptr ? open->dwFlags : 0;
  codec->state = RefDefaultState();
  if (open != nullptr) open->dwError = ICERR_OK;
  return codec;
}

void RefCloseCodec(RefCodec* codec) {
  if (codec == nullptr) return;
  // Both ends run whatever the flags say; on an idle side they find nothing to undo.
  RefCompressEnd(codec);
  RefDecompressEnd(codec);
  delete codec;
}

// ---- Info and state -------------------------------------------------------

LRESULT RefGetInfo(const RefCodec* codec, ICINFO* info, DWORD size) {
  // This request answers with the byte count written, so failure is 0 and not an error code.
  if (codec == nullptr || info == nullptr || size < sizeof(ICINFO)) return 0;
  std::memset(info, 0, sizeof(ICINFO));
  info->dwSize = sizeof(ICINFO);
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = ReportedFourCC(codec);
  // The temporal flags fit an encoder and decoder that keep their own previous picture. The crunch
  // flag promises that a frame can be squeezed towards a byte size, which RefCompress passes on
  // from dwFrameSize, and the last flag asks for the record RefCompressFramesInfo stores.
  info->dwFlags = VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC | VIDCF_FASTTEMPORALD | VIDCF_CRUNCH | VIDCF_COMPRESSFRAMES;
  info->dwVersion = 1;
  info->dwVersionICM = ICVERSION;
  CopyName(info->szName, sizeof(info->szName) / sizeof(info->szName[0]), "tr8kref");
  CopyName(info->szDescription, sizeof(info->szDescription) / sizeof(info->szDescription[0]),
           "Tovan r8k reference block codec");
  return sizeof(ICINFO);
}

LRESULT RefGetState(const RefCodec* codec, void* block, DWORD size) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (block == nullptr) return kRefStateBytes;
  if (size < kRefStateBytes) return ICERR_BADSIZE;
  RefEncodeState(codec->state, (uint8_t*)block);
  return ICERR_OK;
}

// Answers the number of bytes taken, or 0 after a reset to defaults; negative codes are errors.
LRESULT RefSetState(RefCodec* codec, const void* block, DWORD size) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (block == nullptr) {
    codec->state = RefDefaultState();
    return 0;
  }
  if (size < kRefSmallestStateBytes) return ICERR_BADSIZE;
  const uint8_t* bytes = (const uint8_t*)block;
  if (std::memcmp(bytes, kStateMagic, sizeof(kStateMagic)) != 0) return ICERR_BADFORMAT;
  // Starts from the current settings so that a block too short for the scene-change field leaves
  // that one as it was.
  RefCodecState state = codec->state;
  const uint64_t bitrateBits = GetLittleEndian(bytes + 8, 8);
  std::memcpy(&state.bitrate, &bitrateBits, sizeof(state.bitrate));
  state.compress = (uint32_t)GetLittleEndian(bytes + 16, 4);
  state.keyInterval = (uint32_t)GetLittleEndian(bytes + 20, 4);
  if (size >= 28) state.sceneChangePercent = (uint32_t)GetLittleEndian(bytes + 24, 4);
  codec->state = state;
  // A block of 24 bytes answers 24, one of 40 answers 32: bytes past the known layout are not
  // counted as used.
  return size < kRefStateBytes ? (LRESULT)size : (LRESULT)kRefStateBytes;
}

// ---- Compression ----------------------------------------------------------

LRESULT RefCompressQuery(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (!IsPlainFrameFormat(input)) return ICERR_BADFORMAT;
  if (output != nullptr && (!IsCodedFormat(output) || !SameSize(input, output))) return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT RefCompressGetFormat(const RefCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (output == nullptr) return sizeof(BITMAPINFOHEADER);
  if (!IsPlainFrameFormat(input)) return ICERR_BADFORMAT;
  *output = *input;
  // Only the plain header is copied, so a longer size announced by the input must not survive.
  output->biSize = sizeof(BITMAPINFOHEADER);
  output->biPlanes = 1;
  output->biCompression = ReportedFourCC(codec);
  // An upper bound, not a prediction: RefCompress lets a coded frame grow to one input image and
  // no further.
  output->biSizeImage = RefImageBytes(input->biWidth, input->biHeight);
  return ICERR_OK;
}

LRESULT RefCompressGetSize(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER*) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (!IsPlainFrameFormat(input)) return ICERR_BADFORMAT;
  return (LRESULT)RefImageBytes(input->biWidth, input->biHeight);
}

LRESULT RefCompressFramesInfo(RefCodec* codec, const ICCOMPRESSFRAMES* info) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (info == nullptr) return ICERR_BADPARAM;
  codec->framesInfo.received = true;
  codec->framesInfo.frameCount = info->lFrameCount;
  codec->framesInfo.quality = info->lQuality;
  codec->framesInfo.dataRate = info->lDataRate;
  codec->framesInfo.keyRate = info->lKeyRate;
  codec->framesInfo.rate = info->dwRate;
  codec->framesInfo.scale = info->dwScale;
  return ICERR_OK;
}

// A begin while compressing restarts: the next frame is coded afresh.
LRESULT RefCompressBegin(RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  // The query also rejects a null codec and a null input, so the lines below may use both. When it
  // fails, a compression already running goes on undisturbed.
  const LRESULT query = RefCompressQuery(codec, input, output);
  if (query != ICERR_OK) return query;
  const RefStatus started = RefStartEncoder(&codec->encoder, input->biWidth, input->biHeight);
  // A failed start ends the running compression too, as the encoder may have dropped its buffers.
  codec->compressing = started == kRefOk;
  return ToDriverError(started);
}

LRESULT RefCompress(RefCodec* codec, ICCOMPRESS* request) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (request == nullptr || request->lpbiInput == nullptr || request->lpInput == nullptr ||
      request->lpbiOutput == nullptr || request->lpOutput == nullptr) {
    return ICERR_BADPARAM;
  }
  // Whatever goes wrong below, the caller reads an empty, non-key frame
  // rather than a stale size and flag.
  request->lpbiOutput->biSizeImage = 0;
  if (request->lpdwFlags != nullptr) *request->lpdwFlags = 0;
  if (!codec->compressing) return ICERR_ERROR;
  const RefPicture& picture = codec->encoder.reconstruction;
  if (!IsPlainFrameFormat(request->lpbiInput) || request->lpbiInput->biWidth != picture.width ||
      request->lpbiInput->biHeight != picture.height) {
    return ICERR_BADFORMAT;
  }
  // Settings are read for each frame, so a RefSetState between two calls applies to the next one.
  // The previous-frame pointers in the request are not used: the encoder measures against its own
  // reconstruction.
  RefEncodeRequest encodeRequest;
  encodeRequest.keyFrameRequested = (request->dwFlags & ICCOMPRESS_KEYFRAME) != 0;
  encodeRequest.targetBytes = request->dwFrameSize;
  encodeRequest.compress = codec->state.compress;
  encodeRequest.sceneChangePercent = codec->state.sceneChangePercent;
  RefEncodeResult result;
  // The output buffer of a compression call holds one input image.
  const RefStatus status =
      RefEncodeFrame(&codec->encoder, (const uint8_t*)request->lpInput, encodeRequest, (uint8_t*)request->lpOutput,
                     RefImageBytes(picture.width, picture.height), &result);
  if (status != kRefOk) return ToDriverError(status);
  request->lpbiOutput->biSizeImage = result.bytes;
  if (request->lpdwFlags != nullptr) *request->lpdwFlags = result.isKeyFrame ? AVIIF_KEYFRAME : 0;
  if (request->lpckid != nullptr) *request->lpckid = kCompressedChunkId;
  return ICERR_OK;
}

LRESULT RefCompressEnd(RefCodec* codec) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  codec->compressing = false;
  RefReleaseEncoder(&codec->encoder);
  return ICERR_OK;
}

// ---- Decompression --------------------------------------------------------

LRESULT RefDecompressQuery(const RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (!IsCodedFormat(input)) return ICERR_BADFORMAT;
  if (output != nullptr && (!IsPlainFrameFormat(output) || !SameSize(input, output))) return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT RefDecompressGetFormat(const RefCodec* codec, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (output == nullptr) return sizeof(BITMAPINFOHEADER);
  if (!IsCodedFormat(input)) return ICERR_BADFORMAT;
  *output = *input;
  output->biSize = sizeof(BITMAPINFOHEADER);
  output->biPlanes = 1;
  output->biBitCount = 24;
  output->biCompression = BI_RGB;
  output->biSizeImage = RefImageBytes(input->biWidth, input->biHeight);
  return ICERR_OK;
}

// Begin forgets every frame decoded before it.
LRESULT RefDecompressBegin(RefCodec* codec, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  const LRESULT query = RefDecompressQuery(codec, input, output);
  if (query != ICERR_OK) return query;
  const RefStatus started = RefStartDecoder(&codec->decoder, input->biWidth, input->biHeight);
  codec->decompressing = started == kRefOk;
  return ToDriverError(started);
}

// The frame's own header says whether it is a key frame; a delta frame is
// applied to the picture decoded last, which is what the not-key-frame flag
// announces. An empty frame or a null frame repeats the last picture.
LRESULT RefDecompress(RefCodec* codec, const ICDECOMPRESS* request) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  if (request == nullptr || request->lpbiInput == nullptr || request->lpbiOutput == nullptr ||
      request->lpOutput == nullptr) {
    return ICERR_BADPARAM;
  }
  if (!codec->decompressing) return ICERR_ERROR;
  RefPicture* picture = &codec->decoder.picture;
  if (!SameSize(request->lpbiInput, request->lpbiOutput) || request->lpbiInput->biWidth != picture->width ||
      request->lpbiInput->biHeight != picture->height || !IsPlainFrameFormat(request->lpbiOutput)) {
    return ICERR_BADFORMAT;
  }
  // In the input header this is the byte length of the coded frame, not of the picture.
  const uint32_t size = request->lpbiInput->biSizeImage;
  RefStatus status = kRefOk;
  if (size != 0 && (request->dwFlags & ICDECOMPRESS_NULLFRAME) == 0) {
    // Input data is required only here, since an empty or null frame carries none.
    if (request->lpInput == nullptr) return ICERR_BADPARAM;
    bool isKey = false;
    status = RefDecodeFrame(picture, (const uint8_t*)request->lpInput, size, &isKey);
  }
  // A hurried frame is still decoded, because the next delta builds on it; only the copy to the
  // host is skipped.
  if ((request->dwFlags & ICDECOMPRESS_HURRYUP) == 0) {
    // Runs after a damaged frame too: the host gets the picture as far as it was decoded, together
    // with the error.
    std::memcpy(request->lpOutput, picture->pixels.data(), picture->pixels.size());
  }
  return ToDriverError(status);
}

LRESULT RefDecompressEnd(RefCodec* codec) {
  if (codec == nullptr) return ICERR_BADHANDLE;
  codec->decompressing = false;
  RefReleaseDecoder(&codec->decoder);
  return ICERR_OK;
}
