// AVI files written through AVIFile, read back by ffprobe and by looking at
// the header bytes themselves.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// One sample to write. A size of zero is allowed and still counts as a frame in the stream; key
// decides whether the write carries AVIIF_KEYFRAME.
struct Sample {
  LONG size;
  bool key;
};

// Everything that varies between the written files. rate / scale gives frames per second, so 30000
// and 1001 are about 29.97. name goes into the file path and the failure trace, while streamName
// is what the file itself should store.
struct Clip {
  const char* name;
  DWORD fourCC;
  DWORD scale;
  DWORD rate;
  LONG width;
  LONG height;
  std::vector<Sample> samples;
  const char* streamName;
};

// Bytes in a 24-bit row, rounded up to a multiple of four: a width of 31 needs 93 bytes and gives
// 96, a width of 64 gives 192 unchanged.
DWORD RowBytes(LONG width) { return ((DWORD)width * 3 + 3) & ~3u; }

// Depends on nothing but the clip and leaves no field unset, so a test can build the header again
// and compare all 40 bytes with the file. biSizeImage is the size of the uncompressed picture, 96
// * 17 = 1632 for 31x17.
BITMAPINFOHEADER FormatOf(const Clip& clip) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = clip.width;
  format.biHeight = clip.height;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = clip.fourCC;
  format.biSizeImage = RowBytes(clip.width) * (DWORD)clip.height;
  return format;
}

// The zeroed structure and the copy limit of one less than szName keep the name terminated.
// dwLength is just the announced count: the tests that fill no samples pass 0 here, and one of
// them still expects five frames after its writes.
AVISTREAMINFOA InfoOf(const Clip& clip) {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = clip.fourCC;
  info.dwScale = clip.scale;
  info.dwRate = clip.rate;
  info.dwLength = (DWORD)clip.samples.size();
  info.rcFrame = RECT{0, 0, clip.width, clip.height};
  std::strncpy(info.szName, clip.streamName, sizeof info.szName - 1);
  return info;
}

// The process id keeps test runs that share a temporary folder from overwriting each other's
// files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "tr8k_avifile_" + std::to_string(getpid()) + "_" + name + ".avi";
}

// Sample i is filled with bytes of value i so that a swapped sample shows.
std::vector<HRESULT> WriteClip(const std::string& path, const Clip& clip) {
  // Gathers one result per call, in call order: open, create, format, then one for each sample.
  // The caller checks them, so the helper needs no assertions of its own.
  std::vector<HRESULT> results;
  PAVIFILE file = nullptr;
  results.push_back(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr));
  // Without an open file there is nothing to create a stream in or to release. Failures after this
  // point are recorded and the calls go on.
  if (results.back() != AVIERR_OK) return results;
  PAVISTREAM stream = nullptr;
  AVISTREAMINFOA info = InfoOf(clip);
  results.push_back(AVIFileCreateStreamA(file, &stream, &info));
  BITMAPINFOHEADER format = FormatOf(clip);
  results.push_back(AVIStreamSetFormat(stream, 0, &format, sizeof format));
  for (size_t i = 0; i < clip.samples.size(); i++) {
    std::vector<BYTE> data((size_t)clip.samples[i].size, (BYTE)i);
    results.push_back(AVIStreamWrite(stream, (LONG)i, 1, data.data(), clip.samples[i].size,
                                     clip.samples[i].key ? AVIIF_KEYFRAME : 0, nullptr, nullptr));
  }
  // Both references must be gone before the file is read back, because the last release finishes
  // it.
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  return results;
}

// Runs ffprobe and turns its flat key=value lines into a map, with the exit status under "exit".
// If the pipe cannot be opened the map stays empty, so a check of "exit" against "0" fails too.
// The path sits in single quotes and must not contain one.
std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::string command = "ffprobe -v error -show_streams -show_packets -of flat '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return fields;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The first equals sign ends the key; later ones belong to the value.
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string value = text.substr(equals + 1);
    // Flat output quotes strings but not numbers. Taking the quotes off lets tests compare both as
    // plain text.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    fields[text.substr(0, equals)] = value;
  }
  fields["exit"] = std::to_string(pclose(pipe));
  return fields;
}

// An absent key becomes readable text rather than an empty string, so tests can also assert that a
// stream or packet does not exist.
std::string Field(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto found = fields.find(key);
  return found == fields.end() ? "<missing>" : found->second;
}

// The first character is in the lowest byte, as mmioFOURCC packs it.
std::string FourCCText(DWORD fourCC) {
  std::string text;
  for (int i = 0; i < 4; i++) text += (char)(fourCC >> (8 * i));
  return text;
}

