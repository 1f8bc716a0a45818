// The key-frame list text file: its small file operations and the log writer.
#pragma once

#include <cstdint>
#include <cstdio>

struct TextFile {
  FILE* stream;  // null when no file is open
};

int OpenTextFile(TextFile* file, const char* path, const char* mode);
int CloseTextFile(TextFile* file);
int PutText(TextFile* file, const char* text);
int PutFormatted(TextFile* file, const char* format, ...);
int GetLine(TextFile* file, char* buffer, int size);
int SeekMarker(TextFile* file, const char* marker, int rewind);
bool IsListEndLine(const char* line);
uint32_t ParseListEntry(const char* line);

// Writes jobContext's key-frame log to encoderSettings.logOutputPath.
int WriteKeyFrameLog(void);

extern const char ListHeaderText[];  // "<Key-frame List>\n"
extern const char ListEndText[];     // "<End of Key-frame List>\n"
