#include "host/host_system.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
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

bool MapFile(FILE* file, FileView* view) {
  *view = FileView();
  const int64_t size = FileSize(file);
  if (size <= 0 || (uint64_t)size > SIZE_MAX) return false;
  void* data = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
  if (data == MAP_FAILED) return false;
  madvise(data, (size_t)size, MADV_SEQUENTIAL);
  view->data = (const uint8_t*)data;
  view->size = size;
  return true;
}

void UnmapFile(FileView* view) {
  if (view->data != nullptr) munmap((void*)view->data, (size_t)view->size);
  *view = FileView();
}
