#include "host/host_system.h"

#include <io.h>

#include "platform/platform.h"

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool SeekFile(FILE* file, int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int64_t TellFile(FILE* file) { return _ftelli64(file); }

int64_t FileSize(FILE* file) {
  const int64_t here = _ftelli64(file);
  if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t size = _ftelli64(file);
  _fseeki64(file, here, SEEK_SET);
  return size;
}

// Frames are read into a buffer here; a mapped view would save one copy.
bool MapFile(FILE*, FileView* view) {
  *view = FileView();
  return false;
}

void UnmapFile(FileView* view) { *view = FileView(); }
