// The compressor's latest packets, remembered for the decompressor.
//
// The job decodes its own fresh frames with the stream's format as input
// format, whose image size is the raw frame's, so the decompressor is handed
// the packet followed by stale bytes of older frames. MS-MPEG4 has no end
// marker: junk after a frame makes the decoder drop the intra frame's trailing
// rounding flag (and report junk bits), and the decode then drifts from what
// the encoder reconstructed. Packets this process just compressed are known
// exactly, so a buffer that starts with one of them is cut to its length.
// The decompressor asks only when it was given the raw frame's size, which no
// compressed frame reaches.
#pragma once

#include <cstdint>

void RememberPacket(const void* data, uint32_t size);

// The size of the newest remembered packet that data begins with, if that is
// shorter than size; otherwise size itself.
uint32_t RecognisedPacketSize(const void* data, uint32_t size);
