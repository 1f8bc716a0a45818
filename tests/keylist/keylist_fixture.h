// Shared pieces of the key-frame list tests: a scratch folder, whole-file
// reads and writes, and a check that no stream was left open.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/job.h"
#include "platform/linux/test_hooks.h"
#include "platform/platform.h"
#include "plugin/settings.h"

// The lowest free descriptor: a stream left open keeps it taken.
inline int LowestFreeDescriptor() {
  int fd = dup(0);
  close(fd);
  return fd;
}

class KeyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tr8k_keylist_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetDefaultSettings(&encoderSettings);
    jobContext = JobContext{};
    PlatformFailGlobalAllocAfter(-1);
    blocksAtStart = PlatformLiveGlobalBlocks();
    freeDescriptorAtStart = LowestFreeDescriptor();
  }
  void TearDown() override {
    PlatformFailGlobalAllocAfter(-1);
    EXPECT_EQ(LowestFreeDescriptor(), freeDescriptorAtStart) << "a file was left open";
    std::filesystem::remove_all(folder);
  }

  std::string PathOf(const std::string& name) const { return folder + "/" + name; }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A moveable block holding the given words, as the job keeps its log.
  static HGLOBAL BlockOf(const std::vector<uint32_t>& words) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, words.size() * 4);
    uint32_t* slots = (uint32_t*)GlobalLock(block);
    for (size_t i = 0; i < words.size(); i++) slots[i] = words[i];
    GlobalUnlock(block);
    return block;
  }

  // The words of a block up to and including the first terminator, never
  // past the block's end.
  static std::vector<uint32_t> TerminatedWords(HGLOBAL block) {
    std::vector<uint32_t> words;
    const uint32_t* slots = (const uint32_t*)GlobalLock(block);
    size_t count = GlobalSize(block) / 4;
    for (size_t i = 0; i < count; i++) {
      words.push_back(slots[i]);
      if (slots[i] == ListTerminator) break;
    }
    GlobalUnlock(block);
    return words;
  }

  static bool IsLocked(HGLOBAL block) {
    GlobalLock(block);
    return GlobalUnlock(block) != 0;
  }

  std::string folder;
  int blocksAtStart = 0;
  int freeDescriptorAtStart = 0;
};
