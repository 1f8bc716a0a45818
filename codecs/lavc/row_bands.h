// A picture's rows converted by a few threads at once: threads started once
// per converter and woken per picture, which take chunks of whole row pairs
// one after another while the caller takes them too, until none is left.
// The chunks write disjoint rows, so the bytes are those of one thread. A
// helper that wakes late (a sleeping core can take tens of microseconds)
// finds fewer chunks or none: the caller never waits for a thread to wake,
// only for a chunk a helper has begun.
//
// How many threads a picture gets follows from its size and the processors
// the process may use, never from timing. TR8K_DIB_BANDS=N (read once at
// start-up) sets the count for every picture instead, 1 keeping every
// conversion on the caller's thread.
#pragma once

#include <cstdint>

struct RowBands;

const int MostRowBands = 4;

// The threads (the caller's among them) for a picture of this size: 1 for
// small pictures, where posting to a thread costs about what its rows save,
// and on one processor.
int BandsFor(int32_t width, int32_t height);

// Starts count - 1 threads; null for count <= 1, or when the system gives no
// threads (then the caller converts alone).
RowBands* StartRowBands(int count);
// Ends and joins the threads; null is let be.
void StopRowBands(RowBands* bands);
// 1 for null.
int RowBandCount(const RowBands* bands);

// Calls work(context, begin, end) for rows [begin, end) until every row of
// [0, rows) has been given once, in chunks that begin at an even row; some
// on the calling thread, which returns when all have returned. Null bands:
// all on the calling thread.
typedef void (*RowBandWork)(void* context, int32_t begin, int32_t end);
void RunRowBands(RowBands* bands, int32_t rows, RowBandWork work, void* context);
