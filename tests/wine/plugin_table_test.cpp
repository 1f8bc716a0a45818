// Loads the built module as the host does and pins what the host reads from
// it: the 104 bytes of the plug-in table with its texts, and the configuration
// block's get/set answers on a freshly loaded module.
//
//   plugin_table_test.exe [PATH\tr8k_au.auo]
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tests/wine/check_harness.h"

namespace {

// Treats the loaded module as raw memory: table words are read at byte offsets, pointers are
// bounded against the mapped image, and the entries are then called through those same words. main
// checks the table and its texts first, then snapshots the configuration block around two
// initEntry calls, and only then runs the get/set sequence, which overwrites the block. Table
// words hold whole pointers in 32 bits, so the test and the module must both be 32-bit. Outcomes
// go into the shared checkTally, which CheckSummary turns into the exit status.
typedef void* (*GetTableFunction)(void);
typedef int32_t (*NoArgumentEntry)(void);
typedef int32_t (*BlockEntry)(void* data, int32_t size);

// 26 words of four bytes: ten named ones at offsets 0 to 36, then sixteen reserved ones at 40 to
// 100.
const int TableBytes = 104;
const int BlockBytes = 256;

// Copying with memcpy avoids alignment and aliasing trouble; offset may be at most TableBytes - 4.
uint32_t WordAt(const unsigned char* table, int offset) {
  uint32_t word;
  std::memcpy(&word, table + offset, 4);
  return word;
}

// Half-open range: end is the first address past the image.
struct ModuleImage {
  uintptr_t begin;
  uintptr_t end;
};

// An HMODULE is the address where the module is mapped, so its headers can be read in place:
// e_lfanew leads from the DOS header to the NT headers, whose SizeOfImage spans all mapped
// sections.
ModuleImage ImageOf(HMODULE module) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return {uintptr_t(base), uintptr_t(base) + nt->OptionalHeader.SizeOfImage};
}

// A null word fails here too, since begin is never 0.
bool Inside(ModuleImage image, uint32_t address) {
  return address >= image.begin && address < image.end;
}

void CheckTexts(const unsigned char* table, ModuleImage image) {
  static const char pluginName[] = "Tovan r8k";
  // 42 bytes by sizeof: 17 + 6 + 14 + 4 for the four texts with their NULs, plus the closing one.
  // strlen would stop after 16.
  static const char saveFilter[] = "AVI Movie(*.avi)\0*.avi\0AllFile (*.*)\0*.*\0";
  // A hex escape takes every hex digit that follows, so the space after \xCD is what ends it.
  static const char infoText[] = "Tovan r8k\x8F\x6F\x97\xCD version 0.00";
  struct TextRow {
    const char* name;
    int offset;
    const char* bytes;
    size_t size;  // including every terminating NUL
  };
  // sizeof counts the literal's own closing NUL, which makes the filter's
  // final empty text.
  const TextRow rows[] = {
      {"pluginName", 4, pluginName, sizeof pluginName},
      {"saveFilter", 8, saveFilter, sizeof saveFilter},
      {"infoText", 12, infoText, sizeof infoText},
  };
  for (const TextRow& row : rows) {
    uint32_t address = WordAt(table, row.offset);
    // The range check comes before the read, so a bad pointer is reported as a failure instead of
    // being dereferenced.
    if (!Check(Inside(image, address), "text lies in the module's static data", row.name)) continue;
    CheckBytes(reinterpret_cast<const void*>(uintptr_t(address)), row.bytes, row.size, "bytes", row.name);
  }
}

void CheckWords(const unsigned char* table, ModuleImage image) {
  struct WordRow {
    const char* name;
    int offset;
    bool entryPoint;  // otherwise the word must be 0
  };
  // exitEntry is expected to be null, so the pairwise comparison below leaves offset 20 out.
  const WordRow rows[] = {
      {"flags", 0, false},           {"initEntry", 16, true},      {"exitEntry", 20, false},
      {"outputEntry", 24, true},     {"configEntry", 28, true},    {"configGetEntry", 32, true},
      {"configSetEntry", 36, true},
  };
  for (const WordRow& row : rows) {
    uint32_t word = WordAt(table, row.offset);
    if (row.entryPoint)
      Check(Inside(image, word), "entry point lies in the module", row.name);
    else
      CheckEqual(word, 0, "word is 0", row.name);
  }
  for (int offset = 40; offset < TableBytes; offset += 4) {
    char name[32];
    std::snprintf(name, sizeof name, "reserved word at %d", offset);
    CheckEqual(WordAt(table, offset), 0, "word is 0", name);
  }
  // Five distinct functions: a table that repeats one pointer sends the host
  // to the wrong entry point.
  for (int a = 16; a < 40; a += 4)
    for (int b = a + 4; b < 40; b += 4)
      if (a != 20 && b != 20) Check(WordAt(table, a) != WordAt(table, b), "entry points differ", "table");
}

enum class BlockCall { Get, Set };

