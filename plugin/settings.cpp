/*
 * Holds the settings object shared across the plug-in, the codec rows its codecIndex selects, and
 * the defaults PluginInit loads into it.
 */
#include "plugin/settings.h"

#include <cstring>

EncoderSettings encoderSettings;

// Row order matters: the default codecIndex of 1 picks MP42.
const CodecEntry CodecTable[CodecCount] = {
    {mmioFOURCC('M', 'P', 'G', '4'), "MPG4 (MPEG4 V1)"},
    {mmioFOURCC('M', 'P', '4', '2'), "MP42 (MPEG4 V2)"},
    {mmioFOURCC('M', 'P', '4', '3'), "MP43 (MPEG4 V3)"},
    {mmioFOURCC('D', 'I', 'V', '3'), "DIV3 (Low Motion)"},
    {mmioFOURCC('D', 'I', 'V', '4'), "DIV4 (Fast Motion)"},
};

void SetDefaultSettings(EncoderSettings* settings) {
  // Has to run first, as it would wipe any default assigned before it.
  std::memset(settings, 0, sizeof(*settings));
  settings->codecIndex = 1;
  settings->bitrate = 3000;
  settings->keyInterval = 9;
  settings->compress = 75;
  settings->checkEngine = 1;
  settings->yDifference = 9;
  settings->pixelCount = 28;
  settings->sceneLevel = 0;
  settings->keyInfoSource = 0;
  settings->createLog = 0;
}
