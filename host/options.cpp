/*
 * Turns the command line into a HostOptions record and builds the help and version texts.
 * ParseHostOptions takes each argument as a positional input, a flag, a row of the number or name
 * tables, a segment option or one of the special cases, and afterwards checks the combinations
 * that no single option can judge. The table rows point at HostOptions members, so
 * HasSettingOptions can walk the same rows the parser fills. The first error ends parsing with a
 * message in *error.
 */
#include "host/options.h"

#include "host/host_system.h"
#include "host/segments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cctype>

namespace {

// A name's position is the number stored for it, MP42 being 1, so reordering changes what a
// setting means. The count 5 is repeated in NameOptions and in both codec name functions and must
// follow the length.
const char* const CodecNames[] = {"MPG4", "MP42", "MP43", "DIV3", "DIV4"};
const char* const EngineNames[] = {"none", "plain", "mmx"};
// Positions 0 to 3 are compared as plain numbers further down: 1 is host, 2 is file and 3 is both.
const char* const KeyInfoNames[] = {"none", "host", "file", "both"};
const size_t MaxPathChars = 259;  // the module keeps 260-byte paths

// Takes a decimal number only when it fills the text to its end and lies within low..high, both
// included; otherwise *value is left alone. The bounds given must fit 32 bits, as the result is
// narrowed to them.
bool ParseInteger(const std::string& text, long long low, long long high, int32_t* value) {
  // strtoll reads empty text as 0 and stops at its end, so without this test an empty value would
  // pass wherever 0 is allowed.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success; an old error left in it would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // For "12x" end stops at the x, so the text is refused rather than read as 12.
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  *value = (int32_t)number;
  return true;
}

bool SameLetters(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  // tolower is undefined for negative values, which plain char can hold for bytes above 127; hence
  // the casts to unsigned char.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// Gives the position of the name, whatever its letter case, or -1 when the list lacks it.
int IndexOfName(const std::string& name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (SameLetters(name, names[i])) return i;
  return -1;
}

// "640x480" into two positive numbers.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  // "640x480" splits at position 3 into "640" and "480". "640x" fails on its empty second half,
  // and "640x480x2" fails because "480x2" is not a whole number.
  return ParseInteger(text.substr(0, x), 1, 32767, width) && ParseInteger(text.substr(x + 1), 1, 32767, height);
}

// "30000/1001", or "25" for 25/1.
bool ParseRate(const std::string& text, int32_t* numerator, int32_t* denominator) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) {
    *denominator = 1;
    return ParseInteger(text, 1, 0x7FFFFFFF, numerator);
  }
  // The fraction is stored as typed, not reduced: "50/2" gives 50 and 2. A zero on either side is
  // below the lower bound, so the denominator can be divided by.
  return ParseInteger(text.substr(0, slash), 1, 0x7FFFFFFF, numerator) &&
         ParseInteger(text.substr(slash + 1), 1, 0x7FFFFFFF, denominator);
}

// One row for each option that takes a number. The member pointer names the field without needing
// an object, so a single loop serves them all.
struct NumberOption {
  const char* name;
  OptionalNumber HostOptions::*field;
  // Both bounds are allowed values. For the data rate the upper one gives 16777215 x 128 =
  // 2147483520, just under the 31-bit limit of 2147483647.
  long long low, high;
};

// Ranges are what the module can carry out: a data rate of bitrate x 128
// bytes must fit 31 bits, byte settings fit a byte, the scene level is 0..10.
const NumberOption NumberOptions[] = {
    {"--bitrate", &HostOptions::bitrate, 1, 16777215},
    {"--key-interval", &HostOptions::keyInterval, 0, 1000000},
    {"--compress", &HostOptions::compress, 0, 255},
    {"--y-difference", &HostOptions::yDifference, 0, 255},
    {"--pixel-count", &HostOptions::pixelCount, 0, 255},
    {"--scene-level", &HostOptions::sceneLevel, 0, 10},
    {"--frames", &HostOptions::frameLimit, 0, 0x7FFFFFFF},
    {"--target-bitrate", &HostOptions::targetBitrate, 1, 16777215},
};

