// A fixed run of frames through the frame coder, summed up as one 64-bit
// digest of every byte it wrote and every picture it reconstructed. The
// native tests pin it; the Windows build prints it under Wine, so any
// difference of arithmetic between the two targets shows as a mismatch.
#pragma once

#include <cstdint>

// 0 when a frame failed to encode.
uint64_t ReferenceSequenceDigest();
