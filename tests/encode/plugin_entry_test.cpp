/*
 * Checks what the plugin hands its host: the function table with its texts, the default settings,
 * the codec list and a 256-byte configuration block. The settings and the block are module state
 * that outlives a single test. The block tests therefore depend on order: both expect the initial
 * block, and the last one ends by replacing it, so nothing may store a block before they run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/entry.h"
#include "plugin/settings.h"

namespace {

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

TEST(PluginTable, SameTableWithTheHostTexts) {
  OutputPluginTable* table = GetOutputPluginTable();
  ASSERT_EQ(table, GetOutputPluginTable());
  EXPECT_EQ(0, table->flags);
  EXPECT_STREQ("Tovan r8k", table->pluginName);
  // The filter holds several strings separated by zero bytes, so a plain string comparison would
  // stop after the first 16 characters. The 42 bytes take in both zeros that close the list.
  EXPECT_EQ(Bytes("AVI Movie(*.avi)\0*.avi\0AllFile (*.*)\0*.*\0\0", 42), Bytes(table->saveFilter, 42));
  // 26 characters and the terminating zero make 27 bytes.
  EXPECT_EQ(Bytes("Tovan r8k\x8F\x6F\x97\xCD version 0.00", 27), Bytes(table->infoText, 27));
  EXPECT_EQ(&PluginInit, table->initEntry);
  EXPECT_EQ(nullptr, table->exitEntry);
  EXPECT_EQ(&PluginOutput, table->outputEntry);
  EXPECT_EQ(&PluginConfig, table->configEntry);
  EXPECT_EQ(&PluginConfigGet, table->configGetEntry);
  EXPECT_EQ(&PluginConfigSet, table->configSetEntry);
  for (int32_t word : table->reserved) EXPECT_EQ(0, word);
}

TEST(PluginInit, SetsEveryDefault) {
  // Filling the settings with a non-zero pattern first exposes a field that PluginInit fails to
  // set.
  std::memset(&encoderSettings, 0xCC, sizeof(encoderSettings));
  ASSERT_EQ(1, PluginInit());
  EXPECT_EQ(1, encoderSettings.codecIndex);
  EXPECT_EQ(3000, encoderSettings.bitrate);
  EXPECT_EQ(9, encoderSettings.keyInterval);
  EXPECT_EQ(75, encoderSettings.compress);
  EXPECT_EQ(1, encoderSettings.checkEngine);
  EXPECT_EQ(9, encoderSettings.yDifference);
  EXPECT_EQ(28, encoderSettings.pixelCount);
  EXPECT_EQ(0, encoderSettings.sceneLevel);
  EXPECT_EQ(0, encoderSettings.keyInfoSource);
  EXPECT_EQ(0, encoderSettings.createLog);
  EXPECT_STREQ("", encoderSettings.listInputPath);
  EXPECT_STREQ("", encoderSettings.logOutputPath);
}

TEST(CodecTable, FourCCsAndLabels) {
  // The values hold the four characters with the first in the lowest byte: 0x3447504D is 4D 50 47
  // 34 in memory, which reads MPG4. The loop runs to CodecCount, so this list needs an entry for
  // each codec in table order.
  const struct {
    DWORD value;
    const char* label;
  } expected[] = {{0x3447504D, "MPG4 (MPEG4 V1)"},
                  {0x3234504D, "MP42 (MPEG4 V2)"},
                  {0x3334504D, "MP43 (MPEG4 V3)"},
                  {0x33564944, "DIV3 (Low Motion)"},
                  {0x34564944, "DIV4 (Fast Motion)"}};
  for (int i = 0; i < CodecCount; ++i) {
    EXPECT_EQ(expected[i].value, CodecTable[i].fourCC) << i;
    EXPECT_STREQ(expected[i].label, CodecTable[i].label) << i;
  }
}

std::string FreshBlock() {
  std::string block(256, '\0');
  block[0] = 0x5F, block[1] = 0x25, block[2] = 0x64;
  return block;
}

TEST(ConfigBlock, FreshModuleHandsOutTheInitialBlock) {
  std::string out(256, 'x');
  EXPECT_EQ(256, PluginConfigGet(&out[0], 256));
  EXPECT_EQ(FreshBlock(), out);
  std::string zeroSize(256, 'x');
  // A size of 0 still yields the whole block, so the caller's buffer must hold 256 bytes whatever
  // size it passes.
  EXPECT_EQ(256, PluginConfigGet(&zeroSize[0], 0));
  EXPECT_EQ(FreshBlock(), zeroSize);
  EXPECT_EQ(256, PluginConfigGet(nullptr, 256));
}

TEST(ConfigBlock, OnlyExactlyTheBlockSizeIsTaken) {
  PluginInit();
  const EncoderSettings before = encoderSettings;
  // Longer than the block, so that the refused size 257 is still backed by real memory.
  std::string replacement(300, '\0');
  for (size_t i = 0; i < replacement.size(); ++i) replacement[i] = (char)(i * 7);
  for (int32_t size : {255, 257, 0, -256}) EXPECT_EQ(0, PluginConfigSet(&replacement[0], size)) << size;
  std::string out(256, 'x');
  PluginConfigGet(&out[0], 256);
  EXPECT_EQ(FreshBlock(), out);

  EXPECT_EQ(0, PluginConfigSet(nullptr, 256));
  EXPECT_EQ(256, PluginConfigSet(&replacement[0], 256));
  PluginConfigGet(&out[0], 256);
  EXPECT_EQ(replacement.substr(0, 256), out);
  // Storing a block leaves the live encoder settings as they were.
  EXPECT_EQ(0, std::memcmp(&before, &encoderSettings, sizeof(before)));
}

}  // namespace
