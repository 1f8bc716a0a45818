/*
 * Checks what ReadAviContents finds in an AVI's headers and index. The helpers build a file from
 * the inside out: PutWord writes numbers, Chunk and List wrap data, StreamHeader and VideoFormat
 * fill the stream chunks, and SmallAvi joins them with an index whose offsets are written by hand.
 * WriteTemp puts the bytes on disk, and BytesAt fetches the data at the offsets the reader
 * reports, so a wrong offset shows up as wrong text. The last test reads stored seed files
 * instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/avi_index.h"

namespace {

// Least significant byte first, as RIFF stores its numbers: 40 becomes the bytes 40, 0, 0, 0.
void PutWord(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back((char)(value >> (8 * i)));
}

std::string Chunk(const char* id, const std::string& data) {
  std::string out(id, 4);
  PutWord(&out, (uint32_t)data.size());
  out += data;
  // RIFF chunks start at even offsets, so odd data gets a pad byte that the size field leaves out.
  // KEYKF has size 5 but takes 8 + 5 + 1 = 14 bytes, and the index offsets in SmallAvi count on
  // that.
  if (data.size() & 1) out.push_back('\0');
  return out;
}

// The type is part of the list's data, so the size field counts its four bytes too.
std::string List(const char* type, const std::string& data) { return Chunk("LIST", std::string(type, 4) + data); }

std::string StreamHeader(const char* type, const char* handler, uint32_t scale, uint32_t rate) {
  // The explicit length keeps a handler made of zero bytes, which would otherwise end the string
  // at once.
  std::string data = std::string(type, 4) + std::string(handler, 4);
  data += std::string(12, '\0');  // flags, priority, language, initial frames
  PutWord(&data, scale);
  PutWord(&data, rate);
  data += std::string(56 - data.size(), '\0');
  return data;
}

std::string VideoFormat(int32_t width, int32_t height, const char* compression) {
  std::string data;
  PutWord(&data, 40);
  PutWord(&data, (uint32_t)width);
  PutWord(&data, (uint32_t)height);
  // The shift binds before the or: 1 plane in the low 16 bits, 24 bits per pixel in the high 16.
  PutWord(&data, 1 | 24 << 16);
  data += std::string(compression, 4);
  data += std::string(40 - data.size(), '\0');
  return data;
}

// An audio stream first, so the video samples are "01dc", with three
// samples in the movie list (one of them audio) and an idx1 for them.
std::string SmallAvi(bool absoluteOffsets) {
  const std::string header = List("hdrl", Chunk("avih", std::string(56, '\0')) +
                                              List("strl", Chunk("strh", StreamHeader("auds", "\0\0\0\0", 1, 8000)) +
                                                               Chunk("strf", std::string(16, '\0'))) +
                                              List("strl", Chunk("strh", StreamHeader("vids", "MP42", 1001, 30000)) +
                                                               Chunk("strf", VideoFormat(33, 17, "MP42"))));
  const std::string movieData = Chunk("00wb", "aaaa") + Chunk("01dc", "KEYKF") + Chunk("01dc", "dlt");
  // 12 bytes of RIFF header come before the header list, and the movie list's id and size after
  // it. The header list takes 300 bytes here, so the tag stands at 320.
  const size_t moviTag = 12 + header.size() + 8;  // where "movi" stands in the file
  const uint32_t base = absoluteOffsets ? (uint32_t)moviTag : 0;
  std::string index;
  const struct {
    const char* id;
    // Offsets run from the movi tag to a chunk's id. The first chunk follows the tag at 4 and
    // takes 12 bytes, so the second is at 16; its 14 bytes put the third at 30. A changed sample
    // text needs new numbers here.
    uint32_t flags, offset, size;
  } entries[] = {{"00wb", 0x10, 4, 4}, {"01dc", 0x10, 16, 5}, {"01dc", 0, 30, 3}};
  for (const auto& entry : entries) {
    index += std::string(entry.id, 4);
    PutWord(&index, entry.flags);
    PutWord(&index, base + entry.offset);
    PutWord(&index, entry.size);
  }
  const std::string body = "AVI " + header + List("movi", movieData) + Chunk("idx1", index);
  std::string file = "RIFF";
  // The RIFF size counts the "AVI " tag and all after it, but not the eight bytes of id and size.
  PutWord(&file, (uint32_t)body.size());
  return file + body;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  // The process id keeps test processes that run at the same time from writing each other's files.
  const std::string path = ::testing::TempDir() + "tr8k_host_" + std::to_string(getpid()) + "_" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

std::string BytesAt(const std::string& path, int64_t offset, size_t size) {
  std::string bytes(size, '\0');
  FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, (long)offset, SEEK_SET);
  // A read past the end gives a shorter string, so the comparison fails instead of matching zero
  // filler.
  bytes.resize(std::fread(&bytes[0], 1, size, file));
  std::fclose(file);
  return bytes;
}

// The index gives the key sample's chunk as 16 in one file and 336 in the other, yet both must
// lead to the same data at byte 344, past the chunk's id and size.
TEST(AviIndex, ClassicIndexWithEitherOffsetBase) {
  for (bool absolute : {false, true}) {
    const std::string path = WriteTemp(absolute ? "absolute.avi" : "relative.avi", SmallAvi(absolute));
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(path, &contents, &error)) << error;
    EXPECT_EQ("MP42", FourCCText(contents.handler));
    EXPECT_EQ("MP42", FourCCText(contents.compression));
    EXPECT_EQ(33, contents.width);
    EXPECT_EQ(17, contents.height);
    EXPECT_EQ(30000u, contents.rate);
    EXPECT_EQ(1001u, contents.scale);
    EXPECT_EQ(40u, contents.format.size());
    ASSERT_EQ(2u, contents.samples.size()) << "the audio sample is not a video sample";
    EXPECT_TRUE(contents.samples[0].key);
    EXPECT_FALSE(contents.samples[1].key);
    EXPECT_EQ(1u, CountKeyFrames(contents));
    EXPECT_EQ("KEYKF", BytesAt(path, contents.samples[0].offset, contents.samples[0].size)) << absolute;
    EXPECT_EQ("dlt", BytesAt(path, contents.samples[1].offset, contents.samples[1].size)) << absolute;
  }
}

TEST(AviIndex, RefusesWhatIsNoAvi) {
  // The first 100 bytes end right after the type of the audio stream's list: 12 of RIFF header, 12
  // of hdrl list, 64 of avih chunk and 12 of the stream list.
  const std::string whole = SmallAvi(false);
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty.avi", ""},
      {"wave.avi", "RIFF\x04\0\0\0WAVE"},
      {"text.avi", "just some text, long enough to be read"},
      {"cut.avi", whole.substr(0, 100)},  // ends inside the stream list: no video stream seen
  };
  for (const Row& row : rows) {
    AviContents contents;
    std::string error;
    EXPECT_FALSE(ReadAviContents(WriteTemp(row.name, row.bytes), &contents, &error)) << row.name;
    EXPECT_FALSE(error.empty()) << row.name;
  }
}

// The AVI fuzzer's seeds: a classic and a large-file index, and files whose
// sizes and counts claim more than they hold. Those counts are believed only
// as far as the file backs them; a size or an index entry that points
// outside the file refuses the file.
TEST(AviIndex, SizesAndCountsAreHeldToTheFilesLength) {
  const struct {
    const char* seed;
    bool read;
    size_t samples, keys;
    const char* error;
  } rows[] = {
      {"classic.avi", true, 3, 1, ""},
      {"opendml.avi", true, 3, 1, ""},
      {"native-job.avi", true, 3, 1, ""},
      {"classic-idx1-count-huge.avi", true, 0, 0, ""},  // an index cut off with the file
      {"opendml-super-count-huge.avi", true, 3, 1, ""},
      {"opendml-std-count-huge.avi", true, 3, 1, ""},
      {"classic-sample-size-huge.avi", false, 0, 0, "sample 0 beyond the end of the file"},
      {"opendml-std-size-huge.avi", false, 0, 0, "ends inside a chunk"},
      {"opendml-same-chunk-20-times.avi", false, 0, 0, "overlapping index chunks"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seed);
    const std::string path = std::string(TR8K_AVI_SEEDS) + "/" + row.seed;
    AviContents contents;
    std::string error;
    ASSERT_EQ(row.read, ReadAviContents(path, &contents, &error)) << error;
    EXPECT_NE(std::string::npos, error.find(row.error)) << error;
    // The refused rows expect 0 as well, so a failed read must leave no samples behind.
    EXPECT_EQ(row.samples, contents.samples.size());
    EXPECT_EQ(row.keys, CountKeyFrames(contents));
    // The job's own file also has three samples, but they hold encoded frames and not these texts.
    if (row.samples == 3 && std::string(row.seed) != "native-job.avi") {
      EXPECT_EQ("KEYFRAME", BytesAt(path, contents.samples[0].offset, contents.samples[0].size));
      EXPECT_EQ("delta22", BytesAt(path, contents.samples[2].offset, contents.samples[2].size));
    }
  }
}

}  // namespace