std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Assembles the value byte by byte, so the result does not depend on the host's byte order or on
// alignment. The four bytes from at must lie inside the vector. Each is widened before the shift,
// as a top byte of 0x80 or more would not fit a signed int.
DWORD Le32(const std::vector<BYTE>& bytes, size_t at) {
  return (DWORD)bytes[at] | (DWORD)bytes[at + 1] << 8 | (DWORD)bytes[at + 2] << 16 | (DWORD)bytes[at + 3] << 24;
}

WORD Le16(const std::vector<BYTE>& bytes, size_t at) { return (WORD)(bytes[at] | bytes[at + 1] << 8); }

// Offset of the data of the first chunk with this id, or 0.
size_t ChunkData(const std::vector<BYTE>& bytes, const char* id) {
  // Starts after "RIFF", the size and the form type, and tries each byte position, so chunks
  // nested in lists are found without walking the tree. The first match wins even inside other
  // data, so sample contents must not spell an id.
  for (size_t i = 12; i + 8 <= bytes.size(); i++) {
    // Skips the id and the size field. For a list type such as "movi" no size follows, so callers
    // subtract to get back to the type. A match returns at least 20, which leaves 0 free to mean
    // not found.
    if (std::memcmp(&bytes[i], id, 4) == 0) return i + 8;
  }
  return 0;
}

// Greatest common divisor by Euclid's method: (60, 2) becomes (2, 0) and returns 2.
long Divisor(long a, long b) { return b == 0 ? a : Divisor(b, a % b); }

struct AviFileTest : ::testing::Test {
  std::vector<std::string> written;
  std::string PathFor(const std::string& name) {
    // The path is noted before the file exists, so TearDown removes it even when an assertion ends
    // the test halfway.
    written.push_back(TempPath(name));
    return written.back();
  }
  void TearDown() override {
    for (const std::string& path : written) std::remove(path.c_str());
  }
};

