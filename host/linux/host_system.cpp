#include "host/host_system.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool SeekFile(FILE* file, int64_t offset) { return fseeko(file, (off_t)offset, SEEK_SET) == 0; }

int64_t TellFile(FILE* file) { return (int64_t)ftello(file); }

int64_t FileSize(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  fseeko(file, here, SEEK_SET);
  return (int64_t)size;
}
