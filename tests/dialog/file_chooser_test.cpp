// The two Browse buttons, the file choosers they open and the paths they
// leave in the settings.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "dialog_test_support.h"
#include "plugin/dialog/config_dialog.h"
#include "plugin/dialog/resource.h"
#include "plugin/entry.h"

namespace {

// Adds two paths to the common fixture, one naming a file that exists and one naming a file that
// does not. They let the tests tell a chooser that insists on an existing file from one that
// accepts a new name.
class FileChooserTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Tests run as parallel processes: each needs files of its own, or one
    // test's clean-up removes the file another is choosing.
    const std::string prefix = ::testing::TempDir() + "tr8k_dialog_" + std::to_string(getpid()) + "_";
    existing = prefix + "existing.txt";
    missing = prefix + "missing.txt";
    // An empty file is enough, since the tests use only its name and the fact that it exists.
    std::FILE* file = std::fopen(existing.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fclose(file);
    // Removes a leftover of that name, so that the missing path really is missing.
    std::remove(missing.c_str());
  }
  void TearDown() override {
    std::remove(existing.c_str());
    // The base class comes last here and first in SetUp, so the file lives inside the span in
    // which the model is set up.
    DialogTest::TearDown();
  }
  std::string existing, missing;
};

// Each row runs twice, closed once with OK and once with Cancel. That separates what the chooser
// accepted, which shows in the edit at once, from what reaches the settings.
TEST_F(FileChooserTest, BrowseShowsTheChosenPathAndOnlyOkStoresIt) {
  enum class Answer { Existing, Missing, Cancel, TooLong };
  struct Browse {
    int button;
    int edit;
    Answer answer;
    bool chosen;  // whether the chooser accepts the answer
  };
  const Browse cases[] = {
      {IDC_BROWSE_LIST, IDC_LIST_PATH, Answer::Existing, true},
      {IDC_BROWSE_LIST, IDC_LIST_PATH, Answer::Missing, false},  // the list file must exist
      {IDC_BROWSE_LIST, IDC_LIST_PATH, Answer::Cancel, false},
      {IDC_BROWSE_LOG, IDC_LOG_PATH, Answer::Existing, true},
      {IDC_BROWSE_LOG, IDC_LOG_PATH, Answer::Missing, true},  // a new log file may be named
      {IDC_BROWSE_LOG, IDC_LOG_PATH, Answer::Cancel, false},
      {IDC_BROWSE_LIST, IDC_LIST_PATH, Answer::TooLong, false},
      {IDC_BROWSE_LOG, IDC_LOG_PATH, Answer::TooLong, false},  // the failed chooser must not garble the path
  };
  for (const Browse& row : cases) {
    // The file name alone has 304 characters, more than the 260 the chooser has room for, so the
    // choice must fail.
    const std::string tooLong = ::testing::TempDir() + std::string(300, 'n') + ".txt";
    const std::string path = row.answer == Answer::Missing ? missing : row.answer == Answer::TooLong ? tooLong : existing;
    for (int closeWith : {IDOK, IDCANCEL}) {
      encoderSettings = UnusualSettings();
      // A copy is needed because OK overwrites the live settings. oldPath points into this copy
      // and so still holds the earlier path afterwards.
      const EncoderSettings before = encoderSettings;
      const char* oldPath = row.button == IDC_BROWSE_LIST ? before.listInputPath : before.logOutputPath;
      // The answer is queued before the dialog opens, since the chooser runs inside the click on
      // Browse and takes it there.
      if (row.answer == Answer::Cancel)
        PlatformQueueFileCancel();
      else
        PlatformQueueFileChoice(path);
      RunConfigDialog([&](HWND dialog) {
        PlatformDialogClick(dialog, row.button);
        // The edit is read before the dialog closes. A refused or cancelled choice must leave the
        // old path showing.
        EXPECT_EQ(row.chosen ? path : std::string(oldPath), PlatformDialogText(dialog, row.edit));
        PlatformDialogClick(dialog, closeWith);
      });
      const char* stored = row.button == IDC_BROWSE_LIST ? encoderSettings.listInputPath : encoderSettings.logOutputPath;
      // The && binds tighter than the ?:, so the new path is expected only when it was accepted
      // and OK was pressed; the other combinations keep the old path.
      EXPECT_EQ(row.chosen && closeWith == IDOK ? path : std::string(oldPath), stored)
          << "button " << row.button << ", answer " << (int)row.answer << ", closed with " << closeWith;

      // Whatever the last Browse chose, the next opening shows the settings.
      RunConfigDialog([&](HWND dialog) {
        // After a Browse closed with Cancel the dialog's working copy may still hold the chosen
        // path. Opening must load it afresh from the settings.
        EXPECT_EQ(stored, PlatformDialogText(dialog, row.edit));
        PlatformDialogClick(dialog, IDCANCEL);
      });
    }
  }
}

