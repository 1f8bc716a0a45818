/*
 * Opens the dialog with a script and gives the tests a known record, a field-by-field comparison
 * and a common fixture. The fixture resets the dialog model before PluginInit loads fresh
 * settings. RunConfigDialog then hands the script over and returns the dialog's result once it has
 * ended.
 */
#include "dialog_test_support.h"

#include <cstring>

#include "plugin/dialog/config_dialog.h"
#include "plugin/entry.h"

INT_PTR RunConfigDialog(std::function<void(HWND)> script) {
  // The script has to be in place first, because DialogBoxParamA returns only when the dialog is
  // over.
  PlatformSetDialogScript(std::move(script));
  return DialogBoxParamA(nullptr, "CONFIG_DLG", nullptr, ConfigDialogProc, 0);
}

EncoderSettings UnusualSettings() {
  EncoderSettings settings;
  std::memset(&settings, 0, sizeof(settings));
  settings.codecIndex = 4;
  settings.bitrate = 60000;
  settings.keyInterval = 1;
  settings.compress = 100;
  settings.checkEngine = 2;
  settings.yDifference = 64;
  settings.pixelCount = 4;
  settings.sceneLevel = 10;
  settings.keyInfoSource = 3;
  settings.createLog = 1;
  std::strcpy(settings.listInputPath, "/clips/keys.txt");
  std::strcpy(settings.logOutputPath, "/clips/log.txt");
  return settings;
}

void ExpectSameSettings(const EncoderSettings& expected, const EncoderSettings& actual) {
  EXPECT_EQ(expected.codecIndex, actual.codecIndex);
  EXPECT_EQ(expected.bitrate, actual.bitrate);
  EXPECT_EQ(expected.keyInterval, actual.keyInterval);
  EXPECT_EQ(expected.compress, actual.compress);
  EXPECT_EQ(expected.checkEngine, actual.checkEngine);
  EXPECT_EQ(expected.yDifference, actual.yDifference);
  EXPECT_EQ(expected.pixelCount, actual.pixelCount);
  EXPECT_EQ(expected.sceneLevel, actual.sceneLevel);
  EXPECT_EQ(expected.keyInfoSource, actual.keyInfoSource);
  EXPECT_EQ(expected.createLog, actual.createLog);
  // Paths compare as strings, so bytes behind the terminator do not count.
  EXPECT_STREQ(expected.listInputPath, actual.listInputPath);
  EXPECT_STREQ(expected.logOutputPath, actual.logOutputPath);
}

void DialogTest::SetUp() {
  PlatformResetDialogModel();
  PluginInit();
}

void DialogTest::TearDown() {
  // The problems are read before the reset, which gives the next test a clean model.
  for (const std::string& problem : PlatformDialogProblems()) ADD_FAILURE() << "dialog model: " << problem;
  PlatformResetDialogModel();
}
