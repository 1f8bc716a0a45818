#include "host/host_system.h"

#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

// tr8k.exe loads the plug-in with the system's codecs and reads no
// compressed media, so it writes video only.
HostFeatures ThisHost() { return HostFeatures(); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool SeekFile(FILE* file, int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int64_t TellFile(FILE* file) { return _ftelli64(file); }

bool ReadFileAt(FILE* file, int64_t offset, void* into, size_t bytes) {
  return SeekFile(file, offset) && std::fread(into, 1, bytes, file) == bytes;
}

// The system's own read-ahead is left to it.
void WillReadFile(FILE*, int64_t, int64_t) {}

int64_t FileSize(FILE* file) {
  const int64_t here = _ftelli64(file);
  if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t size = _ftelli64(file);
  _fseeki64(file, here, SEEK_SET);
  return size;
}

namespace {

// Windows compares names without regard to case.
std::string FullPathOf(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string text = length > 0 && length < sizeof full ? std::string(full, length) : path;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

std::string ErrorText(DWORD code) {
  char text[512] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

volatile LONG stopSignal = 0;
volatile LONG stopsSeen = 0;
HANDLE jobDone = nullptr;

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  // The third time the default handler ends the program.
  if (InterlockedIncrement(&stopsSeen) >= 3) return FALSE;
  InterlockedCompareExchange(&stopSignal, event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 1, 0);
  // A closed console ends the process as soon as this returns: hold it until
  // the AVI is finished (the system waits a few seconds at most).
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && jobDone != nullptr)
    WaitForSingleObject(jobDone, 4500);
  return TRUE;
}

}  // namespace

PathFacts LookAtPath(const std::string& path) {
  PathFacts facts;
  facts.resolved = FullPathOf(path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) facts.kind = PathKind::Other;
    facts.error = ErrorText(error);
    return facts;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    facts.kind = PathKind::Directory;
    return facts;
  }
  facts.kind = PathKind::Other;
  // No access asked for: the file is looked at, not opened for reading or writing.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)) {
    facts.kind = PathKind::Regular;
    facts.identified = true;
    facts.volume = info.dwVolumeSerialNumber;
    facts.file = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  }
  CloseHandle(file);
  return facts;
}

// _isatty holds for any character device, NUL included; only a console has a mode.
bool StdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string LastSystemError() { return ErrorText(GetLastError()); }

std::string WriteProblem(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastSystemError();
  LARGE_INTEGER size, end;
  size.QuadPart = 0;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
  end.QuadPart = 0;
  SetFilePointerEx(file, end, nullptr, FILE_END);
  const std::vector<char> block(65536, 0);
  DWORD written = 0;
  std::string problem;
  if (!WriteFile(file, block.data(), (DWORD)block.size(), &written, nullptr) || (disk && !FlushFileBuffers(file)))
    problem = LastSystemError();
  else if (written != block.size())
    problem = ErrorText(ERROR_DISK_FULL);
  if (disk) {
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    if (!SetEndOfFile(file) && problem.empty()) problem = LastSystemError();
  }
  CloseHandle(file);
  return problem;
}

void InstallStopHandler() {
  stopSignal = 0;
  stopsSeen = 0;
  if (jobDone == nullptr) jobDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(jobDone);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// Ctrl-C and Ctrl-Break count as SIGINT (2), a closed console or session as SIGHUP (1).
int StopSignal() { return (int)stopSignal; }

void StopHandlerJobDone() {
  if (jobDone != nullptr) SetEvent(jobDone);
}