TEST_F(AviFileTest, StreamHeaderFormatAndSamplesReadBackAsWritten) {
  // Covers empty samples with and without the key flag, and odd sizes, which RIFF pads to an even
  // length. The empty key sample gives ffprobe no packet, so its flag is checked in the index
  // alone.
  const std::vector<Sample> mixed = {{700, true}, {120, false}, {0, false}, {95, false}, {0, true}, {333, true}, {1, false}};
  const Clip clips[] = {
      {"ntsc", mmioFOURCC('M', 'P', '4', '2'), 1001, 30000, 64, 48, mixed, "clip.avi"},
      // A reducible time base and rows that need padding: both need care.
      {"padded", mmioFOURCC('D', 'I', 'V', '3'), 2, 60, 31, 17, mixed, "C:\\out\\odd.avi"},
      // Faster than the muxer lets a rate be, and a FourCC it does not know.
      {"fast", mmioFOURCC('T', 'R', '8', 'K'), 1, 5000, 16, 16, mixed, ""},
      {"lower", mmioFOURCC('m', 'p', 'g', '4'), 1, 24, 320, 240, {{5000, true}}, "\x83\x4e\x83\x8a\x83\x62\x83\x76"},
  };
  for (const Clip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::string path = PathFor(clip.name);
    for (HRESULT result : WriteClip(path, clip)) EXPECT_EQ(result, AVIERR_OK);

    std::map<std::string, std::string> probe = Probe(path);
    ASSERT_EQ(Field(probe, "exit"), "0") << "ffprobe could not read the file";
    EXPECT_EQ(Field(probe, "streams.stream.0.codec_type"), "video");
    EXPECT_EQ(Field(probe, "streams.stream.1.codec_type"), "<missing>");
    EXPECT_EQ(Field(probe, "streams.stream.0.codec_tag_string"), FourCCText(clip.fourCC));
    EXPECT_EQ(Field(probe, "streams.stream.0.width"), std::to_string(clip.width));
    EXPECT_EQ(Field(probe, "streams.stream.0.height"), std::to_string(clip.height));
    // ffprobe reports the rate in lowest terms: 60 over 2 is expected as "30/1", although the
    // header checks below want 2 and 60 untouched.
    long divisor = Divisor(clip.rate, clip.scale);
    EXPECT_EQ(Field(probe, "streams.stream.0.r_frame_rate"),
              std::to_string(clip.rate / divisor) + "/" + std::to_string(clip.scale / divisor));
    EXPECT_EQ(Field(probe, "streams.stream.0.nb_frames"), std::to_string(clip.samples.size()))
        << "empty samples count as samples";

    // The reader skips empty samples; the others keep their index as pts.
    int packet = 0;
    for (size_t i = 0; i < clip.samples.size(); i++) {
      if (clip.samples[i].size == 0) continue;
      SCOPED_TRACE(i);
      // The packet number falls behind i after each empty sample: sample 3 is packet 2, yet its
      // pts must still be 3.
      std::string prefix = "packets.packet." + std::to_string(packet++) + ".";
      EXPECT_EQ(Field(probe, prefix + "pts"), std::to_string(i));
      EXPECT_EQ(Field(probe, prefix + "size"), std::to_string(clip.samples[i].size));
      EXPECT_EQ(Field(probe, prefix + "flags").substr(0, 1), clip.samples[i].key ? "K" : "_");
    }
    // packet now equals the number of non-empty samples, so this proves that no extra packet
    // follows.
    EXPECT_EQ(Field(probe, "packets.packet." + std::to_string(packet) + ".pts"), "<missing>");

    const std::vector<BYTE> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight bytes of id and size.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    size_t header = ChunkData(bytes, "strh");
    ASSERT_NE(header, 0u);
    EXPECT_EQ(Le32(bytes, header + 0), streamtypeVIDEO);
    EXPECT_EQ(Le32(bytes, header + 4), clip.fourCC);
    EXPECT_EQ(Le32(bytes, header + 20), clip.scale) << "the scale exactly as given";
    EXPECT_EQ(Le32(bytes, header + 24), clip.rate) << "the rate exactly as given";
    EXPECT_EQ(Le32(bytes, header + 32), clip.samples.size());
    // The file stores the frame rectangle as four 16-bit values, unlike the LONG fields of the
    // RECT passed in.
    const WORD frame[4] = {0, 0, (WORD)clip.width, (WORD)clip.height};
    for (int i = 0; i < 4; i++) EXPECT_EQ(Le16(bytes, header + 48 + 2 * (size_t)i), frame[i]) << "rcFrame " << i;
    size_t main = ChunkData(bytes, "avih");
    ASSERT_NE(main, 0u);
    // Microseconds per frame, rounded down: 1001 / 30000 gives 33366. The 64-bit constant keeps a
    // large scale from overflowing the product.
    EXPECT_EQ(Le32(bytes, main), (DWORD)(1000000ull * clip.scale / clip.rate));

    size_t formatAt = ChunkData(bytes, "strf");
    ASSERT_NE(formatAt, 0u);
    // The four bytes before a chunk's data hold its size.
    EXPECT_EQ(Le32(bytes, formatAt - 4), 40u);
    BITMAPINFOHEADER expected = FormatOf(clip);
    EXPECT_EQ(std::memcmp(&bytes[formatAt], &expected, 40), 0) << "the 40-byte format as it was set";

    size_t name = ChunkData(bytes, "strn");
    if (clip.streamName[0] == '\0') {
      EXPECT_EQ(name, 0u);
    } else {
      ASSERT_NE(name, 0u);
      EXPECT_STREQ((const char*)&bytes[name], clip.streamName);
    }

    // The legacy index lists every sample in order with its key flag and size.
    size_t index = ChunkData(bytes, "idx1");
    ASSERT_NE(index, 0u);
    // An index entry is 16 bytes: id, flags, offset and size. Seven samples make 112.
    ASSERT_EQ(Le32(bytes, index - 4), 16 * clip.samples.size());
    for (size_t i = 0; i < clip.samples.size(); i++) {
      SCOPED_TRACE(i);
      size_t entry = index + 16 * i;
      EXPECT_EQ(std::string(bytes.begin() + (long)entry, bytes.begin() + (long)entry + 4), "00dc");
      EXPECT_EQ(Le32(bytes, entry + 4) & AVIIF_KEYFRAME, clip.samples[i].key ? (DWORD)AVIIF_KEYFRAME : 0u);
      EXPECT_EQ(Le32(bytes, entry + 12), (DWORD)clip.samples[i].size);
      if (clip.samples[i].size > 0) {
        // idx1 offsets count from the 'movi' list type.
        size_t movi = ChunkData(bytes, "movi") - 8;
        // The offset leads to the chunk's id, and eight more bytes to its data. A chunk directly
        // after the list type has offset 4 and its data at movi + 12.
        size_t data = movi + Le32(bytes, entry + 8) + 8;
        ASSERT_LT(data, bytes.size());
        EXPECT_EQ(bytes[data], (BYTE)i);
      }
    }
  }
}

