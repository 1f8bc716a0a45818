// The entry points the host reaches through the plug-in table.
#pragma once

#include "plugin/host_records.h"

extern "C" {
OutputPluginTable* GetOutputPluginTable(void);
int32_t PluginInit(void);
int32_t PluginOutput(OutputRequest* request);
int32_t PluginConfig(HWND parent, HINSTANCE instance);
int32_t PluginConfigGet(void* data, int32_t size);
int32_t PluginConfigSet(void* data, int32_t size);
}
