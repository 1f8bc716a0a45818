#include "host/avi_index.h"

#include <algorithm>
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

// The size is checked against the file before the buffer is sized from it.
bool ReadBytes(Reader* r, int64_t offset, uint32_t size, std::vector<uint8_t>* bytes) {
  if (offset < 0 || offset > r->size || size > r->size - offset) {
    *r->error = "the file ends inside a chunk";
    return false;
  }
  bytes->resize(size);
  if (!SeekFile(r->file, offset) || std::fread(bytes->data(), 1, size, r->file) != size) {
    *r->error = "the file ends inside a chunk";
    return false;
  }
  return true;
}

// A sample's data must lie inside the file; an index that says otherwise is
// not believed.
bool AddSample(Reader* r, AviContents* contents, uint64_t offset, uint32_t size, bool key) {
  if (offset > (uint64_t)r->size || size > (uint64_t)r->size - offset) {
    *r->error = "the index places sample " + std::to_string(contents->samples.size()) +
                " beyond the end of the file";
    return false;
  }
  AviSample sample;
  sample.offset = (int64_t)offset;
  sample.size = size;
  sample.key = key;
  contents->samples.push_back(sample);
  return true;
}

int16_t Signed16(const uint8_t* p) { return (int16_t)Half(p); }

bool WalkChunks(Reader* r, AviContents* contents, int64_t start, int64_t end, int depth);

bool ReadChunk(Reader* r, AviContents* contents, uint32_t id, int64_t data, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (id == Tag("avih") && contents->mainHeaderAt < 0) {
    if (!ReadBytes(r, data, size, &contents->mainHeader)) return false;
    contents->mainHeaderAt = data;
  } else if (id == Tag("strh")) {
    if (!ReadBytes(r, data, size < 56 ? size : 56, &bytes)) return false;
    if (bytes.size() < 48) {
      *r->error = "a stream header is too short";
      return false;
    }
    ++r->streamCount;
    r->inVideo = Word(&bytes[0]) == Tag("vids") && r->videoStream < 0;
    if (r->inVideo) {
      r->videoStream = r->streamCount - 1;
      contents->type = Word(&bytes[0]);
      contents->handler = Word(&bytes[4]);
      contents->flags = Word(&bytes[8]);
      contents->scale = Word(&bytes[20]);
      contents->rate = Word(&bytes[24]);
      contents->start = Word(&bytes[28]);
      contents->length = Word(&bytes[32]);
      contents->quality = Word(&bytes[40]);
      contents->sampleSize = Word(&bytes[44]);
      if (bytes.size() >= 56) {
        contents->frameLeft = Signed16(&bytes[48]);
        contents->frameTop = Signed16(&bytes[50]);
        contents->frameRight = Signed16(&bytes[52]);
        contents->frameBottom = Signed16(&bytes[54]);
      }
      contents->streamHeaderAt = data;
      if (!ReadBytes(r, data, size, &contents->streamHeader)) return false;
    }
  } else if (id == Tag("strn") && r->inVideo && contents->name.empty()) {
    if (!ReadBytes(r, data, size, &bytes)) return false;
    contents->name.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), (uint8_t)0));
  } else if (id == Tag("strf") && r->inVideo) {
    if (!ReadBytes(r, data, size, &bytes)) return false;
    if (bytes.size() < 40) {
      *r->error = "the video format is too short";
      return false;
    }
    contents->format = bytes;
    contents->formatAt = data;
    contents->width = (int32_t)Word(&bytes[4]);
    contents->height = (int32_t)Word(&bytes[8]);
    contents->compression = Word(&bytes[16]);
  } else if (id == Tag("indx") && r->inVideo) {
    if (!ReadBytes(r, data, size, &bytes)) return false;
    if (bytes.size() < 24) return true;  // not an index this reader knows
    // A super index: 16-byte entries of (offset, size, duration). The count
    // is believed only as far as the chunk holds entries.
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

// Where each standard index chunk lies, header included.
struct Span {
  int64_t begin, end;
};

bool ReadStandardIndexes(Reader* r, AviContents* contents) {
  // Each index chunk may be read only once and none may overlap another:
  // then the samples can be no more than the file has 8-byte entries for,
  // however many times a super index names the same chunk.
  std::vector<Span> spans;
  std::vector<uint8_t> bytes;
  for (int64_t position : r->superIndex) {
    if (!ReadBytes(r, position, 8, &bytes)) return false;
    const uint32_t size = Word(&bytes[4]);
    if (!ReadBytes(r, position + 8, size, &bytes)) return false;
    spans.push_back({position, position + 8 + size});
  }
  std::vector<Span> sorted = spans;
  std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].begin < sorted[i - 1].end) {
      *r->error = "the large-file index names overlapping index chunks";
      return false;
    }
  }
  for (const Span& span : spans) {
    if (!ReadBytes(r, span.begin + 8, (uint32_t)(span.end - span.begin - 8), &bytes)) return false;
    // Two 32-bit words an entry, entries of chunks: anything else is no
    // index of samples.
    if (bytes.size() < 24 || Half(&bytes[0]) != 2 || bytes[3] != 1 /* AVI_INDEX_OF_CHUNKS */) {
      *r->error = "a large-file index chunk is not an index of samples";
      return false;
    }
    const uint32_t entries = Word(&bytes[4]);
    const uint64_t base = Quad(&bytes[12]);
    for (uint32_t i = 0; i < entries && 24 + 8 * (size_t)(i + 1) <= bytes.size(); ++i) {
      const uint32_t sizeWord = Word(&bytes[28 + 8 * i]);
      if (base > UINT64_MAX - Word(&bytes[24 + 8 * i]) ||
          !AddSample(r, contents, base + Word(&bytes[24 + 8 * i]), sizeWord & 0x7FFFFFFFu,
                     (sizeWord & 0x80000000u) == 0)) {
        if (r->error->empty()) *r->error = "the index places a sample beyond the end of the file";
        return false;
      }
    }
  }
  return true;
}