struct NameOption {
  const char* name;
  OptionalNumber HostOptions::*field;
  const char* const* names;
  // The names are reached through a bare pointer that carries no length, so this must equal the
  // number of entries in the list.
  int count;
};

// The stored value is the position in the row's list: "--engine mmx" stores 2.
const NameOption NameOptions[] = {
    {"--codec", &HostOptions::codecIndex, CodecNames, 5},
    {"--engine", &HostOptions::checkEngine, EngineNames, 3},
    {"--key-info", &HostOptions::keyInfoSource, KeyInfoNames, 4},
};

std::string Joined(const char* const* names, int count) {
  std::string text;
  // The bar goes before each name but the first, giving "none|plain|mmx" for the engines.
  for (int i = 0; i < count; ++i) text += (i ? "|" : "") + std::string(names[i]);
  return text;
}

// Without --key-info, the inputs given say where the plan comes from.
void ChooseKeyInfo(HostOptions* options) {
  // A source typed by the user wins over whatever the inputs suggest, and keyInfoGiven records
  // that it was typed and not derived here.
  if (options->keyInfoSource.set) {
    options->keyInfoGiven = true;
    return;
  }
  const bool host = options->marks != MarksKind::None, file = !options->listPath.empty();
  if (!host && !file) return;
  options->keyInfoSource.set = true;
  // Marks with a list give 3 (both), marks alone 1 (host) and a list alone 2 (file).
  options->keyInfoSource.value = host && file ? 3 : host ? 1 : 2;
}

}  // namespace

int CodecIndexFromName(const std::string& name) { return IndexOfName(name, CodecNames, 5); }

// Any index outside 0..4 gives "?", so the result can be printed without a check.
const char* CodecNameFromIndex(int index) { return index >= 0 && index < 5 ? CodecNames[index] : "?"; }

// Tells whether any encoder setting was given. --frames and --target-bitrate are passed over
// although they share the number table. After a full parse --marks alone also counts, because
// ChooseKeyInfo has then set the key info source.
bool HasSettingOptions(const HostOptions& o) {
  for (const NameOption& option : NameOptions)
    if ((o.*option.field).set) return true;
  for (const NumberOption& option : NumberOptions)
    if (option.field != &HostOptions::frameLimit && option.field != &HostOptions::targetBitrate &&
        (o.*option.field).set)
      return true;
  // Paths have no set flag; takePath refuses empty ones, so a path with text in it is one that was
  // given.
  return !o.listPath.empty() || !o.logPath.empty();
}

