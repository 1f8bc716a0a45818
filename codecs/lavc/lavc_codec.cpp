/*
 * Holds the part of a codec instance's life that both directions share: opening and closing it,
 * describing it, its state block and the frame timing. The FourCC given at open fixes the variant,
 * which then decides whether compression is offered. State and timing are only stored here; the
 * compression code reads them when it begins a job and when it sizes each frame. Encoder and
 * decoder resources are released through their own end operations, which closing runs first.
 */
#include "codecs/lavc/lavc_codec.h"

#include <cmath>
#include <cstring>
#include <new>

#include "encode/dib_layout.h"

extern "C" {
#include <libavutil/error.h>
}

// Works byte by byte on ASCII letters alone, so digits pass unchanged and no locale matters:
// 'd','i','v','3' becomes 'D','I','V','3'.
static DWORD UpperFourCC(DWORD fourCC) {
  DWORD upper = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    DWORD c = (fourCC >> shift) & 0xff;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    upper |= c << shift;
  }
  return upper;
}

// variant is written only on a match, so callers test the result before reading it.
int LavcVariantForFourCC(DWORD fourCC, LavcVariant* variant) {
  struct Row {
    DWORD fourCC;
    LavcVariant variant;
  };
  static const Row rows[] = {
      {mmioFOURCC('M', 'P', 'G', '4'), LavcMsMpeg4V1}, {mmioFOURCC('M', 'P', '4', '2'), LavcMsMpeg4V2},
      {mmioFOURCC('M', 'P', '4', '3'), LavcMsMpeg4V3}, {mmioFOURCC('D', 'I', 'V', '3'), LavcMsMpeg4V3},
      {mmioFOURCC('D', 'I', 'V', '4'), LavcMsMpeg4V3},
  };
  DWORD upper = UpperFourCC(fourCC);
  for (const Row& row : rows) {
    if (row.fourCC == upper) {
      *variant = row.variant;
      return 1;
    }
  }
  return 0;
}

int LavcHasEncoder(LavcVariant variant) { return variant != LavcMsMpeg4V1; }

// Bounds on a frame at the coarsest quantiser, measured on noise and
// checkerboards with room to spare (thin strips come within 10 % of them).
static const uint64_t WorstHeaderBytes = 16;
static const uint64_t WorstMacroblockBytes = 112;

int LavcEncodableSize(int32_t width, int32_t height, DWORD fourCC) {
  LavcVariant variant;
  if (!LavcVariantForFourCC(fourCC, &variant) || !LavcHasEncoder(variant)) return 0;
  if (width <= 0 || height <= 0 || width > LargestDibSide || height > LargestDibSide) return 0;
  // Partial macroblocks count as whole ones: a width of 17 gives (17 + 15) / 16 = 2.
  uint64_t macroblocks = (uint64_t)((width + 15) / 16) * (uint64_t)((height + 15) / 16);
  // For 16x4 this is 16 + 112 * 1 + 32 = 160 bytes against 192 raw, so it is accepted; 16x3 needs
  // 152 against 144 and is refused.
  uint64_t worst = WorstHeaderBytes + WorstMacroblockBytes * macroblocks + (uint64_t)width * (uint64_t)height / 2;
  return worst <= DibImageBytes(width, height);
}

static void SetDefaultState(LavcState* state) {
  std::memset(state, 0, sizeof(*state));
  state->tag = LavcStateTag;
  state->size = sizeof(LavcState);
  state->compress = 0;
}

LavcCodec* LavcOpen(DWORD fccType, DWORD fourCC, DWORD mode, LRESULT* error) {
  LavcVariant variant;
  if (UpperFourCC(fccType) != UpperFourCC(ICTYPE_VIDEO) || !LavcVariantForFourCC(fourCC, &variant)) {
    *error = ICERR_UNSUPPORTED;
    return nullptr;
  }
  // A variant without an encoder still opens in the other modes, so MPG4 is refused for
  // compression but not for decompression.
  int compressing = mode == ICMODE_COMPRESS || mode == ICMODE_FASTCOMPRESS;
  if ((compressing && !LavcHasEncoder(variant)) || mode == ICMODE_DRAW) {
    *error = ICERR_UNSUPPORTED;
    return nullptr;
  }
  // The parentheses zero the whole instance, so the begun flags and resource pointers start out
  // empty and closing an instance that never began a job is harmless.
  LavcCodec* codec = new (std::nothrow) LavcCodec();
  if (!codec) {
    *error = ICERR_MEMORY;
    return nullptr;
  }
  codec->fourCC = UpperFourCC(fourCC);
  codec->variant = variant;
  codec->mode = mode;
  SetDefaultState(&codec->state);
  codec->rate = 30;
  codec->scale = 1;
  *error = ICERR_OK;
  return codec;
}

