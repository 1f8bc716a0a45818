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
//
// The memory also tells the compressor whether its newest packet went
// through a decompressor before the next compression: a caller that decodes
// a delta frame and then asks for the same picture as a key frame found the
// delta too coarse; one that asks again without decoding threw the delta away
// for other reasons (its size, a listed key frame).
#pragma once

#include <cstdint>

// Returns the packet's number (never 0), by which PacketWasDecoded knows it.
uint32_t RememberPacket(const void* data, uint32_t size);

// Called for every packet decoded: marks the newest packet when it is this one.
void NoteDecodedPacket(const void* data, uint32_t size);

// 1 when the packet of this number is still the newest and has been decoded.
int PacketWasDecoded(uint32_t number);

// The size of the newest remembered packet that data begins with, if that is
// shorter than size; otherwise size itself.
uint32_t RecognisedPacketSize(const void* data, uint32_t size);
