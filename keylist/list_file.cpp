#include "keylist/list_file.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "encode/job.h"
#include "platform/platform.h"
#include "plugin/settings.h"

const char ListHeaderText[] = "<Key-frame List>\n";
const char ListEndText[] = "<End of Key-frame List>\n";

namespace {

// wvsprintfA never writes more than this, its NUL included.
const int kFormatBufferBytes = 1024;

// The list is a text file, but the stream underneath is binary so that both
// targets produce and accept the same bytes: CR LF is written and folded here,
// never by the C library (which would turn our CR LF into CR CR LF on one
// target and leave it untouched on the other).
int ReadTextChar(FILE* stream) {
  int c = std::getc(stream);
  if (c != '\r') return c;
  int following = std::getc(stream);
  if (following == '\n') return '\n';
  // A bare CR is ordinary text; put back whatever came after it.
  if (following != EOF) std::ungetc(following, stream);
  return '\r';
}

int WriteBytes(FILE* stream, const char* bytes, size_t length) {
  if (length == 0) return 1;
  return std::fwrite(bytes, 1, length, stream) == length ? 1 : 0;
}

}  // namespace

int OpenTextFile(TextFile* file, const char* path, const char* mode) {
  file->stream = nullptr;
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return 0;
  // "r" and "w" become "rb" and "wb": the line ends are ours to handle.
  char binaryMode[8];
  size_t length = std::strlen(mode);
  if (length == 0 || length + 2 > sizeof(binaryMode)) return 0;
  std::memcpy(binaryMode, mode, length + 1);
  if (std::strchr(binaryMode, 'b') == nullptr) std::strcat(binaryMode, "b");
  file->stream = std::fopen(path, binaryMode);
  return file->stream != nullptr ? 1 : 0;
}

int CloseTextFile(TextFile* file) {
  if (file->stream == nullptr) return 1;
  // The C library releases the stream even when the close fails; keeping the
  // pointer would invite a second close of a dead stream.
  int closed = std::fclose(file->stream) == 0 ? 1 : 0;
  file->stream = nullptr;
  return closed;
}

int PutText(TextFile* file, const char* text) {
  if (file->stream == nullptr || text == nullptr) return 0;
  const char* runStart = text;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p != '\n') continue;
    if (!WriteBytes(file->stream, runStart, (size_t)(p - runStart))) return 0;
    if (!WriteBytes(file->stream, "\r\n", 2)) return 0;
    runStart = p + 1;
  }
  return WriteBytes(file->stream, runStart, std::strlen(runStart));
}

int PutFormatted(TextFile* file, const char* format, ...) {
  char* buffer = (char*)std::malloc(kFormatBufferBytes);
  if (buffer == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  buffer[kFormatBufferBytes - 1] = '\0';
  int result = PutText(file, buffer);
  std::free(buffer);
  return result;
}

int GetLine(TextFile* file, char* buffer, int size) {
  if (file->stream == nullptr || buffer == nullptr || size <= 0) return 0;
  int stored = 0;
  while (stored < size - 1) {
    int c = ReadTextChar(file->stream);
    if (c == EOF) break;
    buffer[stored++] = (char)c;
    if (c == '\n') break;
  }
  buffer[stored] = '\0';
  return stored > 0 ? 1 : 0;
}

int SeekMarker(TextFile* file, const char* marker, int rewind) {
  if (file->stream == nullptr || marker == nullptr || marker[0] == '\0') return 0;
  if (rewind == 1 && std::fseek(file->stream, 0, SEEK_SET) != 0) return 0;
  size_t length = std::strlen(marker);
  size_t matched = 0;
  // Deliberately no stepping back: a byte that breaks a partial match is
  // dropped, not tried again as the start of a new one.
  for (;;) {
    int c = ReadTextChar(file->stream);
    if (c == EOF) return 0;
    if ((unsigned char)c == (unsigned char)marker[matched]) {
      if (++matched == length) return 1;
    } else {
      matched = 0;
    }
  }
}

bool IsListEndLine(const char* line) {
  return std::strncmp(line, ListEndText, sizeof(ListEndText) - 1) == 0;
}

uint32_t ParseListEntry(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p++;
  }
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    uint32_t digit = (uint32_t)(*p - '0');
    // Once at the top the value stays there: every further digit overflows.
    value = value > (0xFFFFFFFFu - digit) / 10u ? 0xFFFFFFFFu : value * 10u + digit;
  }
  return negative ? 0u - value : value;
}

int WriteKeyFrameLog(void) {
  TextFile file = {nullptr};
  if (!OpenTextFile(&file, encoderSettings.logOutputPath, "w")) return 0;
  HGLOBAL block = jobContext.logHandle;
  const uint32_t* entries = (const uint32_t*)GlobalLock(block);
  if (entries == nullptr) {
    CloseTextFile(&file);
    return 0;
  }
  // The log is kept terminated, but a block is never read past its end even
  // if the terminator went missing.
  size_t slots = GlobalSize(block) / sizeof(uint32_t);
  int written = PutText(&file, ListHeaderText);
  for (size_t i = 0; written && i < slots && entries[i] != ListTerminator; i++) {
    written = PutFormatted(&file, "%d\n", (int32_t)entries[i]);
  }
  if (written) written = PutText(&file, ListEndText);
  // Bytes still in the stream's buffer have not reached the file; a full disk
  // shows only here, and a log cut short must not be reported as written.
  if (written && std::fflush(file.stream) != 0) written = 0;
  CloseTextFile(&file);
  GlobalUnlock(block);
  return written;
}