TEST_F(AviFileTest, FileWithoutSamplesIsAnAviWithOneVideoStream) {
  struct Row {
    const char* name;
    bool fileFirst;
  } rows[] = {{"stream_then_file", false}, {"file_then_stream", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = PathFor(row.name);
    Clip clip{row.name, mmioFOURCC('M', 'P', '4', '3'), 1, 30, 48, 32, {}, "empty"};
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA info = InfoOf(clip);
    ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
    BITMAPINFOHEADER format = FormatOf(clip);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_OK);
    if (row.fileFirst) {
      // Releasing the file first must leave it alive with one reference, and the stream's release
      // then completes it. Either order has to give the same readable file.
      EXPECT_EQ(AVIFileRelease(file), 1u) << "the stream still holds the file";
      EXPECT_EQ(AVIStreamRelease(stream), 0u);
    } else {
      EXPECT_EQ(AVIStreamRelease(stream), 0u);
      EXPECT_EQ(AVIFileRelease(file), 0u);
    }
    std::map<std::string, std::string> probe = Probe(path);
    ASSERT_EQ(Field(probe, "exit"), "0");
    EXPECT_EQ(Field(probe, "streams.stream.0.codec_type"), "video");
    EXPECT_EQ(Field(probe, "streams.stream.0.codec_tag_string"), "MP43");
    EXPECT_EQ(Field(probe, "streams.stream.0.width"), "48");
    EXPECT_EQ(Field(probe, "streams.stream.1.codec_type"), "<missing>");
    EXPECT_EQ(Field(probe, "packets.packet.0.size"), "<missing>");
    const std::vector<BYTE> bytes = ReadBytes(path);
    size_t formatAt = ChunkData(bytes, "strf");
    ASSERT_NE(formatAt, 0u);
    EXPECT_EQ(std::memcmp(&bytes[formatAt], &format, 40), 0);
  }
}

