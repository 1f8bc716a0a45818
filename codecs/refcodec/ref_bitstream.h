// Bit-level reading and writing for the reference codec's frames: MSB-first
// bits and Exp-Golomb codes. Both sides stop at a hard byte limit, so a frame
// can never run past the buffer it was given, and a short or damaged frame is
// seen as an overrun instead of a read past the end.
#pragma once

#include <cstdint>

struct RefBitWriter {
  uint8_t* data;
  uint32_t capacityBytes;
  uint32_t writtenBytes;
  // Bits not yet stored, right-aligned; at most 7 remain between calls.
  uint64_t pending;
  uint32_t pendingCount;
  bool overrun;
};

struct RefBitReader {
  const uint8_t* data;
  uint32_t sizeBytes;
  uint32_t readBytes;
  // Bits fetched but not yet consumed, left-aligned.
  uint64_t cache;
  uint32_t cacheCount;
  bool overrun;
};

inline void RefStartWriting(RefBitWriter* writer, uint8_t* data, uint32_t capacityBytes) {
  *writer = RefBitWriter{data, capacityBytes, 0, 0, 0, false};
}

// count is at most 32.
inline void RefPutBits(RefBitWriter* writer, uint32_t value, uint32_t count) {
  const uint64_t mask = count == 32 ? 0xFFFFFFFFull : ((1ull << count) - 1u);
  writer->pending = (writer->pending << count) | ((uint64_t)value & mask);
  writer->pendingCount += count;
  while (writer->pendingCount >= 8) {
    writer->pendingCount -= 8;
    if (writer->writtenBytes >= writer->capacityBytes) {
      writer->overrun = true;
    } else {
      writer->data[writer->writtenBytes++] = (uint8_t)(writer->pending >> writer->pendingCount);
    }
  }
  writer->pending &= (1ull << writer->pendingCount) - 1u;
}

inline void RefPutBit(RefBitWriter* writer, uint32_t bit) { RefPutBits(writer, bit & 1u, 1); }

struct RefSmallBitLengths {
  uint8_t length[256];
};

constexpr RefSmallBitLengths MakeRefSmallBitLengths() {
  RefSmallBitLengths table{};
  for (uint32_t value = 2; value < 256; value++) table.length[value] = (uint8_t)(table.length[value / 2] + 1);
  return table;
}

inline constexpr RefSmallBitLengths kRefSmallBitLengths = MakeRefSmallBitLengths();

// floor(log2(value)) for value >= 1.
inline uint32_t RefBitLength(uint64_t value) {
  if (value < 256) return kRefSmallBitLengths.length[value];
  uint32_t length = 0;
  for (uint32_t shift : {32u, 16u, 8u, 4u, 2u, 1u}) {
    if ((value >> shift) != 0) {
      value >>= shift;
      length += shift;
    }
  }
  return length;
}

// Bits of the unsigned Exp-Golomb code of value: 2 * floor(log2(value + 1)) + 1.
inline uint32_t RefUeBits(uint32_t value) { return 2u * RefBitLength((uint64_t)value + 1) + 1u; }

inline void RefPutUe(RefBitWriter* writer, uint32_t value) {
  const uint64_t coded = (uint64_t)value + 1;
  const uint32_t length = RefBitLength(coded);
  if (length < 16) {
    RefPutBits(writer, (uint32_t)coded, 2 * length + 1);
  } else {
    RefPutBits(writer, 0, length);
    RefPutBits(writer, (uint32_t)(coded >> 16), length + 1 - 16);
    RefPutBits(writer, (uint32_t)(coded & 0xFFFFu), 16);
  }
}

// Pads the last byte with zero bits.
inline void RefFlushBits(RefBitWriter* writer) {
  if (writer->pendingCount != 0) RefPutBits(writer, 0, 8 - writer->pendingCount);
}

inline uint32_t RefWrittenBytes(const RefBitWriter* writer) { return writer->writtenBytes; }

inline void RefStartReading(RefBitReader* reader, const uint8_t* data, uint32_t sizeBytes) {
  *reader = RefBitReader{data, sizeBytes, 0, 0, 0, false};
}

inline void RefFillCache(RefBitReader* reader) {
  while (reader->cacheCount <= 56 && reader->readBytes < reader->sizeBytes) {
    reader->cache |= (uint64_t)reader->data[reader->readBytes++] << (56 - reader->cacheCount);
    reader->cacheCount += 8;
  }
}

// count is 1..32.
inline uint32_t RefGetBits(RefBitReader* reader, uint32_t count) {
  if (reader->cacheCount < count) RefFillCache(reader);
  if (reader->cacheCount < count) {
    reader->overrun = true;
    reader->cacheCount = 0;
    reader->cache = 0;
    return 0;
  }
  const uint32_t value = (uint32_t)(reader->cache >> (64 - count));
  reader->cache = count == 64 ? 0 : reader->cache << count;
  reader->cacheCount -= count;
  return value;
}

inline uint32_t RefGetBit(RefBitReader* reader) { return RefGetBits(reader, 1); }

// Codes longer than any the encoder writes mark the frame as damaged.
inline uint32_t RefGetUe(RefBitReader* reader) {
  const uint32_t maxLeadingZeros = 24;
  uint32_t zeros = 0;
  while (RefGetBit(reader) == 0) {
    if (reader->overrun || ++zeros > maxLeadingZeros) {
      reader->overrun = true;
      return 0;
    }
  }
  const uint32_t rest = zeros == 0 ? 0 : RefGetBits(reader, zeros);
  return ((1u << zeros) | rest) - 1u;
}
