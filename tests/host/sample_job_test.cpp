// The full built-in sample through the reference codec: quick natively,
// long under the sanitizers, so this program is labelled slow.
#include <gtest/gtest.h>

#include <vector>

#include "host/avi_index.h"
#include "host/marks.h"
#include "tests/host/program_runner.h"
#include "tests/support/avi_reader.h"

namespace {

using namespace host_program;

// The built-in sample through the reference codec: an AVI that an
// independent reader reads, whose key flags the log and the summary agree on.
TEST(HostProgram, SampleJobWritesAnAviFfprobeReads) {
  const std::string avi = Temp("sample.avi"), log = Temp("sample-log.txt");
  const Ran ran = RunProgram("--sample --driver ref --log " + log + " -o " + avi);
  ASSERT_EQ(0, ran.code) << ran.err;
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(avi, &probed));
  EXPECT_EQ("MP42", probed.codecTag);
  EXPECT_EQ(640, probed.width);
  EXPECT_EQ(480, probed.height);
  EXPECT_EQ("30/1", probed.frameRate);
  ASSERT_EQ(150u, probed.packets.size());

  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
  ASSERT_EQ(150u, contents.samples.size());
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < 150; ++i) {
    EXPECT_EQ(probed.packets[i].key, contents.samples[i].key) << i;
    EXPECT_EQ((uint32_t)probed.packets[i].size, contents.samples[i].size) << i;
    if (contents.samples[i].key) keys.push_back((uint32_t)i);
  }
  EXPECT_EQ(keys, LogEntries(log));
  EXPECT_TRUE(contents.samples[0].key);
  EXPECT_NE(std::string::npos, ran.out.find("wrote 150 of 150 frames, " + std::to_string(keys.size()) + " key frames"))
      << ran.out;
}

}  // namespace
