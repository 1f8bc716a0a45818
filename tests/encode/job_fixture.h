// A job against the scripted driver, with settings that make the budgets and
// the key-frame interval small enough to see in a few frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/avi_index.h"
#include "plugin/entry.h"
#include "plugin/settings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/job_runner.h"
#include "tests/support/scripted_driver.h"

const DWORD TestFourCC = mmioFOURCC('M', 'P', '4', '2');

class ScriptedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginInit();
    encoderSettings.codecIndex = 1;
    // 1 kbit/s over 2 s at 1 frame/s: interval 3 frames, delta budget 36
    // bytes, key budget 180 bytes.
    encoderSettings.bitrate = 1;
    encoderSettings.keyInterval = 2;
    encoderSettings.checkEngine = 0;
    clip.rate = 1;
    clip.scale = 1;
    clip.frameCount = 5;
    driver = &InstallScriptedDriver(TestFourCC);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path = TempPath(name + ".avi");
  }
  void TearDown() override { RemoveScriptedDriver(TestFourCC); }

  JobRun Run() { return RunJob(clip, path); }

  long FileSize() const {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
  }

  TestClip clip;
  ScriptedDriver* driver = nullptr;
  std::string path;
};
