// What a command does to every file it names, when it fails and when it
// does not: one row per case, each in a folder of its own, with the input
// compared byte for byte afterwards.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/avi_index.h"
#include "tests/host/program_runner.h"

namespace {

using namespace host_program;

// A 16x16 4:4:4 clip of three frames, small enough to write by hand.
std::string TinyClip() {
  // C444 stores three full planes, so a frame is its marker plus 16 * 16 * 3 = 768 bytes. With the
  // 29-byte header line the file comes to 29 + 3 * (6 + 768) = 2351 bytes. A size changed here has
  // to be changed in both the header and the payload.
  std::string clip = "YUV4MPEG2 W16 H16 F25:1 C444\n";
  // The fill byte differs per frame, 0x40, 0x70 and 0xA0, so the three frames are three different
  // flat pictures.
  for (int frame = 0; frame < 3; ++frame) clip += "FRAME\n" + std::string(16 * 16 * 3, (char)(0x40 + 0x30 * frame));
  return clip;
}

// These markers are compared as text with FileState::before, so a file whose real contents are one
// of these words cannot be described in a row.
const char* const Clip = "@clip";  // "before" of a file: the tiny clip
const char* const Fifo = "@fifo";
const char* const Folder = "@folder";
const std::string ListText = "<Key-frame List>\n1\n<End of Key-frame List>\n";

// CheckFile turns each value into a check once the command has ended. Same compares with the state
// read before the run; Absent, Avi and Log look at the path as it is afterwards.
enum class After {
  Same,     // byte-identical to before
  Absent,   // never created
  Avi,      // an AVI of the clip's three frames
  Log,      // a key-frame log with its end line
  Changed,  // no longer what it was (an output that was overwritten)
};

// Files are made in the order a row lists them, so the target of a hard link has to come before
// the link. A symbolic link may come first, or point to a name that does not exist. When linkTo is
// set, before is ignored.
struct FileState {
  std::string name;    // in the row's folder
  std::string before;  // contents, or Clip/Fifo/Folder; "": not there (unless a link)
  After after;
  std::string linkTo;  // makes name a link to this file of the folder ("=" hard, "->" symbolic)
};

// A file the command touches but the row does not list goes unchecked, so an output that must not
// appear needs its own entry with After::Absent.
struct Row {
  const char* what;
  std::string arguments;  // {d} stands for the row's folder
  std::vector<FileState> files;
  int code;
  // Each piece is searched for on its own, so their order and the text between them are free.
  std::vector<std::string> says;  // each in stderr or stdout
};

std::string Expand(std::string text, const std::string& folder) {
  // The search starts again from the front after each replacement and ends when no "{d}" is left,
  // so the folder's own path must not contain "{d}". "{d}/in.y4m -o {d}/out.avi" takes two rounds.
  for (size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, folder);
  return text;
}

std::string StateText(const std::string& path) {
  struct stat status;
  // lstat looks at the name itself, so a symbolic link whose target is missing is not reported as
  // absent. For a link that does lead to a file, ReadText reads through it, and the comparison is
  // of the target's bytes.
  if (lstat(path.c_str(), &status) != 0) return "<absent>";
  return ReadText(path);
}

// ASSERT_EQ needs a function that returns void, and leaves only this function when it fails: the
// test is marked as failed, but the caller carries on with the row.
void MakeFile(const std::string& folder, const FileState& file) {
  const std::string path = folder + "/" + file.name;
  if (!file.linkTo.empty()) {
    const bool hard = file.linkTo[0] == '=';
    // "=in.y4m" loses one character and "->in.y4m" two; both leave "in.y4m".
    const std::string target = file.linkTo.substr(hard ? 1 : 2);
    // link() resolves its first path from the test's working directory, so it needs the folder in
    // front. A symbolic link's text is resolved from the folder that holds the link, so the bare
    // name is enough there.
    ASSERT_EQ(0, hard ? link((folder + "/" + target).c_str(), path.c_str()) : symlink(target.c_str(), path.c_str()));
  } else if (file.before == Fifo) {
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  } else if (file.before == Folder) {
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  } else if (file.before == Clip) {
    WriteFile(path, TinyClip());
  } else if (!file.before.empty()) {
    // An empty before creates nothing, so a row cannot ask for an existing file of zero bytes.
    WriteFile(path, file.before);
  }
}

void CheckFile(const std::string& folder, const FileState& file, const std::string& before, const char* what) {
  const std::string path = folder + "/" + file.name;
  // The row and file name are attached to every failure below, including those that leave the
  // function early.
  SCOPED_TRACE(std::string(what) + ": " + file.name);
  switch (file.after) {
    case After::Same:
      // Comparing inside EXPECT_TRUE keeps the files' raw bytes out of the failure message, which
      // EXPECT_EQ would print.
      EXPECT_TRUE(StateText(path) == before) << "changed";
      break;
    case After::Absent:
      EXPECT_EQ("<absent>", StateText(path));
      break;
    case After::Changed:
      EXPECT_NE(before, StateText(path));
      break;
    case After::Avi: {
      AviContents contents;
      std::string error;
      // A file that cannot be parsed ends the check here, before its sample count is looked at.
      ASSERT_TRUE(ReadAviContents(path, &contents, &error)) << error;
      // One sample for each of TinyClip's frames; the number has to follow that clip.
      EXPECT_EQ(3u, contents.samples.size());
      break;
    }
    case After::Log:
      EXPECT_NE(std::string::npos, ReadText(path).find("<End of Key-frame List>")) << ReadText(path);
      break;
  }
}

// Shared by the rows that read the tiny clip. Because it carries After::Same, each of them also
// proves that the input came through untouched.
const FileState In{"in.y4m", Clip, After::Same, ""};

TEST(JobFiles, EveryFileKeepsItsState) {
  // The expected codes fall into groups: 2 for a command refused before the job, such as two
  // options naming one file or an output that exists; 3 for an input or marks file that cannot be
  // used; 1 for a job that fails or whose log cannot be written. A malformed --list gives 1, while
  // malformed --marks gives 3. A failed log still leaves a complete AVI. List numbers count from
  // 0: in the three-frame clip, a list holding just 3 gives an empty plan.
  const Row rows[] = {
      {"-o onto the input", "{d}/in.y4m -o {d}/in.y4m -y --driver ref", {In}, 2, {"the input", "-o", "same file"}},
      {"-o onto the input by another name", "{d}/in.y4m -o {d}/../$(basename {d})/in.y4m -y --driver ref", {In}, 2,
       {"same file"}},
      {"-o onto a hard link of the input", "{d}/in.y4m -o {d}/hard.avi -y --driver ref",
       {In, {"hard.avi", "", After::Same, "=in.y4m"}}, 2, {"the input", "-o"}},
      {"-o onto a symbolic link to the input", "{d}/in.y4m -o {d}/soft.avi -y --driver ref",
       {In, {"soft.avi", "", After::Same, "->in.y4m"}}, 2, {"the input", "-o"}},
      {"--log onto the input", "{d}/in.y4m -o {d}/out.avi --log {d}/in.y4m -y --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 2, {"the input", "--log"}},
      {"-o onto --list", "{d}/in.y4m -o {d}/keys.txt --list {d}/keys.txt -y --driver ref",
       {In, {"keys.txt", ListText, After::Same, ""}}, 2, {"--list", "-o"}},
      {"--stats onto the input", "{d}/in.y4m -o {d}/out.avi --stats {d}/in.y4m -y --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 2, {"the input", "--stats"}},
      {"--svg onto -o", "{d}/in.y4m -o {d}/out.avi --svg {d}/out.avi --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 2, {"-o", "--svg"}},
      {"the report's --svg onto its AVI", "report {d}/in.avi --svg {d}/in.avi",
       {{"in.avi", "RIFF", After::Same, ""}}, 2, {"the AVI", "--svg", "same file"}},
      {"the report's --svg onto its source", "report {d}/in.avi --source {d}/in.y4m --svg {d}/in.y4m",
       {In, {"in.avi", "RIFF", After::Same, ""}}, 2, {"--source", "--svg"}},
      {"the report keeps an existing picture", "report {d}/in.avi --svg {d}/old.svg",
       {{"in.avi", "RIFF", After::Same, ""}, {"old.svg", "<svg/>", After::Same, ""}}, 2, {"already exists"}},
      {"--log onto --marks", "{d}/in.y4m -o {d}/out.avi --marks {d}/keys.txt --log {d}/keys.txt -y --driver ref",
       {In, {"keys.txt", ListText, After::Same, ""}, {"out.avi", "", After::Absent, ""}}, 2, {"--marks", "--log"}},
      {"--log onto -o, neither there yet", "{d}/in.y4m -o {d}/out.avi --log {d}/out.avi --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 2, {"-o", "--log"}},
      {"--log onto a dangling link to -o", "{d}/in.y4m -o {d}/out.avi --log {d}/soft.txt --driver ref",
       {In, {"soft.txt", "", After::Same, "->out.avi"}, {"out.avi", "", After::Absent, ""}}, 2, {"-o", "--log"}},
      {"-o - ", "{d}/in.y4m -o - --driver ref", {In}, 2, {"-o -", "standard output"}},
      {"an existing output without -y", "{d}/in.y4m -o {d}/out.txt --driver ref",
       {In, {"out.txt", "notes", After::Same, ""}}, 2, {"already exists", "-y"}},
      {"an existing log without -y", "{d}/in.y4m -o {d}/out.avi --log {d}/log.txt --driver ref",
       {In, {"log.txt", "notes", After::Same, ""}, {"out.avi", "", After::Absent, ""}}, 2, {"already exists"}},
      {"-n keeps an existing output", "{d}/in.y4m -o {d}/out.txt -n --driver ref",
       {In, {"out.txt", "notes", After::Same, ""}}, 2, {"already exists. Exiting."}},
      {"-y overwrites", "{d}/in.y4m -o {d}/out.avi --log {d}/log.txt -y --driver ref",
       {In, {"out.avi", "notes", After::Avi, ""}, {"log.txt", "notes", After::Log, ""}}, 0, {"wrote 3 of 3"}},
      {"-o a folder", "{d}/in.y4m -o {d}/sub -y --driver ref", {In, {"sub", Folder, After::Same, ""}}, 2,
       {"folder"}},
      {"--list a device", "{d}/in.y4m -o {d}/out.avi --list /dev/zero --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 3, {"/dev/zero", "not a regular file"}},
      {"--list a FIFO", "{d}/in.y4m -o {d}/out.avi --list {d}/fifo --driver ref",
       {In, {"fifo", Fifo, After::Same, ""}, {"out.avi", "", After::Absent, ""}}, 3, {"not a regular file"}},
      {"--list a folder", "{d}/in.y4m -o {d}/out.avi --list {d}/sub --driver ref",
       {In, {"sub", Folder, After::Same, ""}, {"out.avi", "", After::Absent, ""}}, 3, {"folder"}},
      {"--marks a device", "{d}/in.y4m -o {d}/out.avi --marks /dev/zero --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 3, {"--marks", "not a regular file"}},
      {"--marks a FIFO", "{d}/in.y4m -o {d}/out.avi --marks {d}/fifo --driver ref",
       {In, {"fifo", Fifo, After::Same, ""}, {"out.avi", "", After::Absent, ""}}, 3, {"--marks", "FIFO"}},
      // Refusals the plug-in does not explain, told by the host.
      {"a list out of order", "{d}/in.y4m -o {d}/out.avi --list {d}/keys.txt --driver ref",
       {In, {"keys.txt", "notes\n<Key-frame List>\n1\n10\n7\n<End of Key-frame List>\n", After::Same, ""}}, 1,
       {"keys.txt' line 5: 7 is not greater than 10"}},
      {"a list without its end line", "{d}/in.y4m -o {d}/out.avi --list {d}/keys.txt --driver ref",
       {In, {"keys.txt", "<Key-frame List>\n1\n", After::Same, ""}}, 1, {"no end line", "ends at line 3"}},
      {"a list without a header", "{d}/in.y4m -o {d}/out.avi --list {d}/keys.txt --driver ref",
       {In, {"keys.txt", "1\n2\n", After::Same, ""}}, 1, {"no header line"}},
      {"a plan that names no frame of the clip", "{d}/in.y4m -o {d}/out.avi --list {d}/keys.txt --driver ref",
       {In, {"keys.txt", "<Key-frame List>\n3\n<End of Key-frame List>\n", After::Same, ""}}, 1,
       {"the plan is empty", "3 frames"}},
      {"marks that name no frame", "{d}/in.y4m -o {d}/out.avi --marks {d}/keys.txt --driver ref",
       {In, {"keys.txt", "<Key-frame List>\n<End of Key-frame List>\n", After::Same, ""}}, 1,
       {"the plan is empty", "marks"}},
      {"marks out of order", "{d}/in.y4m -o {d}/out.avi --marks {d}/keys.txt --driver ref",
       {In, {"keys.txt", "<Key-frame List>\n2\n1\n<End of Key-frame List>\n", After::Same, ""},
        {"out.avi", "", After::Absent, ""}},
       3, {"--marks", "line 3: 1 is not greater than 2"}},
      {"--key-info file without --list", "{d}/in.y4m -o {d}/out.avi --key-info file --driver ref",
       {In, {"out.avi", "", After::Absent, ""}}, 2, {"--key-info file needs --list"}},
      {"a key interval beyond the rate control", "{d}/in.y4m -o {d}/out.avi --rate 2147483647 --key-interval 2 --driver ref",
       {In}, 1, {"key interval of 2 s", "4294967295 frames"}},
      {"a size the codec refuses", "{d}/raw.bgr --size 1x1 --rate 25 -o {d}/out.avi",
       {{"raw.bgr", std::string(9, '\x80'), After::Same, ""}}, 1, {"MP42 encoder refuses 1x1 frames", "square frames"}},
      // What the system says when the bytes do not reach the disk.
      {"-o /dev/full", "{d}/in.y4m -o /dev/full -y --driver ref", {In}, 1, {"/dev/full", "No space left on device"}},
      {"--log /dev/full", "{d}/in.y4m -o {d}/out.avi --log /dev/full -y --driver ref",
       {In, {"out.avi", "", After::Avi, ""}}, 1, {"warning", "log", "No space left on device"}},
      {"--log in a missing folder", "{d}/in.y4m -o {d}/out.avi --log {d}/none/log.txt --driver ref",
       {In, {"out.avi", "", After::Avi, ""}}, 1, {"warning", "none/log.txt", "No such file or directory"}},
      {"-o in a missing folder", "{d}/in.y4m -o {d}/none/out.avi --driver ref", {In}, 1,
       {"cannot write", "No such file or directory"}},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = Temp("row" + std::to_string(index++));
    // Whatever an earlier run left in the folder is removed first; a leftover out.avi would
    // otherwise fail the After::Absent rows and trip the ones run without -y.
    ASSERT_EQ(0, std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()));
    // Runs parallel to row.files: entry i is the state of file i before the command.
    std::vector<std::string> before;
    for (const FileState& file : row.files) {
      MakeFile(folder, file);
      // Opening a FIFO to read blocks until somebody writes to it, so its state is not read. The
      // empty entry still has to be pushed, or the later indexes would no longer match row.files.
      before.push_back(file.before == Fifo || file.before == Folder ? "" : StateText(folder + "/" + file.name));
    }
    // A FIFO the host opened would hold the run up: the timeout shows it.
    const Ran ran = RunCommand("timeout 20 " + Binary + " " + Expand(row.arguments, folder));
    // timeout exits with 124 when it has to stop the program, a code no row expects, so a hang
    // shows up here as a wrong exit code.
    EXPECT_EQ(row.code, ran.code) << ran.err;
    for (const std::string& word : row.says)
      EXPECT_NE(std::string::npos, (ran.err + ran.out).find(word)) << "missing '" << word << "' in:\n" << ran.err;
    for (size_t i = 0; i < row.files.size(); ++i) {
      // Reading a FIFO here would block the test itself. For FIFOs and folders the row's After
      // value is therefore not consulted; what counts for them is the exit code and the message.
      if (row.files[i].before == Fifo || row.files[i].before == Folder) continue;
      CheckFile(folder, row.files[i], before[i], row.what);
    }
  }
}

// On a terminal the question is asked, and only "y" overwrites.
TEST(JobFiles, OverwriteIsAskedOnATerminal) {
  // An empty line takes the default of "[y/N]", so it has to end like "n": code 2 and the old file
  // kept.
  struct Row {
    const char* answer;
    int code;
    bool overwritten;
  } rows[] = {{"y\n", 0, true}, {"n\n", 2, false}, {"\n", 2, false}};
  const std::string clip = Temp("in.y4m"), out = Temp("out.avi");
  WriteFile(clip, TinyClip());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    // Written anew for each row, since the "y" row leaves an AVI in its place.
    WriteFile(out, "notes");
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, which is what makes
    // the program ask. The parent holds the other end in terminal: it reads what the program
    // prints and writes what a user would type.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Neither -y nor -n is given, as either would settle the question before it is asked.
      execl(Binary.c_str(), Binary.c_str(), clip.c_str(), "--driver", "ref", "-o", out.c_str(), (char*)nullptr);
      // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The question may arrive split over several reads, so the text is gathered and searched as a
    // whole.
    while (seen.find("Overwrite? [y/N]") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      const ssize_t got = read(terminal, buffer, sizeof buffer);
      // If the program ends without asking, the read stops yielding data and the check below shows
      // what was printed instead.
      if (got <= 0) break;
      seen.append(buffer, (size_t)got);
    }
    EXPECT_NE(std::string::npos, seen.find("File '" + out + "' already exists. Overwrite? [y/N]")) << seen;
    // The newline in each answer matters: the terminal hands input over line by line, so the
    // program would not receive a bare "y".
    ASSERT_EQ((ssize_t)std::strlen(row.answer), write(terminal, row.answer, std::strlen(row.answer)));
    // The terminal is drained so that the program never waits on a full one.
    char buffer[256];
    // Once the program has ended and its side of the terminal is closed, read returns an error on
    // Linux rather than 0; "> 0" covers both.
    while (read(terminal, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Closed after waitpid, because closing this end while the program runs would send it SIGHUP,
    // which the program takes as a request to stop.
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(row.code, WEXITSTATUS(status));
    EXPECT_EQ(row.overwritten, ReadText(out) != "notes");
  }
}

// Two signals sent back to back are both pending when the child next runs,
// and the kernel hands pending signals over lowest number first, whatever
// order they were sent in; so the next one is sent only once the child has
// taken the last.
bool WaitUntilTaken(pid_t child, int signal) {
  const std::string status = "/proc/" + std::to_string(child) + "/status";
  // The kernel's masks keep signal n in bit n - 1: SIGHUP (1) is 0x1, SIGINT (2) is 0x2 and
  // SIGTERM (15) is 0x4000.
  const unsigned long long bit = 1ull << (signal - 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = ReadText(status);
    unsigned long long pending = 0;
    // SigPnd holds signals pending for the one thread, ShdPnd those pending for the whole process.
    // kill() addresses the process, so its signals appear in the second; both are merged. A field
    // that is not found adds nothing.
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
      const size_t at = text.find(field);
      // strtoull skips the blank after the colon and stops at the line's end, so the field needs
      // no cutting out.
      if (at != std::string::npos) pending |= std::strtoull(text.c_str() + at + std::strlen(field), nullptr, 16);
    }
    // A clear bit means that the signal has been delivered, not that the job has finished reacting
    // to it.
    if ((pending & bit) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The signal was still pending after 30 seconds; the caller reports this as a failure.
  return false;
}

// SIGTERM and SIGHUP stop the job as Ctrl-C does; a second stop while the
// file is finished is taken and ignored; a third ends the program.
TEST(JobFiles, StopsKeepTheFile) {
  // An orderly stop exits with 128 plus the signal's number: 128 + 2 = 130, 128 + 15 = 143, 128 +
  // 1 = 129. The first signal decides, so SIGTERM followed by SIGINT still gives 143.
  struct Row {
    const char* what;
    std::vector<int> signals;
    int code;  // -1: ended by the last signal itself
  } rows[] = {
      {"Ctrl-C", {SIGINT}, 130},
      {"SIGTERM", {SIGTERM}, 143},
      {"SIGHUP", {SIGHUP}, 129},
      {"two Ctrl-C in a row", {SIGINT, SIGINT}, 130},
      {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, 143},
      // Signals of one kind count once; a third stop ends the program.
      {"three", {SIGINT, SIGTERM, SIGHUP}, -1},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string avi = Temp("stop" + std::to_string(index) + ".avi"),
                      log = Temp("stop" + std::to_string(index) + ".txt"),
                      err = Temp("stop" + std::to_string(index) + "-err.txt");
    ++index;
    // An old err file could already hold "frame 0/150" and set the signals off too early. An old
    // AVI or log would get the command refused, since it runs without -y.
    for (const std::string& path : {avi, log, err}) std::remove(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Progress goes to a file so that the parent can poll it while the job runs.
      FILE* errors = std::freopen(err.c_str(), "w", stderr);
      FILE* output = std::freopen("/dev/null", "w", stdout);
      (void)errors;
      (void)output;
      execl(Binary.c_str(), Binary.c_str(), "--sample", "--driver", "ref", "--log", log.c_str(), "-o", avi.c_str(),
            (char*)nullptr);
      // 127 matches none of the expected codes, so a program that cannot be started fails the row.
      _exit(127);
    }
    // Frame 0 is written once its progress has been shown.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Signalling before this point could stop the job with no frame written, and the check for at
    // least one sample would fail.
    while (ReadText(err).find("frame 0/150") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (size_t i = 0; i < row.signals.size(); i++) {
      kill(child, row.signals[i]);
      // There is nothing to keep in order after the last signal, and it may end the child; waitpid
      // below picks up the result.
      if (i + 1 < row.signals.size()) {
        EXPECT_TRUE(WaitUntilTaken(child, row.signals[i]));
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // When the signal itself ends the program there is no exit code, and nothing is required of
    // the AVI or log, as the finishing was cut short.
    if (row.code < 0) {
      EXPECT_TRUE(WIFSIGNALED(status)) << ReadText(err);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << ReadText(err);
    EXPECT_EQ(row.code, WEXITSTATUS(status)) << ReadText(err);
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
    // At least frame 0 must be there, and fewer than the sample's 150 frames, which shows that the
    // job was really cut short and did not simply run to its end.
    EXPECT_GE(contents.samples.size(), 1u);
    EXPECT_LT(contents.samples.size(), 150u);
    // The log has to be closed properly too: its end line is written even though the job stopped
    // early.
    EXPECT_NE(std::string::npos, ReadText(log).find("<End of Key-frame List>"));
  }
}

}  // namespace
