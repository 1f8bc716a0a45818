// The configuration dialog moving values between the settings and the
// controls, driven through the Linux dialog model.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "plugin/dialog/resource.h"
#include "plugin/entry.h"

namespace {

using Field = std::function<int64_t(const EncoderSettings&)>;

// The fixture's SetUp has already run PluginInit, so the dialog opens on the default settings. The
// expectations sit in the script because the controls are read through the dialog handle while the
// dialog is open.
TEST_F(DialogTest, OpeningWithDefaultsShowsThem) {
  struct Shown {
    int id;
    const char* text;
  };
  const Shown edits[] = {
      {IDC_KEY_INTERVAL, "9"}, {IDC_BITRATE, "3000"}, {IDC_COMPRESS, "75"}, {IDC_Y_DIFFERENCE, "9"},
      {IDC_PIXEL_COUNT, "28"}, {IDC_SCENE_LEVEL, "0"}, {IDC_LIST_PATH, ""}, {IDC_LOG_PATH, ""},
  };
  struct List {
    int id;
    std::vector<std::string> entries;
    int selection;
  };
  // Selections count from 0, so selection 1 of the codec list is "MP42 (MPEG4 V2)" and selection 1
  // of the engine list is "Braidwork". The order of the entries matters, since the stored setting
  // is the position.
  const List lists[] = {
      {IDC_CODEC,
       {"MPG4 (MPEG4 V1)", "MP42 (MPEG4 V2)", "MP43 (MPEG4 V3)", "DIV3 (Low Motion)", "DIV4 (Fast Motion)"},
       1},
      {IDC_KEY_INFO_SOURCE, {"None", "AviUtl", "File", "Both"}, 0},
      {IDC_CHECK_ENGINE, {"None", "Braidwork", "Braidwork(MMX)"}, 1},
  };
  struct Range {
    int id;
    int lower;
    int upper;
  };
  // These are the bounds the arrows work within, not limits on what may be stored. Bitrate shows
  // 60000 as its upper bound here, yet a typed 70000 is stored further down.
  const Range ranges[] = {
      {IDC_KEY_INTERVAL_SPIN, 1, 9999}, {IDC_BITRATE_SPIN, 1, 60000},  {IDC_COMPRESS_SPIN, 1, 100},
      {IDC_Y_DIFFERENCE_SPIN, 4, 64},   {IDC_PIXEL_COUNT_SPIN, 4, 64}, {IDC_SCENE_LEVEL_SPIN, 0, 10},
  };

  INT_PTR result = RunConfigDialog([&](HWND dialog) {
    for (const Shown& row : edits) EXPECT_EQ(row.text, PlatformDialogText(dialog, row.id)) << "control " << row.id;
    for (const List& row : lists) {
      EXPECT_EQ(row.entries, PlatformDialogEntries(dialog, row.id)) << "control " << row.id;
      EXPECT_EQ(row.selection, PlatformDialogSelection(dialog, row.id)) << "control " << row.id;
    }
    for (const Range& row : ranges) {
      // -99 lies outside all six expected ranges, so a bound the call left unwritten shows up as a
      // mismatch.
      int lower = -99, upper = -99;
      ASSERT_TRUE(PlatformDialogRange(dialog, row.id, &lower, &upper)) << "control " << row.id;
      EXPECT_EQ(row.lower, lower) << "control " << row.id;
      EXPECT_EQ(row.upper, upper) << "control " << row.id;
    }
    EXPECT_EQ(BST_UNCHECKED, PlatformDialogCheck(dialog, IDC_CREATE_LOG));
    PlatformDialogClick(dialog, IDCANCEL);
  });
  // Cancel ends the dialog with 2, the value of IDCANCEL, while OK ends it with 1.
  EXPECT_EQ(2, result);
}

// A round trip with nothing touched: load a record, press OK, and compare it with the settings
// afterwards. It holds only if neither loading nor storing clamps, rounds or shortens a value.
TEST_F(DialogTest, OkRightAfterOpeningStoresWhatWasLoaded) {
  EncoderSettings defaults;
  SetDefaultSettings(&defaults);
  EncoderSettings extremes = UnusualSettings();
  // These values lie outside the spin ranges on purpose, such as -5 where the arrows stop at 1 and
  // compress 255 where they stop at 100. Clamping on load or on OK would change them and fail the
  // comparison.
  extremes.bitrate = -5;
  extremes.keyInterval = INT32_MAX;
  extremes.compress = 255;
  extremes.yDifference = 0;
  extremes.pixelCount = 255;
  extremes.sceneLevel = 255;
  extremes.codecIndex = 0;
  extremes.checkEngine = 0;
  extremes.keyInfoSource = 0;
  // 259 characters and the terminator fill 260 bytes, the same size the file choosers are given
  // for a path, so a copy that is one byte short loses the last character.
  std::memset(extremes.listInputPath, 'k', 259);
  extremes.listInputPath[259] = '\0';
  const EncoderSettings cases[] = {defaults, UnusualSettings(), extremes};

  for (const EncoderSettings& loaded : cases) {
    encoderSettings = loaded;
    EXPECT_EQ(1, RunConfigDialog([](HWND dialog) { PlatformDialogClick(dialog, IDOK); }));
    ExpectSameSettings(loaded, encoderSettings);
  }
}

// Follows typed text into the settings. The number is read from the whole text and then cut to the
// width of its field, so a byte field keeps the low eight bits: 300 becomes 300 - 256 = 44, and
// 511 becomes 255.
TEST_F(DialogTest, TypedNumbersAreStoredAsReadWithoutRangeChecks) {
  struct Typed {
    int id;
    const char* typed;
    Field field;
    int64_t stored;
  };
  // The readers widen their field to int64_t, so one table can hold results for 32-bit and byte
  // fields, and a stored 255 compares as 255 and not as -1.
  const Field bitrate = [](const EncoderSettings& s) { return s.bitrate; };
  const Field keyInterval = [](const EncoderSettings& s) { return s.keyInterval; };
  const Field compress = [](const EncoderSettings& s) { return s.compress; };
  const Field yDifference = [](const EncoderSettings& s) { return s.yDifference; };
  const Field pixelCount = [](const EncoderSettings& s) { return s.pixelCount; };
  const Field sceneLevel = [](const EncoderSettings& s) { return s.sceneLevel; };
  // A text that is not a number as a whole counts as 0: "12x" gives 0 and not 12. Blanks around a
  // number are accepted, so " 7 " gives 7.
  const Typed cases[] = {
      {IDC_BITRATE, "", bitrate, 0},
      {IDC_BITRATE, "70000", bitrate, 70000},
      {IDC_BITRATE, "2147483647", bitrate, INT32_MAX},
      {IDC_KEY_INTERVAL, "0", keyInterval, 0},
      {IDC_KEY_INTERVAL, "2147483648", keyInterval, 0},  // no 32-bit signed number: reads as 0
      {IDC_COMPRESS, "300", compress, 44},
      {IDC_COMPRESS, "-1", compress, 1},  // the digits-only edit refuses the minus
      {IDC_Y_DIFFERENCE, "256", yDifference, 0},
      {IDC_PIXEL_COUNT, "511", pixelCount, 255},
      {IDC_SCENE_LEVEL, "-1", sceneLevel, 255},
      {IDC_SCENE_LEVEL, "-256", sceneLevel, 0},
      {IDC_SCENE_LEVEL, "12x", sceneLevel, 0},
      {IDC_SCENE_LEVEL, "abc", sceneLevel, 0},
      {IDC_SCENE_LEVEL, " 7 ", sceneLevel, 7},
  };
  for (const Typed& row : cases) {
    // Starts each row from the defaults again, so a number stored by the row before cannot make
    // this one pass.
    PluginInit();
    EXPECT_EQ(1, RunConfigDialog([&](HWND dialog) {
                // Typing must report success even for "-1" in the digits-only edit: there just the
                // minus is dropped, the 1 arrives and 1 is stored.
                EXPECT_TRUE(PlatformDialogType(dialog, row.id, row.typed));
                PlatformDialogClick(dialog, IDOK);
              }));
    EXPECT_EQ(row.stored, row.field(encoderSettings)) << "\"" << row.typed << "\" in control " << row.id;
  }
}

TEST_F(DialogTest, ListsAndCheckBoxAreStoredByPosition) {
  struct Chosen {
    int codec, engine, keyInfo, clicks;
  };
  // The click counts 0 to 3 cover both parities. The box starts unchecked and each click flips it,
  // so 2 clicks end at 0 and 3 clicks end at 1.
  const Chosen cases[] = {{0, 0, 0, 0}, {4, 2, 3, 1}, {2, 1, 1, 2}, {3, 2, 2, 3}};
  for (const Chosen& row : cases) {
    PluginInit();
    RunConfigDialog([&](HWND dialog) {
      PlatformDialogSelect(dialog, IDC_CODEC, row.codec);
      PlatformDialogSelect(dialog, IDC_CHECK_ENGINE, row.engine);
      PlatformDialogSelect(dialog, IDC_KEY_INFO_SOURCE, row.keyInfo);
      for (int i = 0; i < row.clicks; ++i) PlatformDialogClick(dialog, IDC_CREATE_LOG);
      PlatformDialogClick(dialog, IDOK);
    });
    EXPECT_EQ(row.codec, encoderSettings.codecIndex);
    EXPECT_EQ(row.engine, encoderSettings.checkEngine);
    EXPECT_EQ(row.keyInfo, encoderSettings.keyInfoSource);
    EXPECT_EQ(row.clicks % 2, encoderSettings.createLog);
  }
}

// Changes every control away from what UnusualSettings() loads.
void ChangeEverything(HWND dialog) {
  // The new positions must differ from the loaded ones: codec 4 becomes 0, engine 2 becomes 0 and
  // key info 3 becomes 1. The single click clears a box that was loaded as checked.
  PlatformDialogSelect(dialog, IDC_CODEC, 0);
  PlatformDialogSelect(dialog, IDC_CHECK_ENGINE, 0);
  PlatformDialogSelect(dialog, IDC_KEY_INFO_SOURCE, 1);
  PlatformDialogClick(dialog, IDC_CREATE_LOG);
  const int edits[] = {IDC_KEY_INTERVAL, IDC_BITRATE, IDC_COMPRESS, IDC_Y_DIFFERENCE, IDC_PIXEL_COUNT, IDC_SCENE_LEVEL};
  // "5" differs from the six loaded numbers 1, 60000, 100, 64, 4 and 10, so each edit really
  // changes. The two path edits are left alone.
  for (int id : edits) PlatformDialogType(dialog, id, "5");
}

// Each row loads the unusual settings, changes the controls and leaves by one route. The result
// tells OK from Cancel, and the settings tell whether anything was stored.
TEST_F(DialogTest, OnlyOkAndEnterStoreAndEveryWayOutEndsTheDialog) {
  struct WayOut {
    const char* name;
    std::function<void(HWND)> leave;
    INT_PTR result;
    bool stores;
  };
  const WayOut cases[] = {
      {"OK", [](HWND d) { PlatformDialogClick(d, IDOK); }, 1, true},
      {"Enter", [](HWND d) { PlatformDialogPress(d, DialogKey::Enter); }, 1, true},
      {"Cancel", [](HWND d) { PlatformDialogClick(d, IDCANCEL); }, 2, false},
      {"Escape", [](HWND d) { PlatformDialogPress(d, DialogKey::Escape); }, 2, false},
      {"close box", [](HWND d) { PlatformDialogPress(d, DialogKey::CloseBox); }, 2, false},
  };
  for (const WayOut& row : cases) {
    encoderSettings = UnusualSettings();
    INT_PTR result = RunConfigDialog([&](HWND dialog) {
      // Notifications from lists, edits and the check box arrive as commands
      // too and must not end the dialog.
      ChangeEverything(dialog);
      EXPECT_FALSE(PlatformDialogEnded(dialog)) << row.name;
      row.leave(dialog);
      // The dialog must count as ended as soon as the key or click has been handled, while the
      // script is still running.
      EXPECT_TRUE(PlatformDialogEnded(dialog)) << row.name;
    });
    EXPECT_EQ(row.result, result) << row.name;
    // When storing is expected, one edit, one list and the check box stand for the rest. When it
    // is not, the whole record is compared, so a partial store is caught too.
    if (row.stores) {
      EXPECT_EQ(5, encoderSettings.bitrate) << row.name;
      EXPECT_EQ(1, encoderSettings.keyInfoSource) << row.name;
      EXPECT_EQ(0, encoderSettings.createLog) << row.name;
    } else {
      ExpectSameSettings(UnusualSettings(), encoderSettings);
    }
  }
}

TEST_F(DialogTest, PluginConfigReturnsOneWhateverTheDialogEndsWith) {
  const int buttons[] = {IDOK, IDCANCEL};
  for (int button : buttons) {
    int shown = 0;
    // The script is set directly here because PluginConfig opens the dialog itself. The counter
    // proves that one call opens exactly one dialog, so a return of 1 without a dialog would fail.
    PlatformSetDialogScript([&](HWND dialog) {
      ++shown;
      PlatformDialogClick(dialog, button);
    });
    EXPECT_EQ(1, PluginConfig(nullptr, nullptr)) << "button " << button;
    EXPECT_EQ(1, shown) << "button " << button;
  }
}

}  // namespace