// Resets *options first, so nothing from an earlier parse remains. On an error the fields read up
// to then stay filled, and the caller should use only *error.
ParseResult ParseHostOptions(int argc, const char* const* argv, HostOptions* options, std::string* error) {
  *options = HostOptions();
  int first = 1;
  // The subcommand words count only as the very first argument. Anywhere later "report" is an
  // ordinary input name, so a file of that name can be given as ./report.
  if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
    options->report = true;
    first = 2;
  } else if (argc > 1 && (std::strcmp(argv[1], "segments") == 0 || std::strcmp(argv[1], "join") == 0)) {
    (argv[1][0] == 's' ? options->segments : options->join) = true;
    first = 2;
  }
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    std::string name = arg;
    // --name=value is the same as --name value.
    if (!optionsEnded && arg.compare(0, 2, "--") == 0 && arg.find('=') != std::string::npos) {
      // The split is at the first equals sign, so "--log=a=b" has the value "a=b".
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      hasValue = true;
    }
    // Gives the attached value, or else moves i on to the next argument so that the main loop does
    // not see it again. That argument is taken even when it starts with a dash. An attached value
    // may be empty, as in "--output=", so callers that need text must test for it.
    auto takeValue = [&](std::string* out) {
      if (hasValue) {
        *out = value;
        return true;
      }
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    auto takePath = [&](std::string* out) {
      if (!takeValue(out)) return false;
      // The settings hold paths in 260-byte fields with a closing zero. A longer path would be cut
      // when copied there and name a different file, so it is refused here.
      if (out->empty() || out->size() > MaxPathChars) {
        *error = name + " needs a path of 1 to 259 characters";
        return false;
      }
      return true;
    };

    // A lone dash is an input name, not an option. An empty argument also comes here, since the
    // first character of an empty string reads as zero.
    if (optionsEnded || arg == "-" || arg[0] != '-') {
      // join collects any number of parts and keeps them in the order typed; the other modes allow
      // one input.
      if (options->join) {
        options->segmenting.parts.push_back(arg);
        continue;
      }
      std::string* slot = &options->input;
      if (!options->input.empty()) {
        *error = "more than one input: '" + options->input + "' and '" + arg + "'";
        return ParseUsageError;
      }
      *slot = arg;
      continue;
    }
    // This comes after the positional test, so a second "--" is itself taken as an input name.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The loop goes on after this, so a bad option later on the line is still reported instead of
    // the help.
    if (name == "--help" || name == "-h") {
      options->showHelp = true;
      continue;
    }
    if (name == "--version") {
      options->showVersion = true;
      continue;
    }
    if (name == "--sample") {
      options->sample = true;
      continue;
    }
    if (name == "--deinterlace") {
      options->deinterlace = true;
      continue;
    }
    // "segments" writes no file; there -n is the number of segments.
    if (name == "-y" || (name == "-n" && !options->segments)) {
      (name == "-y" ? options->overwrite : options->neverOverwrite) = true;
      continue;
    }
    if (name == "--no-audio") {
      options->noAudio = true;
      continue;
    }

    bool matched = false;
    // A continue in this loop only moves to the next row, which is why matched has to carry the
    // result out to the argument loop.
    for (const NumberOption& option : NumberOptions) {
      if (name != option.name) continue;
      matched = true;
      std::string text;
      if (!takeValue(&text)) return ParseUsageError;
      OptionalNumber& slot = options->*option.field;
      if (!ParseInteger(text, option.low, option.high, &slot.value)) {
        *error = name + " takes a whole number from " + std::to_string(option.low) + " to " +
                 std::to_string(option.high) + ", not '" + text + "'";
        return ParseUsageError;
      }
      // Set only once the number has passed its range, so a set flag vouches for the value. When
      // an option is repeated, the last one counts.
      slot.set = true;
    }
    for (const NameOption& option : NameOptions) {
      if (name != option.name) continue;
      matched = true;
      std::string text;
      if (!takeValue(&text)) return ParseUsageError;
      OptionalNumber& slot = options->*option.field;
      slot.value = IndexOfName(text, option.names, option.count);
      // The -1 for an unknown name has already been written to the slot, but set stays as it was
      // and parsing ends here.
      if (slot.value < 0) {
        *error = name + " takes one of " + Joined(option.names, option.count) + ", not '" + text + "'";
        return ParseUsageError;
      }
      slot.set = true;
    }
    if (matched) continue;
    // Segment options fetch their values through the same takeValue, so both spellings work for
    // them too. They are asked before the names below; whatever they neither take nor refuse falls
    // through to that chain. In segments mode -n arrives here, as the flag test above leaves it
    // alone.
    const SegmentOptionParse segmentOption = ParseSegmentOption(name, takeValue, &options->segmenting, error);
    if (segmentOption == SegmentOptionParse::Error) return ParseUsageError;
    if (segmentOption == SegmentOptionParse::Taken) continue;

    std::string text;
    if (name == "-o" || name == "--output") {
      // The save path reaches the plug-in by pointer: no 260-byte field limits it.
      if (!takeValue(&options->output)) return ParseUsageError;
      // takeValue lets an empty attached value through, so "--output=" has to be caught here.
      if (options->output.empty()) {
        *error = name + " needs a path";
        return ParseUsageError;
      }
      // The AVI is finished by going back to its headers: a pipe cannot hold it.
      if (options->output == "-") {
        *error = name + " - would write to standard output, which cannot take an AVI; name a file";
        return ParseUsageError;
      }
    } else if (name == "--list") {
      if (!takePath(&options->listPath)) return ParseUsageError;
    } else if (name == "--log") {
      if (!takePath(&options->logPath)) return ParseUsageError;
    } else if (name == "--marks") {
      if (!takeValue(&text)) return ParseUsageError;
      // Only this exact word means the input's own key frames; a marks file called "source" has to
      // be given as ./source.
      if (text == "source") {
        options->marks = MarksKind::Source;
      } else if (text.empty()) {
        *error = "--marks takes a key-frame list file or 'source'";
        return ParseUsageError;
      } else {
        options->marks = MarksKind::File;
        // Only the name is kept at this point; whether the file can be read is not tested while
        // parsing.
        options->marksPath = text;
      }
    } else if (name == "--size") {
      if (!takeValue(&text)) return ParseUsageError;
      // A width above 0 later serves as the sign that the input is raw frames, which holds because
      // ParseSize accepts no size below 1.
      if (!ParseSize(text, &options->rawWidth, &options->rawHeight)) {
        *error = "--size takes WIDTHxHEIGHT, as 640x480, not '" + text + "'";
        return ParseUsageError;
      }
    } else if (name == "--rate") {
      if (!takeValue(&text)) return ParseUsageError;
      if (!ParseRate(text, &options->rateNumerator.value, &options->rateDenominator.value)) {
        *error = "--rate takes N/D or N with positive whole numbers, as 30000/1001, not '" + text + "'";
        return ParseUsageError;
      }
      // Numerator and denominator are set together, so later code may test either one to know that
      // a rate was given.
      options->rateNumerator.set = options->rateDenominator.set = true;
    } else if (name == "--input-matrix" || name == "--input-range") {
      if (!takeValue(&text)) return ParseUsageError;
      const bool matrix = name == "--input-matrix";
      static const char* const Matrices[] = {"bt601", "bt709", "bt2020"};
      // The order matters: each synonym sits two places after its partner, so index % 2 folds them
      // together. limited (0) and tv (2) give 0, full (1) and pc (3) give 1.
      static const char* const Ranges[] = {"limited", "full", "tv", "pc"};
      const int index = matrix ? IndexOfName(text, Matrices, 3) : IndexOfName(text, Ranges, 4);
      if (index < 0) {
        *error = name + (matrix ? " takes bt601, bt709 or bt2020" : " takes limited (tv) or full (pc)") + ", not '" +
                 text + "'";
        return ParseUsageError;
      }
      (matrix ? options->inputMatrix : options->inputRange) = matrix ? index : index % 2;
    } else if (name == "--driver") {
      if (!takeValue(&text)) return ParseUsageError;
      // The driver names are compared exactly, unlike the codec, engine and key info names, which
      // may be in any letter case.
      if (text == "lavc") {
        options->driver = DriverKind::Lavc;
      } else if (text == "ref") {
        options->driver = DriverKind::Reference;
      } else {
        *error = "--driver takes lavc or ref, not '" + text + "'";
        return ParseUsageError;
      }
    } else if (name == "--source" && options->report) {
      // --source exists only for report and --stats only outside it. In the wrong mode each falls
      // to the last branch and is called an unknown option.
      if (!takeValue(&options->reportSource)) return ParseUsageError;
    } else if (name == "--svg") {
      if (!takeValue(&options->svgPath)) return ParseUsageError;
    } else if (name == "--stats" && !options->report) {
      if (!takeValue(&options->statsPath)) return ParseUsageError;
    } else {
      *error = "unknown option '" + arg + "'";
      return ParseUsageError;
    }
  }
  // Help and version need no input or output, so they leave before the checks for missing ones.
  if (options->showHelp || options->showVersion) return ParseOk;

  // report reads a finished AVI, so the checks on output, rate and key info below do not apply to
  // it.
  if (options->report) {
    if (options->input.empty()) {
      *error = "report needs the AVI file to read";
      return ParseUsageError;
    }
    return ParseOk;
  }
  // The parts of a join were stored in segmenting and not in input, so the test for a missing
  // input below would wrongly refuse it.
  if (options->join) return CheckSegmentOptions(*options, error) ? ParseOk : ParseUsageError;
  if (options->input == "sample:") {
    options->sample = true;
    // Clearing the name keeps the next test from seeing a clash, so "--sample sample:" is accepted
    // as the same request given twice.
    options->input.clear();
  }
  if (options->sample && !options->input.empty()) {
    *error = "--sample and an input file '" + options->input + "' exclude each other";
    return ParseUsageError;
  }
  if (!options->sample && options->input.empty()) {
    *error = "no input given (a file, or --sample)";
    return ParseUsageError;
  }
  // segments is let through without an output name because it writes no file of its own.
  if (options->output.empty() && !options->segments) {
    *error = "no output given (-o OUT.avi)";
    return ParseUsageError;
  }
  if (options->overwrite && options->neverOverwrite) {
    *error = "-y and -n exclude each other";
    return ParseUsageError;
  }
  // The search for a target rate sets the bitrate for each run, so a fixed one would contradict
  // it.
  if (options->targetBitrate.set && options->bitrate.set) {
    *error = "--target-bitrate chooses --bitrate itself; give one of them";
    return ParseUsageError;
  }
  // Raw frames carry no header from which a rate could be read.
  if (options->rawWidth > 0 && !options->rateNumerator.set) {
    *error = "raw bgr24 input (--size) needs --rate N/D as well";
    return ParseUsageError;
  }
  // This waits until all arguments are read, so the order of --marks and --list does not matter.
  // It must also come before the tests below, which look at the source it chooses. A source chosen
  // here already has the input it needs, so those tests can fail only for a typed --key-info.
  ChooseKeyInfo(options);
  // The module starts with no list path and the host marks nothing unless
  // told: such a plan could only be refused.
  const int keyInfo = options->keyInfoSource.set ? options->keyInfoSource.value : 0;
  // Both file and both read the list, so either one is refused without a path.
  if ((keyInfo == 2 || keyInfo == 3) && options->listPath.empty()) {
    *error = std::string("--key-info ") + KeyInfoNames[keyInfo] + " needs --list FILE";
    return ParseUsageError;
  }
  if (keyInfo == 1 && options->marks == MarksKind::None) {
    *error = "--key-info host needs --marks FILE or --marks source";
    return ParseUsageError;
  }
  // Runs last, so the segment rules see the options with the sample name and the key info source
  // already settled.
  return CheckSegmentOptions(*options, error) ? ParseOk : ParseUsageError;
}