TEST_F(AviFileTest, PathsThatCannotBeCreatedFailToOpen) {
  const std::string missingFolder = ::testing::TempDir() + "tr8k_no_such_folder/clip.avi";
  const std::string folder = ::testing::TempDir();
  const char* paths[] = {missingFolder.c_str(), folder.c_str(), ""};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // Starts as a non-null value that is not a file, to show that a failed open resets the
    // pointer.
    PAVIFILE file = (PAVIFILE)&folder;
    EXPECT_EQ(AVIFileOpenA(&file, path, OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
  }
}

TEST_F(AviFileTest, FullDiskFailsTheWriteThatHitIt) {
  PAVIFILE file = nullptr;
  // This device opens normally but fails writes with a full-disk error, so the setup calls must
  // succeed and the error must surface at the sample writes. It is not registered through PathFor,
  // since TearDown would try to delete it.
  ASSERT_EQ(AVIFileOpenA(&file, "/dev/full", OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  Clip clip{"full", mmioFOURCC('M', 'P', '4', '2'), 1, 25, 16, 16, {}, ""};
  AVISTREAMINFOA info = InfoOf(clip);
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
  BITMAPINFOHEADER format = FormatOf(clip);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_OK);
  BYTE data[64] = {};
  for (LONG i = 0; i < 3; i++) {
    // Starting from -1 shows that the failing call itself stores the zeros.
    LONG samples = -1, bytes = -1;
    EXPECT_EQ(AVIStreamWrite(stream, i, 1, data, sizeof data, AVIIF_KEYFRAME, &samples, &bytes), AVIERR_FILEWRITE);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(bytes, 0);
  }
  AVIStreamRelease(stream);
  AVIFileRelease(file);
}

TEST_F(AviFileTest, FileSizeLimitFailsTheFirstSampleThatDoesNotFit) {
  const std::string path = PathFor("limited");
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  Clip clip{"limited", mmioFOURCC('M', 'P', '4', '2'), 1, 25, 16, 16, {}, ""};
  AVISTREAMINFOA info = InfoOf(clip);
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
  BITMAPINFOHEADER format = FormatOf(clip);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_OK);

  const LONG sampleSize = 4000;
  const rlim_t limit = 64 * 1024;
  std::vector<BYTE> data(sampleSize, 0x5A);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns into
  // a failed write, so this must come before the limit is lowered.
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  // The hard limit stays as it was, which allows the soft one to be raised again afterwards.
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::vector<HRESULT> results;
  // Thirty samples are 120000 bytes against a limit of 65536, so the limit is certain to be met on
  // the way.
  for (LONG i = 0; i < 30; i++) results.push_back(AVIStreamWrite(stream, i, 1, data.data(), sampleSize, 0, nullptr, nullptr));
  // The limit goes back before the signal handling does, and before the releases, so the size
  // check below also covers what those write.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  AVIStreamRelease(stream);
  AVIFileRelease(file);

  // The index of the first failure is also the number of accepted samples. Once one write has
  // failed, the later ones must fail too.
  size_t firstFailure = 0;
  while (firstFailure < results.size() && results[firstFailure] == AVIERR_OK) firstFailure++;
  ASSERT_LT(firstFailure, results.size()) << "no write noticed the limit";
  for (size_t i = firstFailure; i < results.size(); i++) EXPECT_EQ(results[i], AVIERR_FILEWRITE) << i;

  // Every accepted sample is whole on the disk, and the refused one would
  // not have fitted: the failure is reported at the write that met it.
  const std::vector<BYTE> bytes = ReadBytes(path);
  EXPECT_LE(bytes.size(), (size_t)limit);
  size_t at = ChunkData(bytes, "movi") - 4;
  ASSERT_GT(at, 4u);
  size_t whole = 0;
  // Steps over whole sample chunks of 8 + 4000 bytes; the size is even, so there is no padding.
  // Testing the length first keeps the reads inside the file.
  while (at + 8 + sampleSize <= bytes.size() && std::memcmp(&bytes[at], "00dc", 4) == 0 &&
         Le32(bytes, at + 4) == (DWORD)sampleSize) {
    whole++;
    at += 8 + sampleSize;
  }
  EXPECT_EQ(whole, firstFailure);
  EXPECT_GT(at + 8 + sampleSize, (size_t)limit);
}

TEST_F(AviFileTest, CallsOutsideWhatAnAviBeingWrittenTakesAreRefused) {
  const std::string path = PathFor("refused");
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  Clip clip{"refused", mmioFOURCC('M', 'P', '4', '2'), 1, 25, 16, 16, {}, ""};
  AVISTREAMINFOA info = InfoOf(clip);
  PAVISTREAM stream = nullptr;

  AVISTREAMINFOA noRate = info;
  noRate.dwRate = 0;
  AVISTREAMINFOA audio = info;
  audio.fccType = mmioFOURCC('a', 'u', 'd', 's');
  EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &noRate), AVIERR_BADPARAM);
  EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &audio), AVIERR_UNSUPPORTED);
  // Neither refused call may hand out a stream, nor use up the single stream the file can have, as
  // the next create must succeed.
  EXPECT_EQ(stream, nullptr);
  ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
  PAVISTREAM second = nullptr;
  EXPECT_EQ(AVIFileCreateStreamA(file, &second, &info), AVIERR_UNSUPPORTED) << "one stream per file";

  BITMAPINFOHEADER format = FormatOf(clip);
  // Twenty bytes are fewer than the 40 of a BITMAPINFOHEADER. The refusal must leave the stream
  // able to take a proper format.
  EXPECT_EQ(AVIStreamSetFormat(stream, 0, &format, 20), AVIERR_BADPARAM);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_OK);
  BYTE data[8] = {};
  EXPECT_EQ(AVIStreamWrite(stream, 0, 1, data, -1, 0, nullptr, nullptr), AVIERR_BADPARAM);
  // Null data is refused here because the size is not zero.
  EXPECT_EQ(AVIStreamWrite(stream, 0, 1, nullptr, 8, 0, nullptr, nullptr), AVIERR_BADPARAM);
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, data, 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  ASSERT_EQ(AVIStreamWrite(stream, 1, 1, data, 8, 0, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(AVIStreamWrite(stream, 1, 1, data, 8, 0, nullptr, nullptr), AVIERR_UNSUPPORTED) << "no rewriting";
  EXPECT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_UNSUPPORTED) << "format fixed by now";
  // A sample past the end leaves empty samples before it.
  ASSERT_EQ(AVIStreamWrite(stream, 4, 1, data, 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  AVIStreamRelease(stream);
  AVIFileRelease(file);

  std::map<std::string, std::string> probe = Probe(path);
  // Samples 0, 1 and 4 were written, and 2 and 3 were filled in as empty: five frames but three
  // packets, the third with pts 4.
  EXPECT_EQ(Field(probe, "streams.stream.0.nb_frames"), "5");
  EXPECT_EQ(Field(probe, "packets.packet.2.pts"), "4");
  EXPECT_EQ(Field(probe, "packets.packet.2.flags").substr(0, 1), "K");
}

}  // namespace
