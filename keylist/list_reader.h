// The entry lines of a key-frame list, read the one way the plan reads them:
// from just after the header line to the end line, every non-zero entry
// greater than the non-zero entry before it. Whoever else reads a list (the
// host's marks, a check of a written log) reads it through this too, so that
// a file means the same everywhere and a refusal can say where and why.
#pragma once

#include <cstdint>

#include "keylist/list_file.h"

enum ListFault { ListOk = 0, ListCannotOpen, ListNoHeader, ListNoEndLine, ListOutOfOrder };

struct ListWalk {
  int fault;       // a ListFault
  uint64_t lines;  // entry lines read before the end line or the fault
  // Where the walk stopped: the faulting line, or for ListNoEndLine the line
  // after the last. Counted from 1 at the line after the header while
  // walking; from the top of the file once ReadListFile or
  // AddHeaderLineNumber has placed it.
  uint64_t lineNumber;
  uint32_t value, last;  // ListOutOfOrder: the entry, and the one it does not exceed
};

// Called with each entry line's value, in file order, once it has passed the order check.
typedef void (*ListEntryVisitor)(void* context, uint32_t value);

// Reads from where the header search left the file to the end line.
ListWalk WalkListEntries(TextFile* list, ListEntryVisitor visit, void* context);

// Counts the lines up to the header, for a walk's line number to count from
// the top of the file; leaves the file where the header search leaves it.
void AddHeaderLineNumber(TextFile* list, ListWalk* walk);

// Opens path, finds the header, walks the entries and closes the file.
// visit may be null.
ListWalk ReadListFile(const char* path, ListEntryVisitor visit, void* context);
