// Running the configuration dialog under the Linux dialog model.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/linux/dialog_model.h"
#include "plugin/settings.h"

// Opens CONFIG_DLG as PluginConfig does, with the script acting on it, and
// returns what the dialog ended with.
INT_PTR RunConfigDialog(std::function<void(HWND)> script);

// A settings record with a value in every field, none of them the default.
EncoderSettings UnusualSettings();

void ExpectSameSettings(const EncoderSettings& expected, const EncoderSettings& actual);

// Fresh module settings and a clean model for every test; a test fails when
// the dialog model saw a call no dialog manager would take.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
