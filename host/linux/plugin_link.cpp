// The Linux host links the plug-in: the table comes straight from
// GetOutputPluginTable and the settings are the module's own record.
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "codecs/lavc/lavc_driver.h"
#include "codecs/refcodec/ref_install.h"
#include "host/plugin_host.h"
#include "plugin/entry.h"
#include "plugin/settings.h"

namespace {

void CopyPath(char* field, const std::string& path) {
  std::memset(field, 0, 260);
  std::strncpy(field, path.c_str(), 259);
}

}  // namespace

void PrepareCodecs(const HostOptions& options) {
  // The codec library's own warnings (clipped coefficients at the finest
  // quantisers) would bury the progress line; its errors still show.
  av_log_set_level(AV_LOG_ERROR);
  if (options.driver == DriverKind::Reference)
    InstallReferenceCodec();
  else
    InstallLavcCodec();
}

bool OpenPluginHost(const HostOptions& options, PluginHost* host, std::string*) {
  *host = PluginHost();
  AVIFileInit();
  PrepareCodecs(options);
  host->table = GetOutputPluginTable();
  host->table->initEntry();
  return true;
}

bool ApplyHostSettings(PluginHost*, const HostOptions& o, std::string*) {
  EncoderSettings& s = encoderSettings;
  if (o.codecIndex.set) s.codecIndex = (uint8_t)o.codecIndex.value;
  if (o.bitrate.set) s.bitrate = o.bitrate.value;
  if (o.keyInterval.set) s.keyInterval = o.keyInterval.value;
  if (o.compress.set) s.compress = (uint8_t)o.compress.value;
  if (o.checkEngine.set) s.checkEngine = (uint8_t)o.checkEngine.value;
  if (o.yDifference.set) s.yDifference = (uint8_t)o.yDifference.value;
  if (o.pixelCount.set) s.pixelCount = (uint8_t)o.pixelCount.value;
  if (o.sceneLevel.set) s.sceneLevel = (uint8_t)o.sceneLevel.value;
  if (o.keyInfoSource.set) s.keyInfoSource = (uint8_t)o.keyInfoSource.value;
  if (!o.listPath.empty()) CopyPath(s.listInputPath, o.listPath);
  if (!o.logPath.empty()) {
    CopyPath(s.logOutputPath, o.logPath);
    s.createLog = 1;
  }
  return true;
}

void ClosePluginHost(PluginHost* host) {
  host->table = nullptr;
  AVIFileExit();
}

std::string PluginHostNotes(const HostOptions&) { return std::string(); }
