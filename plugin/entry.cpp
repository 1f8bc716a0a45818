// The plug-in table and the small entry points. Each only delegates.
#include "plugin/entry.h"

#include <cstring>

#include "encode/job.h"
#include "plugin/dialog/config_dialog.h"
#include "plugin/settings.h"

namespace {

const char PluginName[] = "Tovan r8k";
const char SaveFilter[] = "AVI Movie(*.avi)\0*.avi\0AllFile (*.*)\0*.*\0";
// "Tovan r8k" followed by the two Shift-JIS characters for "output".
const char InfoText[] = "Tovan r8k\x8F\x6F\x97\xCD version 0.00";

OutputPluginTable pluginTable = {
    0, PluginName, SaveFilter, InfoText, PluginInit, nullptr, PluginOutput, PluginConfig,
    PluginConfigGet, PluginConfigSet, {0},
};

}  // namespace

unsigned char configBlock[ConfigBlockSize] = {'_', '%', 'd', 0};

extern "C" OutputPluginTable* GetOutputPluginTable(void) { return &pluginTable; }

extern "C" int32_t PluginInit(void) {
  SetDefaultSettings(&encoderSettings);
  jobContext.planHandle = nullptr;
  jobContext.logHandle = nullptr;
  jobContext.planCursor = nullptr;
  jobContext.logCursor = nullptr;
  jobContext.logEnd = nullptr;
  return 1;
}

extern "C" int32_t PluginConfig(HWND parent, HINSTANCE instance) {
  DialogBoxParamA(instance, "CONFIG_DLG", parent, ConfigDialogProc, 0);
  return 1;
}

extern "C" int32_t PluginConfigGet(void* data, int32_t size) {
  (void)size;  // the host always offers room for the whole block
  if (data != nullptr) std::memcpy(data, configBlock, ConfigBlockSize);
  return ConfigBlockSize;
}

extern "C" int32_t PluginConfigSet(void* data, int32_t size) {
  if (size != ConfigBlockSize || data == nullptr) return 0;
  std::memcpy(configBlock, data, ConfigBlockSize);
  return ConfigBlockSize;
}