// The path edits only display. OK takes the paths from the dialog's own copies, which Browse
// fills, so typed text is dropped even though OK stores the other controls.
TEST_F(FileChooserTest, TextTypedIntoThePathEditsIsNotStored) {
  encoderSettings = UnusualSettings();
  RunConfigDialog([](HWND dialog) {
    PlatformDialogType(dialog, IDC_LIST_PATH, "/typed/list.txt");
    PlatformDialogType(dialog, IDC_LOG_PATH, "/typed/log.txt");
    PlatformDialogClick(dialog, IDOK);
  });
  EXPECT_STREQ(UnusualSettings().listInputPath, encoderSettings.listInputPath);
  EXPECT_STREQ(UnusualSettings().logOutputPath, encoderSettings.logOutputPath);
}

TEST_F(FileChooserTest, ChoosersStartFromTheirPaths) {
  struct Start {
    int button;
    const char* settingsPath;
    const char* startName;
  };
  const Start cases[] = {
      {IDC_BROWSE_LOG, "", ""},
      {IDC_BROWSE_LOG, "/clips/old log.txt", "/clips/old log.txt"},
      {IDC_BROWSE_LIST, "", ""},
      {IDC_BROWSE_LIST, "/clips/keys.txt", ""},  // the open chooser starts empty
  };
  for (const Start& row : cases) {
    // Clears the calls recorded for the row before, so that the list holds exactly this row's call
    // and index 0 is the right one.
    PlatformResetDialogModel();
    PluginInit();
    // The path goes into the settings after PluginInit, which would replace it, and before the
    // dialog opens and loads it.
    std::strcpy(row.button == IDC_BROWSE_LOG ? encoderSettings.logOutputPath : encoderSettings.listInputPath,
                row.settingsPath);
    PlatformQueueFileCancel();
    RunConfigDialog([&](HWND dialog) {
      PlatformDialogClick(dialog, row.button);
      PlatformDialogClick(dialog, IDCANCEL);
    });
    ASSERT_EQ(1u, PlatformFileChooserCalls().size());
    EXPECT_EQ(row.startName, PlatformFileChooserCalls()[0].startName) << "button " << row.button;
  }
}

TEST_F(FileChooserTest, ChoosersFillTheirRecordsAndNothingElse) {
  struct Record {
    int button;
    bool save;
    const char* title;
    DWORD flags;
  };
  const Record cases[] = {
      {IDC_BROWSE_LIST, false, "\x8A\x4A\x82\xAD", 0x1004},
      {IDC_BROWSE_LOG, true, "\x95\xDB\x91\xB6", 0x0006},
  };
  // The length is given because the text contains zero bytes and would otherwise end at the first.
  // The four parts with their terminators take 16, 6, 15 and 4 bytes, and the closing zero makes
  // 42.
  const std::string filter("TXT File(*.txt)\0*.txt\0All files(*.*)\0*.*\0", 42);
  for (const Record& row : cases) {
    PlatformResetDialogModel();
    PluginInit();
    PlatformQueueFileCancel();
    // Keeps the dialog's handle beyond the script, purely to compare it with the owner named in
    // the record.
    HWND shown = nullptr;
    RunConfigDialog([&](HWND dialog) {
      shown = dialog;
      PlatformDialogClick(dialog, row.button);
      PlatformDialogClick(dialog, IDCANCEL);
    });
    ASSERT_EQ(1u, PlatformFileChooserCalls().size());
    const FileChooserCall& call = PlatformFileChooserCalls()[0];
    const OPENFILENAMEA& r = call.record;
    SCOPED_TRACE(row.save ? "save chooser" : "open chooser");
    EXPECT_EQ(row.save, call.save);
    // This size stands for the older layout of the record, which ends with lpTemplateName.
    EXPECT_EQ(OPENFILENAME_SIZE_VERSION_400A, r.lStructSize);
    EXPECT_EQ(shown, r.hwndOwner);
    EXPECT_EQ(filter, call.filter);
    EXPECT_EQ(0u, r.nFilterIndex);
    // 260 counts the terminator, so the longest path that fits has 259 characters.
    EXPECT_EQ(260u, r.nMaxFile);
    EXPECT_EQ(row.title, call.title);
    EXPECT_EQ(row.flags, r.Flags);
    EXPECT_EQ("txt", call.defExt);
    // The save chooser writes straight into the dialog's working copy; the
    // open chooser into a buffer of its own, so a failure cannot touch it.
    if (row.save)
      EXPECT_EQ(dialogLogPath, r.lpstrFile);
    else
      EXPECT_TRUE(r.lpstrFile != dialogListPath && r.lpstrFile != nullptr);
    // The remaining fields must be zero. A record that was not cleared before it was filled would
    // show stray values here.
    EXPECT_EQ(nullptr, r.hInstance);
    EXPECT_EQ(nullptr, r.lpstrCustomFilter);
    EXPECT_EQ(0u, r.nMaxCustFilter);
    EXPECT_EQ(nullptr, r.lpstrFileTitle);
    EXPECT_EQ(0u, r.nMaxFileTitle);
    EXPECT_EQ(nullptr, r.lpstrInitialDir);
    EXPECT_EQ(0, r.nFileOffset);
    EXPECT_EQ(0, r.nFileExtension);
    EXPECT_EQ(0, r.lCustData);
    EXPECT_EQ(nullptr, r.lpfnHook);
    EXPECT_EQ(nullptr, r.lpTemplateName);
  }
}

}  // namespace
