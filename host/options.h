// The command line of the host: what to encode, where to, and the settings
// to hand the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "host/segment_options.h"

// A setting given on the command line; unset ones keep the module's value.
struct OptionalNumber {
  bool set = false;
  int32_t value = 0;
};

enum class MarksKind { None, File, Source };
enum class DriverKind { Lavc, Reference };

struct HostOptions {
  // What to do.
  bool showHelp = false;
  bool showVersion = false;
  bool report = false;  // "tr8k report OUT.avi ..."
  bool segments = false;  // "tr8k segments IN -n K ..."
  bool join = false;      // "tr8k join PART... -o OUT.avi"

  // The clip.
  std::string input;
  bool sample = false;                  // --sample or "sample:"
  bool deinterlace = false;             // --deinterlace
  // --input-matrix (0 BT.601, 1 BT.709, 2 BT.2020) and --input-range (0
  // limited, 1 full): what a Y'CbCr input's samples mean, over what it says; -1 unset.
  int inputMatrix = -1, inputRange = -1;
  int32_t rawWidth = 0, rawHeight = 0;  // --size: the input is raw bgr24 frames
  OptionalNumber rateNumerator, rateDenominator;  // --rate N/D
  OptionalNumber frameLimit;                      // --frames
  std::string output;
  bool overwrite = false;       // -y
  bool neverOverwrite = false;  // -n

  // Host-side key-frame marks.
  MarksKind marks = MarksKind::None;
  std::string marksPath;

  DriverKind driver = DriverKind::Lavc;
  bool noAudio = false;  // --no-audio

  // Settings for the plug-in, as the dialog would store them.
  OptionalNumber codecIndex, bitrate, keyInterval, compress, checkEngine, yDifference, pixelCount, sceneLevel,
      keyInfoSource;
  bool keyInfoGiven = false;  // --key-info named explicitly
  std::string listPath;
  std::string logPath;

  // What to write beside the AVI (the job), or from it (report).
  std::string statsPath;  // --stats FILE: the job's figures as JSON
  std::string svgPath;    // --svg FILE: the picture; none unless asked
  OptionalNumber targetBitrate;  // --target-bitrate: search --bitrate for this rate
  SegmentOptions segmenting;

  // report
  std::string reportSource;
};

enum ParseResult { ParseOk = 0, ParseUsageError = 2 };

// Parses argv[1..argc-1]. On a usage error, *error says what was wrong.
ParseResult ParseHostOptions(int argc, const char* const* argv, HostOptions* options, std::string* error);

// True when the options ask the plug-in to change any of its settings.
bool HasSettingOptions(const HostOptions& options);

struct HostFeatures;

// --help text for a host with the given features, and the --version line;
// programName as typed.
std::string HostUsageText(const std::string& programName, const HostFeatures& features);
std::string HostVersionText();

// Codec name (case-insensitive) to its row of the codec table, or -1.
int CodecIndexFromName(const std::string& name);
const char* CodecNameFromIndex(int index);

// Exit codes scripts can rely on.
// A stop from outside exits with 128 + the signal's number: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP.
enum HostExit { ExitOk = 0, ExitJobFailed = 1, ExitUsage = 2, ExitInput = 3, ExitInterrupted = 130 };
