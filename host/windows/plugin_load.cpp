// The Windows host does what the editor does: AVIFile initialised by the
// process, the module loaded from the program's own folder, and settings
// changed only the way a person changes them, through the plug-in's dialog.
#include <cstring>

#include "host/plugin_host.h"
#include "host/windows/dialog_settings.h"

namespace {

typedef OutputPluginTable* (*TableGetter)(void);

std::string ModulePathBesideProgram() {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length < sizeof path ? length : 0);
  const size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return folder + "tr8k_au.auo";
}

void SetNumber(DialogNumber* field, const OptionalNumber& option) {
  field->set = option.set;
  field->value = option.value;
}

void SetPath(DialogPath* field, const std::string& path) {
  field->set = !path.empty();
  std::memset(field->path, 0, sizeof field->path);
  std::strncpy(field->path, path.c_str(), sizeof field->path - 1);
}

}  // namespace

void PrepareCodecs(const HostOptions&) {}

bool OpenPluginHost(const HostOptions&, PluginHost* host, std::string* error) {
  *host = PluginHost();
  AVIFileInit();
  // The dialog's up-down controls are the host process's to register.
  InitCommonControls();
  const std::string path = ModulePathBesideProgram();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    AVIFileExit();
    return false;
  }
  TableGetter getTable = (TableGetter)(void*)GetProcAddress(module, "GetOutputPluginTable");
  OutputPluginTable* table = getTable != nullptr ? getTable() : nullptr;
  if (table == nullptr || table->initEntry == nullptr || table->outputEntry == nullptr) {
    *error = path + " is not an output plug-in (no GetOutputPluginTable)";
    FreeLibrary(module);
    AVIFileExit();
    return false;
  }
  host->module = module;
  host->table = table;
  table->initEntry();
  return true;
}

bool ApplyHostSettings(PluginHost* host, const HostOptions& o, std::string* error) {
  if (!HasSettingOptions(o)) return true;
  DialogSettingValues values;
  std::memset(&values, 0, sizeof values);
  SetNumber(&values.codecIndex, o.codecIndex);
  SetNumber(&values.bitrate, o.bitrate);
  SetNumber(&values.keyInterval, o.keyInterval);
  SetNumber(&values.compress, o.compress);
  SetNumber(&values.checkEngine, o.checkEngine);
  SetNumber(&values.yDifference, o.yDifference);
  SetNumber(&values.pixelCount, o.pixelCount);
  SetNumber(&values.sceneLevel, o.sceneLevel);
  SetNumber(&values.keyInfoSource, o.keyInfoSource);
  values.createLog.set = !o.logPath.empty();
  values.createLog.value = 1;
  SetPath(&values.listPath, o.listPath);
  SetPath(&values.logPath, o.logPath);
  if (ApplySettingsThroughDialog(host->table, (HINSTANCE)host->module, &values) != 1) {
    // Setting options are typed into the plug-in's own dialog, which needs a
    // desktop to open on (under Wine without a display: xvfb-run).
    *error = "the plug-in's configuration dialog did not take the settings (it needs a desktop; a list file "
             "must exist)";
    return false;
  }
  return true;
}

void ClosePluginHost(PluginHost* host) {
  if (host->module != nullptr) FreeLibrary((HMODULE)host->module);
  host->module = nullptr;
  host->table = nullptr;
  AVIFileExit();
}

std::string PluginHostNotes(const HostOptions& options) {
  if (options.driver != DriverKind::Lavc) return "--driver is ignored here: the system's installed codecs serve";
  return std::string();
}
