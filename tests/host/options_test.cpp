/*
 * Feeds command lines to ParseHostOptions and checks the result code, the fields it fills and the
 * error text, then checks the help and version texts. Parse supplies the program name and bundles
 * the three outputs, so a test lists just the arguments a user would type. HasSettingOptions is
 * checked for telling the module's settings from the host's own. The help tests pass different
 * HostFeatures to HostUsageText, so the texts of both kinds of host are compared in one build.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "host/host_system.h"
#include "host/options.h"

namespace {

struct Parsed {
  ParseResult result;
  HostOptions options;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser takes argc and argv as main gets them, so the program name has to come first;
  // without it the first real argument would stand in its place.
  args.insert(args.begin(), "tr8k");
  Parsed parsed;
  parsed.result = ParseHostOptions((int)args.size(), args.data(), &parsed.options, &parsed.error);
  return parsed;
}

TEST(HostOptions, SettingsReachTheirFields) {
  // Covers both ways to give a value, --bitrate=1500 in one argument and --key-interval 4 in two.
  const Parsed p = Parse({"in.y4m", "-o", "out.avi", "--codec", "div3", "--bitrate=1500", "--key-interval", "4",
                          "--compress", "100", "--engine", "MMX", "--y-difference", "12", "--pixel-count", "30",
                          "--scene-level", "10", "--frames", "7"});
  ASSERT_EQ(ParseOk, p.result) << p.error;
  const HostOptions& o = p.options;
  EXPECT_EQ("in.y4m", o.input);
  EXPECT_EQ("out.avi", o.output);
  EXPECT_EQ(3, o.codecIndex.value);  // DIV3, names are case-insensitive
  EXPECT_EQ(1500, o.bitrate.value);
  EXPECT_EQ(4, o.keyInterval.value);
  EXPECT_EQ(100, o.compress.value);
  EXPECT_EQ(2, o.checkEngine.value);
  EXPECT_EQ(12, o.yDifference.value);
  EXPECT_EQ(30, o.pixelCount.value);
  EXPECT_EQ(10, o.sceneLevel.value);
  EXPECT_EQ(7, o.frameLimit.value);
  EXPECT_TRUE(HasSettingOptions(o));
  // None of --marks, --list and --key-info was given, so the source stays unset even though other
  // settings were made.
  EXPECT_FALSE(o.keyInfoSource.set);
}

TEST(HostOptions, UnsetSettingsLeaveTheModuleAlone) {
  // --frames is the host's own business; the Windows host then opens no dialog.
  Parsed p = Parse({"--sample", "-o", "out.avi", "--frames", "3"});
  ASSERT_EQ(ParseOk, p.result) << p.error;
  EXPECT_TRUE(p.options.sample);
  EXPECT_FALSE(HasSettingOptions(p.options));
  p = Parse({"--sample", "-o", "out.avi", "--log", "keys.txt"});
  // One module setting is enough: --log alone turns the answer to true, where --frames alone did
  // not.
  EXPECT_TRUE(HasSettingOptions(p.options));
}

TEST(HostOptions, KeyInfoFollowsTheInputsUnlessNamed) {
  struct Row {
    std::vector<const char*> args;
    bool set;
    // The sources add up as bits: --marks gives 1, --list gives 2, and the two together 3. A named
    // --key-info wins over that sum, so none with a list is 0.
    int keyInfo;
  } rows[] = {
      {{}, false, 0},
      {{"--marks", "m.txt"}, true, 1},
      {{"--list", "l.txt"}, true, 2},
      {{"--marks", "source", "--list", "l.txt"}, true, 3},
      {{"--key-info", "none", "--list", "l.txt"}, true, 0},
      {{"--key-info", "Both", "--list", "l.txt"}, true, 3},
  };
  for (const Row& row : rows) {
    std::vector<const char*> args = {"in.mp4", "-o", "o.avi"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Parsed p = Parse(args);
    ASSERT_EQ(ParseOk, p.result) << p.error;
    EXPECT_EQ(row.set, p.options.keyInfoSource.set) << args.size();
    // The value is compared only where the option counts as set, so the 0 in the first row claims
    // nothing about a default.
    if (row.set) {
      EXPECT_EQ(row.keyInfo, p.options.keyInfoSource.value) << args.size();
    }
  }
}

TEST(HostOptions, InputKindsAndRates) {
  // Raw frames carry no header, so both the size and the rate come from the command line; the
  // error table below has the same kind of input refused without --rate.
  Parsed p = Parse({"frames.bgr", "--size", "33x17", "--rate", "30000/1001", "-o", "o.avi"});
  ASSERT_EQ(ParseOk, p.result) << p.error;
  EXPECT_EQ(33, p.options.rawWidth);
  EXPECT_EQ(17, p.options.rawHeight);
  EXPECT_EQ(30000, p.options.rateNumerator.value);
  EXPECT_EQ(1001, p.options.rateDenominator.value);

  // The input name sample: selects the same source as --sample, and a whole rate such as 24 is
  // kept as 24/1.
  p = Parse({"sample:", "-o", "o.avi", "--rate", "24"});
  ASSERT_EQ(ParseOk, p.result) << p.error;
  EXPECT_TRUE(p.options.sample);
  EXPECT_EQ(1, p.options.rateDenominator.value);

  // The leading word report switches to another mode, with its own input and its own set of
  // options.
  p = Parse({"report", "out.avi", "--source", "in.y4m", "--svg", "o.svg", "--driver", "ref"});
  ASSERT_EQ(ParseOk, p.result) << p.error;
  EXPECT_TRUE(p.options.report);
  EXPECT_EQ("in.y4m", p.options.reportSource);
  EXPECT_EQ(DriverKind::Reference, p.options.driver);
}

TEST(HostOptions, UsageErrorsSayWhatIsWrong) {
  struct Row {
    std::vector<const char*> args;
    // A fragment to find in the message, so the rest of the wording can change. It must still name
    // the right option or rule, or a row could pass on a refusal made for another reason.
    const char* errorPart;
  } rows[] = {
      {{"in.y4m"}, "no output"},
      {{"-o", "o.avi"}, "no input"},
      {{"a.y4m", "b.y4m", "-o", "o.avi"}, "more than one input"},
      {{"--sample", "a.y4m", "-o", "o.avi"}, "exclude"},
      {{"in.y4m", "-o", "o.avi", "--codec", "H264"}, "--codec takes one of"},
      {{"in.y4m", "-o", "o.avi", "--engine", "fast"}, "--engine"},
      {{"in.y4m", "-o", "o.avi", "--bitrate", "0"}, "--bitrate"},
      {{"in.y4m", "-o", "o.avi", "--bitrate", "16777216"}, "--bitrate"},
      {{"in.y4m", "-o", "o.avi", "--bitrate", "12k"}, "--bitrate"},
      {{"in.y4m", "-o", "o.avi", "--compress", "256"}, "--compress"},
      {{"in.y4m", "-o", "o.avi", "--scene-level", "11"}, "--scene-level"},
      {{"in.y4m", "-o", "o.avi", "--key-interval", "-1"}, "--key-interval"},
      {{"in.y4m", "-o", "o.avi", "--bitrate"}, "needs a value"},
      {{"in.bgr", "-o", "o.avi", "--size", "640"}, "--size"},
      {{"in.bgr", "-o", "o.avi", "--size", "640x480"}, "needs --rate"},
      {{"in.y4m", "-o", "o.avi", "--rate", "30/0"}, "--rate"},
      {{"in.y4m", "-o", "o.avi", "--driver", "x264"}, "--driver"},
      {{"in.y4m", "-o", "o.avi", "--frobnicate"}, "unknown option"},
      {{"in.y4m", "-o", "-"}, "standard output"},
      {{"in.y4m", "-o", "o.avi", "-y", "-n"}, "-y and -n"},
      // A plan from a source that is not given could only be refused.
      {{"in.y4m", "-o", "o.avi", "--key-info", "file"}, "--key-info file needs --list"},
      {{"in.y4m", "-o", "o.avi", "--key-info", "both", "--marks", "m.txt"}, "--key-info both needs --list"},
      {{"in.y4m", "-o", "o.avi", "--key-info", "host", "--list", "l.txt"}, "--key-info host needs --marks"},
      {{"report", "o.avi", "--stats", "x.json"}, "unknown option"},  // a job option only
      {{"in.y4m", "-o", "o.avi", "--target-bitrate", "900", "--bitrate", "800"}, "give one of them"},
      {{"in.y4m", "-o", "o.avi", "--target-bitrate", "0"}, "--target-bitrate"},
      {{"report"}, "report needs"},
  };
  for (const Row& row : rows) {
    const Parsed p = Parse(row.args);
    EXPECT_EQ(ParseUsageError, p.result) << row.errorPart;
    EXPECT_NE(std::string::npos, p.error.find(row.errorPart)) << p.error;
  }
  // The module keeps 260-byte paths: a longer one would be cut, so it is refused.
  const std::string longPath(260, 'a');
  // A path of 260 characters needs 261 bytes with its terminating NUL, one too many. Dropping one
  // character leaves 259, which just fits and is accepted on the next line.
  EXPECT_EQ(ParseUsageError, Parse({"in.y4m", "-o", "o.avi", "--log", longPath.c_str()}).result);
  EXPECT_EQ(ParseOk, Parse({"in.y4m", "-o", "o.avi", "--log", longPath.substr(1).c_str()}).result);
}

TEST(HostOptions, HelpAndVersionNeedNothingElse) {
  // Neither an input nor an output is given here, which would otherwise be a usage error.
  EXPECT_TRUE(Parse({"--help"}).options.showHelp);
  EXPECT_EQ(ParseOk, Parse({"-h"}).result);
  EXPECT_TRUE(Parse({"--version"}).options.showVersion);
  // Every setting option is documented.
  HostFeatures linuxHost;
  // With these features on, the help also includes options that depend on the host, such as
  // --driver.
  linuxHost.mediaFiles = linuxHost.ownDrivers = linuxHost.segments = true;
  const std::string help = HostUsageText("tr8k", linuxHost);
  for (const char* option : {"--codec", "--bitrate", "--key-interval", "--compress", "--engine", "--y-difference",
                             "--pixel-count", "--scene-level", "--key-info", "--list", "--log", "--marks", "--frames",
                             "--size", "--rate", "--sample", "--driver"})
    EXPECT_NE(std::string::npos, help.find(option)) << option;
}

// The Windows host reads no compressed media and uses the system's codecs:
// its help names nothing that works only where the plug-in is linked in.
TEST(HostOptions, HelpListsOnlyWhatTheHostHas) {
  // Left as constructed, with none of the features the Linux host turns on below; the checks for
  // absent words depend on those defaults being off.
  const HostFeatures windowsHost;
  HostFeatures linuxHost;
  linuxHost.mediaFiles = linuxHost.ownDrivers = linuxHost.segments = true;
  const std::string windowsHelp = HostUsageText("tr8k.exe", windowsHost), linuxHelp = HostUsageText("tr8k", linuxHost);
  for (const char* option : {"--driver", "--no-audio", "--marks source", "libavformat", "(Linux", "--jobs", "join"})
    EXPECT_EQ(std::string::npos, windowsHelp.find(option)) << option;
  EXPECT_NE(std::string::npos, windowsHelp.find("video only"));
  for (const char* option : {"--driver", "--no-audio", "--marks source", "libavformat", "--jobs", "join"})
    EXPECT_NE(std::string::npos, linuxHelp.find(option)) << option;
  // The options every host has stay in both.
  for (const char* option : {"--codec", "--marks FILE", "--frames", "-y"})
    EXPECT_NE(std::string::npos, windowsHelp.find(option)) << option;
  // Lines fit an 80-column terminal.
  for (const std::string* help : {&windowsHelp, &linuxHelp}) {
    // Each pass measures from start to the next line feed, which is not counted, so a line of
    // exactly 80 characters passes. The next line starts one past that line feed.
    size_t start = 0;
    for (size_t end; (end = help->find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 80u) << help->substr(start, end - start);
  }
}

TEST(HostOptions, VersionIsARelease) {
  const std::string version = HostVersionText();
  unsigned major = 0, minor = 0, patch = 0;
  // All three numbers must be read for the count to be 3, so a text such as "tr8k 1.2" fails here.
  ASSERT_EQ(3, std::sscanf(version.c_str(), "tr8k %u.%u.%u", &major, &minor, &patch)) << version;
  // The sum is zero only for 0.0.0, the one version refused: 0.1.0 gives 100 and 0.0.1 gives 1.
  EXPECT_GT(major * 10000 + minor * 100 + patch, 0u) << version;
}

}  // namespace
