#include "host/avi_index.h"

#include <cstdio>
#include <cstring>

#include "host/host_system.h"

namespace {

uint32_t Tag(const char* text) {
  return (uint32_t)(uint8_t)text[0] | (uint32_t)(uint8_t)text[1] << 8 | (uint32_t)(uint8_t)text[2] << 16 |
         (uint32_t)(uint8_t)text[3] << 24;
}

uint32_t Word(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Half(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint64_t Quad(const uint8_t* p) { return (uint64_t)Word(p) | (uint64_t)Word(p + 4) << 32; }

struct Reader {
  FILE* file = nullptr;
  int64_t size = 0;
  std::string* error = nullptr;
  int videoStream = -1;  // index among the file's streams
  int streamCount = 0;
  bool inVideo = false;
  std::vector<int64_t> superIndex;  // standard index chunks of the video stream
  int64_t firstMovi = -1;           // position of the first "movi" tag
  std::vector<uint8_t> idx1;
};

bool ReadBytes(Reader* r, int64_t offset, uint32_t size, std::vector<uint8_t>* bytes) {
  bytes->resize(size);
  if (offset < 0 || offset + size > r->size || !SeekFile(r->file, offset) ||
      std::fread(bytes->data(), 1, size, r->file) != size) {
    *r->error = "the file ends inside a chunk";
    return false;
  }
  return true;
}

bool WalkChunks(Reader* r, AviContents* contents, int64_t start, int64_t end, int depth);

bool ReadChunk(Reader* r, AviContents* contents, uint32_t id, int64_t data, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (id == Tag("strh")) {
    if (!ReadBytes(r, data, size < 56 ? size : 56, &bytes) || bytes.size() < 48) return false;
    ++r->streamCount;
    r->inVideo = Word(&bytes[0]) == Tag("vids") && r->videoStream < 0;
    if (r->inVideo) {
      r->videoStream = r->streamCount - 1;
      contents->handler = Word(&bytes[4]);
      contents->scale = Word(&bytes[20]);
      contents->rate = Word(&bytes[24]);
    }
  } else if (id == Tag("strf") && r->inVideo) {
    if (!ReadBytes(r, data, size, &bytes) || bytes.size() < 40) return false;
    contents->format = bytes;
    contents->width = (int32_t)Word(&bytes[4]);
    contents->height = (int32_t)Word(&bytes[8]);
    contents->compression = Word(&bytes[16]);
  } else if (id == Tag("indx") && r->inVideo) {
    if (!ReadBytes(r, data, size, &bytes) || bytes.size() < 24) return false;
    // A super index: 16-byte entries of (offset, size, duration).
    const uint32_t entries = Word(&bytes[4]);
    if (bytes[3] != 0 /* AVI_INDEX_OF_INDEXES */ || Half(&bytes[0]) != 4) return true;
    for (uint32_t i = 0; i < entries && 24 + 16 * (size_t)(i + 1) <= bytes.size(); ++i) {
      const uint64_t offset = Quad(&bytes[24 + 16 * i]);
      if (offset != 0) r->superIndex.push_back((int64_t)offset);
    }
  } else if (id == Tag("idx1") && r->idx1.empty()) {
    if (!ReadBytes(r, data, size, &r->idx1)) return false;
  }
  return true;
}

bool WalkChunks(Reader* r, AviContents* contents, int64_t start, int64_t end, int depth) {
  uint8_t header[12];
  for (int64_t at = start; at + 8 <= end;) {
    if (!SeekFile(r->file, at) || std::fread(header, 1, 8, r->file) != 8) break;
    const uint32_t id = Word(header), size = Word(header + 4);
    const int64_t data = at + 8, next = data + size + (size & 1);
    if (id == Tag("LIST") || id == Tag("RIFF")) {
      if (size < 4 || std::fread(header + 8, 1, 4, r->file) != 4) break;
      const uint32_t type = Word(header + 8);
      // A file cut short (a job killed halfway) is read as far as it goes.
      const int64_t listEnd = data + size < r->size ? data + size : r->size;
      if (type == Tag("movi")) {
        if (r->firstMovi < 0) r->firstMovi = data;
      } else if (depth < 4 && !WalkChunks(r, contents, data + 4, listEnd, depth + 1)) {
        return false;
      }
    } else if (data + size > r->size) {
      break;
    } else if (!ReadChunk(r, contents, id, data, size)) {
      return false;
    }
    at = next;
  }
  return true;
}

bool ReadStandardIndexes(Reader* r, AviContents* contents) {
  std::vector<uint8_t> bytes;
  for (int64_t position : r->superIndex) {
    if (!ReadBytes(r, position, 8, &bytes)) return false;
    const uint32_t size = Word(&bytes[4]);
    if (!ReadBytes(r, position + 8, size, &bytes) || bytes.size() < 24) return false;
    const uint32_t entries = Word(&bytes[4]);
    const uint64_t base = Quad(&bytes[12]);
    for (uint32_t i = 0; i < entries && 24 + 8 * (size_t)(i + 1) <= bytes.size(); ++i) {
      AviSample sample;
      sample.offset = (int64_t)(base + Word(&bytes[24 + 8 * i]));
      const uint32_t sizeWord = Word(&bytes[28 + 8 * i]);
      sample.size = sizeWord & 0x7FFFFFFFu;
      sample.key = (sizeWord & 0x80000000u) == 0;
      contents->samples.push_back(sample);
    }
  }
  return true;
}

// idx1 offsets count from the "movi" tag in most files and from the file's
// start in some; the first entry tells which.
void ReadIdx1(Reader* r, AviContents* contents) {
  const size_t entries = r->idx1.size() / 16;
  const char streamDigits[2] = {(char)('0' + r->videoStream / 10 % 10), (char)('0' + r->videoStream % 10)};
  int64_t base = r->firstMovi;
  bool baseChosen = false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = &r->idx1[16 * i];
    if (entry[0] != (uint8_t)streamDigits[0] || entry[1] != (uint8_t)streamDigits[1]) continue;
    if (entry[2] == 'p' && entry[3] == 'c') continue;  // palette changes are not samples
    const uint32_t flags = Word(entry + 4), offset = Word(entry + 8), size = Word(entry + 12);
    if (!baseChosen) {
      uint8_t id[4];
      if (SeekFile(r->file, offset) && std::fread(id, 1, 4, r->file) == 4 && std::memcmp(id, entry, 4) == 0 &&
          (int64_t)offset > r->firstMovi)
        base = 0;
      baseChosen = true;
    }
    AviSample sample;
    sample.offset = base + offset + 8;
    sample.size = size;
    sample.key = (flags & 0x10u) != 0;
    contents->samples.push_back(sample);
  }
}

}  // namespace

std::string FourCCText(uint32_t fourCC) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = (char)(fourCC >> (8 * i));
    text.push_back(c >= 32 && c < 127 ? c : '?');
  }
  return text;
}

size_t CountKeyFrames(const AviContents& contents) {
  size_t keys = 0;
  for (const AviSample& sample : contents.samples) keys += sample.key ? 1 : 0;
  return keys;
}

bool ReadAviContents(const std::string& path, AviContents* contents, std::string* error) {
  *contents = AviContents();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open '" + path + "'";
    return false;
  }
  Reader r;
  r.file = file;
  r.size = FileSize(file);
  r.error = error;
  uint8_t riff[12];
  bool ok = std::fread(riff, 1, 12, file) == 12 && Word(riff) == Tag("RIFF") && Word(riff + 8) == Tag("AVI ");
  if (!ok) *error = "'" + path + "' is not an AVI file";
  // Every RIFF segment is walked: large files continue in "AVIX" segments.
  if (ok) ok = WalkChunks(&r, contents, 0, r.size, 0);
  if (ok && r.videoStream < 0) {
    *error = "'" + path + "' has no video stream";
    ok = false;
  }
  if (ok && !r.superIndex.empty()) ok = ReadStandardIndexes(&r, contents);
  else if (ok) ReadIdx1(&r, contents);
  std::fclose(file);
  return ok;
}