// Null arrives here when the driver procedure closes its session instance, which has no codec
// behind it.
void LavcClose(LavcCodec* codec) {
  if (!codec) return;
  LavcCompressEnd(codec);
  LavcDecompressEnd(codec);
  delete codec;
}

// capacity counts characters, not bytes, and must be at least 1; longer text is cut to leave room
// for the terminator.
static void CopyName(WCHAR* target, size_t capacity, const char* text) {
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < capacity; ++i) target[i] = (WCHAR)(unsigned char)text[i];
  target[i] = 0;
}

// A null info asks for the size needed; a buffer too small gets 0 and is left untouched.
LRESULT LavcGetInfo(const LavcCodec* codec, ICINFO* info, DWORD size) {
  if (!info) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return 0;
  std::memset(info, 0, sizeof(*info));
  info->dwSize = sizeof(ICINFO);
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = codec->fourCC;
  if (LavcHasEncoder(codec->variant)) info->dwFlags = VIDCF_TEMPORAL | VIDCF_CRUNCH | VIDCF_FASTTEMPORALC;
  info->dwVersion = 1;
  info->dwVersionICM = ICVERSION;
  static const char* const names[] = {"MS-MPEG4 V1", "MS-MPEG4 V2", "MS-MPEG4 V3"};
  static const char* const descriptions[] = {
      "MS-MPEG4 V1 (libavcodec msmpeg4v1, decoder only)",
      "MS-MPEG4 V2 (libavcodec msmpeg4v2)",
      "MS-MPEG4 V3 (libavcodec msmpeg4)",
  };
  // Both tables are indexed by the variant, so their order must follow the LavcVariant
  // enumeration.
  CopyName(info->szName, sizeof(info->szName) / sizeof(WCHAR), names[codec->variant]);
  CopyName(info->szDescription, sizeof(info->szDescription) / sizeof(WCHAR), descriptions[codec->variant]);
  return sizeof(ICINFO);
}

LRESULT LavcGetState(const LavcCodec* codec, void* block, DWORD size) {
  if (!block) return sizeof(LavcState);
  if (size < sizeof(LavcState)) return ICERR_BADSIZE;
  std::memcpy(block, &codec->state, sizeof(LavcState));
  return ICERR_OK;
}

// Returns the bytes taken, 0 when the block is refused (as the manager's
// convention for this message has it).
LRESULT LavcSetState(LavcCodec* codec, const void* block, DWORD size) {
  if (!block) {
    SetDefaultState(&codec->state);
    return 0;
  }
  if (size < sizeof(LavcState)) return 0;
  LavcState state;
  // Checked and adjusted in a local copy, so a refused block leaves the current state as it was.
  std::memcpy(&state, block, sizeof(state));
  if (state.tag != LavcStateTag) return 0;
  // NaN fails every comparison, so it needs the explicit finiteness test; the cap below keeps the
  // later conversion to a 64-bit bitrate in range.
  if (!std::isfinite(state.bitrate) || state.bitrate < 0) state.bitrate = 0;
  if (state.bitrate > 1e7) state.bitrate = 1e7;
  state.size = sizeof(LavcState);
  codec->state = state;
  return sizeof(LavcState);
}

LRESULT LavcFramesInfo(LavcCodec* codec, const ICCOMPRESSFRAMES* frames, DWORD size) {
  if (!frames || size < sizeof(ICCOMPRESSFRAMES)) return ICERR_BADPARAM;
  // Rate and scale are taken only as a pair and only when both are nonzero, since the frame target
  // divides by the rate; otherwise the earlier pair stays.
  if (frames->dwRate != 0 && frames->dwScale != 0) {
    codec->rate = frames->dwRate;
    codec->scale = frames->dwScale;
  }
  codec->dataRate = frames->lDataRate > 0 ? (DWORD)frames->lDataRate : 0;
  codec->keyRate = frames->lKeyRate > 0 ? (DWORD)frames->lKeyRate : 0;
  // Announced between a begin and the job's first frame, it still counts.
  if (codec->encoder.begun) NoteKeyInterval(&codec->encoder.rate, codec->keyRate);
  return ICERR_OK;
}

// Codes without a match become ICERR_INTERNAL. LavcCompress handles ENOBUFS itself, as
// ICERR_BADSIZE, before coming here.
LRESULT IcErrorFromAv(int error) {
  if (error >= 0) return ICERR_OK;
  if (error == AVERROR(ENOMEM)) return ICERR_MEMORY;
  if (error == AVERROR(EINVAL)) return ICERR_BADPARAM;
  if (error == AVERROR(ENOSYS) || error == AVERROR_ENCODER_NOT_FOUND || error == AVERROR_DECODER_NOT_FOUND ||
      error == AVERROR_PATCHWELCOME)
    return ICERR_UNSUPPORTED;
  if (error == AVERROR_INVALIDDATA) return ICERR_ERROR;
  return ICERR_INTERNAL;
}