std::string HostVersionText() { return std::string("tr8k ") + TR8K_VERSION + " (Tovan r8k output plug-in host)"; }

// Builds the help for one host, leaving out the lines on features it lacks. Ranges, names and
// defaults are typed out here and not drawn from the tables above, so a change to a table or to a
// default needs the same change in this text.
std::string HostUsageText(const std::string& program, const HostFeatures& host) {
  // Entries for what this host has; empty where it lacks it.
  const auto media = [&](const char* lines) { return std::string(host.mediaFiles ? lines : ""); };
  const auto drivers = [&](const char* lines) { return std::string(host.ownDrivers ? lines : ""); };
  // Takes a std::string where the two helpers above take plain text, because its pieces are joined
  // with program or come from SegmentUsageText.
  const auto segments = [&](const std::string& lines) { return host.segments ? lines : std::string(); };
  // Starting with program, a std::string, makes each following plus join strings; two bare
  // literals could not be added. The text between the conditional pieces relies on each piece
  // ending its own lines.
  return "Usage: " + program + " [OPTION]... INPUT -o OUT.avi\n"
         "       " + program + " --sample [OPTION]... -o OUT.avi\n"
         "       " + program + " report OUT.avi [--source INPUT] [--svg FILE] [--bitrate KBITS]\n"
         "                 [-y|-n]" + drivers(" [--driver lavc|ref]") + "\n" +
         segments("       " + program + " segments INPUT -n K [OPTION]...\n"
                  "       " + program + " join PART.avi... -o OUT.avi [--log FILE]\n") +
         "\n"
         "Encodes a clip into an MPEG-4 AVI through the tr8k_au output plug-in, playing\n"
         "the editor's part: frames, progress, key-frame marks and Ctrl-C.\n" +
         media("The input's first audio stream goes into the AVI too.\n") +
         (host.mediaFiles ? "" : "This build writes video only: it reads no compressed media and no sound.\n") +
         "\n"
         "Input:\n"
         "  INPUT                 a YUV4MPEG2 file (4:2:0 or 4:4:4, 8-bit), or raw\n"
         "                        bgr24 frames with --size" + media(", or any video that\n"
         "                        libavformat opens") + "\n"
         "  -                     INPUT from standard input: YUV4MPEG2, or raw bgr24\n"
         "                        frames with --size\n"
         "  --sample              the built-in sample clip instead (also INPUT 'sample:')\n"
         "  --size WxH            the input is raw bgr24 frames, top row first\n"
         "  --rate N/D            frame rate of raw input; overrides a clip's own rate\n"
         "  --frames N            encode at most N frames\n"
         "  --input-matrix M      bt601|bt709|bt2020: the matrix of Y'CbCr input, over\n"
         "                        what it says (YUV4MPEG2 says none) [its own, else bt601]\n"
         "  --input-range R       limited|full: the range of Y'CbCr input [its own, else\n"
         "                        limited]\n" +
         media("  --deinterlace         make interlaced frames progressive with libavfilter's\n"
                    "                        bwdif, one frame for each frame\n") +
         "  -o, --output OUT.avi  the AVI file to write (not '-': an AVI needs a file)\n"
         "  -y                    overwrite output files (-o, --log, --stats, --svg)\n"
         "                        without asking\n"
         "  -n                    never overwrite an output file; without -y or -n\n"
         "                        the question is asked on a terminal, else refused\n" +
         media("  --no-audio            leave the input's sound out\n") +
         "\n"
         "Settings (unset ones keep the plug-in's defaults, shown in brackets):\n"
         "  --codec NAME          MPG4|MP42|MP43|DIV3|DIV4 [MP42]\n"
         "  --bitrate KBITS       target data rate [3000]; 1 kbit = 1024 bits here,\n"
         "                        where ffprobe and x264 count 1000 (3000 = 3072k)\n"
         "  --key-interval SECS   longest distance between periodic key frames, in\n"
         "                        seconds [9] (x264's --keyint counts frames)\n"
         "  --compress N          value for the codec's state block [75]\n"
         "  --engine NAME         block-noise check: none|plain|mmx [plain]\n"
         "  --y-difference N      luma difference from which a pixel changed [9]\n"
         "  --pixel-count N       changed pixels from which a block is noisy [28]\n"
         "  --scene-level N       scene-change level 0..10, 0 off [0]\n"
         "  --key-info SOURCE     key-frame plan from none|host|file|both [none];\n"
         "                        without it, --marks and --list choose it\n"
         "  --list FILE           key-frame list file read for the plan\n"
         "  --log FILE            write the job's key frames to FILE\n"
         "  --marks FILE          the editor's key-frame marks, as a key-frame list file\n" +
         media("  --marks source        marks from the input's own key frames\n") +
         drivers("  --driver lavc|ref     codec driver to install: libavcodec, or the reference\n"
                 "                        codec, whose AVIs are test data no player decodes\n"
                 "                        [lavc]\n") +
         "\n" + segments(SegmentUsageText()) +
         "\n"
         "Results:\n"
         "  --target-bitrate KBITS\n"
         "                        run the job up to 4 times to find the --bitrate\n"
         "                        whose file meets KBITS within 5% with these settings\n"
         "  --stats FILE          the job's figures as JSON: size, rate, key frames by\n"
         "                        cause, and per frame its size, type, cause and worst\n"
         "                        8x8 block (decodes the AVI again and reads the input\n"
         "                        a second time)\n"
         "  --svg FILE            the picture of the job (report: of the AVI); none\n"
         "                        unless asked\n"
         "\n"
         "  -h, --help            show this help and exit\n"
         "  --version             show the version and exit\n"
         "\n"
         "Exit status: 0 done; 1 the job failed, or a warning (such as a key-frame log\n"
         "not written whole); 2 usage error, or files that clash or would be\n"
         "overwritten; 3 input error; 130 stopped by Ctrl-C or Ctrl-Break, 143 by\n"
         "SIGTERM, 129 by SIGHUP or a closed console (the AVI and the log then hold the\n"
         "frames written until the stop). While the job finishes its file a second\n"
         "stop is ignored; a third ends the program at once.\n";
}