// idx1 offsets count from the "movi" tag in most files and from the file's
// start in some; the first entry tells which.
bool ReadIdx1(Reader* r, AviContents* contents) {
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
    // With no movie list there is no base to count from.
    if (base < 0 || !AddSample(r, contents, (uint64_t)base + offset + 8, size, (flags & 0x10u) != 0)) {
      if (r->error->empty()) *r->error = "the index places a sample beyond the end of the file";
      return false;
    }
  }
  return true;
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

bool ReadAviStream(FILE* file, const std::string& name, AviContents* contents, std::string* error) {
  *contents = AviContents();
  error->clear();
  Reader r;
  r.file = file;
  r.size = FileSize(file);
  r.error = error;
  uint8_t riff[12];
  bool ok = r.size >= 12 && SeekFile(file, 0) && std::fread(riff, 1, 12, file) == 12 && Word(riff) == Tag("RIFF") &&
            Word(riff + 8) == Tag("AVI ");
  if (!ok) *error = "'" + name + "' is not an AVI file";
  // Every RIFF segment is walked: large files continue in "AVIX" segments.
  if (ok) ok = WalkChunks(&r, contents, 0, r.size, 0);
  if (ok && r.videoStream < 0) {
    *error = "'" + name + "' has no video stream";
    ok = false;
  }
  if (ok && !r.superIndex.empty()) ok = ReadStandardIndexes(&r, contents);
  else if (ok) ok = ReadIdx1(&r, contents);
  if (!ok) {
    if (error->compare(0, name.size() + 2, "'" + name + "'") != 0) *error = "'" + name + "': " + *error;
    contents->samples.clear();
  }
  return ok;
}

bool ReadAviContents(const std::string& path, AviContents* contents, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *contents = AviContents();
    *error = "cannot open '" + path + "'";
    return false;
  }
  const bool ok = ReadAviStream(file, path, contents, error);
  std::fclose(file);
  return ok;
}