// The calls run in this order against one freshly loaded module; each row
// names the block that must be held after it.
void CheckConfigBlock(BlockEntry getEntry, BlockEntry setEntry) {
  // The remaining 252 bytes are zero-initialised and are compared as well.
  unsigned char fresh[BlockBytes] = {0x5F, 0x25, 0x64, 0x00};
  // One byte longer than a block, so the set call with size 257 still has that many readable bytes
  // behind its pointer.
  unsigned char first[BlockBytes + 1], second[BlockBytes + 1];
  for (int i = 0; i <= BlockBytes; ++i) {
    // The two patterns differ at every index, for example 1 against 255 at index 0, so a partly
    // applied set shows up wherever it happens.
    first[i] = static_cast<unsigned char>(i * 7 + 1);
    second[i] = static_cast<unsigned char>(0xFF - i);
  }
  struct BlockRow {
    const char* name;
    BlockCall call;
    const unsigned char* data;  // for Set; Get with null passes a null pointer
    bool nullData;
    int32_t size;
    int32_t result;
    const unsigned char* heldAfter;
  };
  // Row order matters: the refused set after the accepted one expects first to be held still,
  // which only the row before it stored.
  const BlockRow rows[] = {
      {"get on a fresh module", BlockCall::Get, nullptr, false, 256, 256, fresh},
      {"get with a null pointer", BlockCall::Get, nullptr, true, 256, 256, fresh},
      {"get with size 0 copies all", BlockCall::Get, nullptr, false, 0, 256, fresh},
      {"get with a negative size copies all", BlockCall::Get, nullptr, false, -1, 256, fresh},
      {"set with size 255 is refused", BlockCall::Set, first, false, 255, 0, fresh},
      {"set with size 257 is refused", BlockCall::Set, first, false, 257, 0, fresh},
      {"set with size 0 is refused", BlockCall::Set, first, false, 0, 0, fresh},
      {"set with size 256 is taken", BlockCall::Set, first, false, 256, 256, first},
      {"a refused set keeps the taken block", BlockCall::Set, second, false, 255, 0, first},
      {"a second set replaces it", BlockCall::Set, second, false, 256, 256, second},
  };
  for (const BlockRow& row : rows) {
    unsigned char out[BlockBytes + 16];
    // Refilled for every row, so bytes left by an earlier get cannot satisfy a later comparison.
    std::memset(out, 0xAA, sizeof out);
    int32_t result;
    if (row.call == BlockCall::Get) {
      // With a null pointer only the returned size can be checked.
      result = getEntry(row.nullData ? nullptr : out, row.size);
      if (!row.nullData) {
        CheckBytes(out, row.heldAfter, BlockBytes, "copied block", row.name);
        unsigned char guard[16];
        std::memset(guard, 0xAA, sizeof guard);
        CheckBytes(out + BlockBytes, guard, sizeof guard, "nothing written past 256 bytes", row.name);
      }
    } else {
      result = setEntry(const_cast<unsigned char*>(row.data), row.size);
      // A set is judged by a separate get, which also reveals a refused call that changed the
      // block anyway.
      CheckEqual(getEntry(out, BlockBytes), 256, "following get returns 256", row.name);
      CheckBytes(out, row.heldAfter, BlockBytes, "block held afterwards", row.name);
    }
    CheckEqual(result, row.result, "result", row.name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "tr8k_au.auo";
  HMODULE module = LoadLibraryA(path);
  if (!Check(module != nullptr, "LoadLibraryA loads the module", path)) return CheckSummary();
  GetTableFunction getTable = reinterpret_cast<GetTableFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
  // GetProcAddress matches the exact name, so an export decorated as _GetOutputPluginTable@0 would
  // give null here.
  if (!Check(getTable != nullptr, "GetOutputPluginTable is exported undecorated")) return CheckSummary();

  ModuleImage image = ImageOf(module);
  const unsigned char* table = static_cast<const unsigned char*>(getTable());
  Check(Inside(image, uint32_t(uintptr_t(table))), "table lies in the module's static data");
  for (int call = 0; call < 3; ++call) Check(getTable() == table, "same table address on every call");

  CheckWords(table, image);
  CheckTexts(table, image);

  // The block must be read before PluginInit to see it as loaded; PluginInit
  // must leave it alone as well.
  BlockEntry getEntry = reinterpret_cast<BlockEntry>(uintptr_t(WordAt(table, 32)));
  BlockEntry setEntry = reinterpret_cast<BlockEntry>(uintptr_t(WordAt(table, 36)));
  NoArgumentEntry initEntry = reinterpret_cast<NoArgumentEntry>(uintptr_t(WordAt(table, 16)));
  unsigned char before[BlockBytes];
  // This snapshot is only compared with the later one; its actual content is pinned by the first
  // row of CheckConfigBlock.
  getEntry(before, BlockBytes);
  CheckEqual(initEntry(), 1, "PluginInit returns 1");
  CheckEqual(initEntry(), 1, "a second PluginInit returns 1");
  unsigned char after[BlockBytes];
  getEntry(after, BlockBytes);
  CheckBytes(after, before, BlockBytes, "PluginInit leaves the configuration block alone");

  // Has to follow the initEntry comparison, because it leaves the second pattern in the block.
  CheckConfigBlock(getEntry, setEntry);
  Check(getTable() == table, "table address unchanged after the calls");
  // After this the table, its texts and the entry pointers may no longer be used.
  FreeLibrary(module);
  return CheckSummary();
}
