#include "keylist/list_reader.h"

#include <cstring>

namespace {

const int kLineBufferBytes = 256;

}  // namespace

ListWalk WalkListEntries(TextFile* list, ListEntryVisitor visit, void* context) {
  ListWalk walk = {ListOk, 0, 1, 0, 0};
  char line[kLineBufferBytes];
  uint32_t last = 0;
  for (;;) {
    // Cleared, so that a line feed found below is this line's own, even
    // after a NUL byte that ends the text early.
    std::memset(line, 0, sizeof line);
    if (!GetLine(list, line, kLineBufferBytes)) {
      walk.fault = ListNoEndLine;
      return walk;
    }
    if (IsListEndLine(line)) return walk;
    const uint32_t v = ParseListEntry(line);
    if (v != 0) {
      if (v <= last) {
        walk.fault = ListOutOfOrder;
        walk.value = v;
        walk.last = last;
        return walk;
      }
      last = v;
    }
    if (visit != nullptr) visit(context, v);
    walk.lines++;
    // A line longer than the buffer arrives in pieces; only its end moves on.
    if (std::memchr(line, '\n', sizeof line) != nullptr) walk.lineNumber++;
  }
}

void AddHeaderLineNumber(TextFile* list, ListWalk* walk) {
  if (list->stream == nullptr || !SeekMarker(list, ListHeaderText, 1)) return;
  const long headerEnd = std::ftell(list->stream);
  if (headerEnd < 0 || std::fseek(list->stream, 0, SEEK_SET) != 0) return;
  // The header's own line end is among them: the line after it is one more.
  uint64_t lineEnds = 0;
  for (long i = 0; i < headerEnd; ++i)
    if (std::getc(list->stream) == '\n') lineEnds++;
  walk->lineNumber += lineEnds;
}

ListWalk ReadListFile(const char* path, ListEntryVisitor visit, void* context) {
  ListWalk walk = {ListCannotOpen, 0, 0, 0, 0};
  TextFile list = {nullptr};
  if (!OpenTextFile(&list, path, "r")) return walk;
  if (!SeekMarker(&list, ListHeaderText, 1)) {
    walk.fault = ListNoHeader;
  } else {
    walk = WalkListEntries(&list, visit, context);
    AddHeaderLineNumber(&list, &walk);
  }
  CloseTextFile(&list);
  return walk;
}
