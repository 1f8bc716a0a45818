// Plays the host around single output jobs, with the module loaded from its
// file and Wine's own AVIFile and codec manager underneath: pins the result
// of each job and the order of the host callbacks, and names the AVI files it
// leaves for run-suite.sh to read back.
//
//   job_calls_test.exe MODULE OUTDIR            jobs with the codec installed
//   job_calls_test.exe MODULE OUTDIR missing    jobs in a prefix without it
//
// Each written file is announced as "avi CASE FRAMES PATH" on stdout.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/dib_layout.h"
#include "platform/platform.h"
#include "plugin/host_records.h"
#include "tests/wine/check_harness.h"

namespace {

// What the host saw during one job, in call order.
struct HostEvent {
  char kind;  // 'a' checkAbort, 'p' reportProgress, 'f' getFrame, 'm' getFrameMark
  int32_t first;
  int32_t second;
};

struct HostState {
  std::vector<HostEvent> events;
  int32_t width = 0;
  int32_t height = 0;
  int32_t abortBefore = -1;  // checkAbort answers nonzero before this frame
  int32_t nextFrame = 0;     // the frame the next checkAbort precedes
  std::vector<unsigned char> pixels;
};

HostState host;

// A gradient that moves a little every frame, so delta frames carry changes.
void* GetFrame(int32_t frame) {
  host.events.push_back({'f', frame, 0});
  uint32_t row = DibRowBytes(host.width);
  host.pixels.assign(size_t(row) * host.height, 0);
  for (int32_t y = 0; y < host.height; ++y)
    for (int32_t x = 0; x < host.width; ++x) {
      unsigned char* p = &host.pixels[size_t(y) * row + size_t(x) * 3];
      p[0] = static_cast<unsigned char>(x * 4 + frame * 3);
      p[1] = static_cast<unsigned char>(y * 5 + frame);
      p[2] = static_cast<unsigned char>((x + y) * 2 - frame * 2);
    }
  host.nextFrame = frame + 1;
  return host.pixels.data();
}

int32_t CheckAbort(void) {
  host.events.push_back({'a', host.nextFrame, 0});
  return host.abortBefore >= 0 && host.nextFrame >= host.abortBefore;
}

int32_t ReportProgress(int32_t frame, int32_t frameCount) {
  host.events.push_back({'p', frame, frameCount});
  return 1;
}

int32_t GetFrameMark(int32_t frame) {
  host.events.push_back({'m', frame, 0});
  return 0;
}

enum class PathKind { Normal, Hundred, Empty };

// Avi: announced for reading back; Empty: the save path holds 0 bytes;
// Unchecked: whether a refused request touched the file is left open.
enum class FileAfter { Avi, Empty, Unchecked };

struct JobRow {
  const char* name;
  int32_t width, height, rate, scale, frameCount;
  int32_t abortBefore;
  PathKind path;
  int32_t result;
  int32_t framesFetched;  // frames 0 .. framesFetched-1, each once, in order
  FileAfter file;
};

// The callbacks a job that fetched `fetched` of `frameCount` frames must have
// made: per frame checkAbort, reportProgress(i, n), getFrame(i); one more
// checkAbort when the user stopped it.
std::vector<HostEvent> ExpectedEvents(const JobRow& row) {
  std::vector<HostEvent> events;
  if (row.result == 0) return events;
  for (int32_t i = 0; i < row.framesFetched; ++i) {
    events.push_back({'a', i, 0});
    events.push_back({'p', i, row.frameCount});
    events.push_back({'f', i, 0});
  }
  if (row.framesFetched < row.frameCount) events.push_back({'a', row.framesFetched, 0});
  return events;
}

std::string EventText(const std::vector<HostEvent>& events) {
  std::string text;
  for (const HostEvent& e : events) {
    char item[48];
    if (e.kind == 'p')
      std::snprintf(item, sizeof item, "%c(%d,%d) ", e.kind, e.first, e.second);
    else
      std::snprintf(item, sizeof item, "%c%d ", e.kind, e.first);
    text += item;
  }
  return text;
}

std::string PathFor(const std::string& outDir, const JobRow& row) {
  if (row.path == PathKind::Empty) return "";
  std::string path = outDir + "\\" + row.name;
  // A path of exactly 100 bytes: longer than the stream name's 63.
  if (row.path == PathKind::Hundred) path += std::string(100 - path.size() - 4, 'x');
  return path + ".avi";
}

bool StartsWithRiff(const std::string& path) {
  char head[4] = {0};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  size_t got = std::fread(head, 1, 4, f);
  std::fclose(f);
  return got == 4 && std::memcmp(head, "RIFF", 4) == 0;
}

long FileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

void WriteFileBytes(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fclose(f);
}

void RunJob(OutputPluginTable* table, const std::string& outDir, const JobRow& row) {
  host = HostState();
  host.width = row.width;
  host.height = row.height;
  host.abortBefore = row.abortBefore;
  std::string path = PathFor(outDir, row);
  // Old content at the save path shows that the job empties the file.
  if (!path.empty()) WriteFileBytes(path, "stale content from an earlier run");

  OutputRequest request;
  std::memset(&request, 0, sizeof request);
  request.width = row.width;
  request.height = row.height;
  request.rate = row.rate;
  request.scale = row.scale;
  request.frameCount = row.frameCount;
  request.savePath = path.c_str();
  request.getFrame = GetFrame;
  request.checkAbort = CheckAbort;
  request.reportProgress = ReportProgress;
  request.getFrameMark = GetFrameMark;

  CheckEqual(table->outputEntry(&request), row.result, "job result", row.name);
  std::vector<HostEvent> expected = ExpectedEvents(row);
  std::string got = EventText(host.events), want = EventText(expected);
  if (!Check(got == want, "host callbacks in order", row.name))
    std::printf("  got:  %s\n  want: %s\n", got.c_str(), want.c_str());

  if (row.file == FileAfter::Avi) {
    Check(StartsWithRiff(path), "an AVI file replaced the old content", row.name);
    std::printf("avi %s %d %s\n", row.name, row.framesFetched, path.c_str());
  } else if (row.file == FileAfter::Empty) {
    CheckEqual(FileBytes(path), 0, "save path holds an empty file", row.name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: job_calls_test.exe MODULE OUTDIR [missing]\n");
    return 2;
  }
  bool missingCodec = argc > 3 && std::strcmp(argv[3], "missing") == 0;
  std::string outDir = argv[2];

  // The host initialises AVIFile for its plug-ins.
  AVIFileInit();
  HMODULE module = LoadLibraryA(argv[1]);
  if (!Check(module != nullptr, "LoadLibraryA loads the module")) return CheckSummary();
  typedef OutputPluginTable* (*GetTableFunction)(void);
  GetTableFunction getTable = reinterpret_cast<GetTableFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
  if (!Check(getTable != nullptr, "GetOutputPluginTable found")) return CheckSummary();
  OutputPluginTable* table = getTable();
  CheckEqual(table->initEntry(), 1, "PluginInit");

  const JobRow withCodec[] = {
      {"six_frames", 64, 48, 25, 1, 6, -1, PathKind::Normal, 1, 6, FileAfter::Avi},
      {"odd_width", 33, 17, 30000, 1001, 4, -1, PathKind::Normal, 1, 4, FileAfter::Avi},
      {"no_frames", 64, 48, 25, 1, 0, -1, PathKind::Normal, 1, 0, FileAfter::Avi},
      {"stop_before_3", 64, 48, 25, 1, 8, 3, PathKind::Normal, 1, 3, FileAfter::Avi},
      {"stop_before_0", 64, 48, 25, 1, 8, 0, PathKind::Normal, 1, 0, FileAfter::Avi},
      {"hundred_byte_path", 16, 16, 24, 1, 2, -1, PathKind::Hundred, 1, 2, FileAfter::Avi},
      {"empty_path", 16, 16, 24, 1, 2, -1, PathKind::Empty, 0, 0, FileAfter::Unchecked},
      {"zero_width", 0, 48, 25, 1, 3, -1, PathKind::Normal, 0, 0, FileAfter::Unchecked},
      {"negative_height", 64, -48, 25, 1, 3, -1, PathKind::Normal, 0, 0, FileAfter::Unchecked},
      {"zero_rate", 64, 48, 0, 1, 3, -1, PathKind::Normal, 0, 0, FileAfter::Unchecked},
      {"zero_scale", 64, 48, 25, 0, 3, -1, PathKind::Normal, 0, 0, FileAfter::Unchecked},
      {"after_failures", 64, 48, 25, 1, 2, -1, PathKind::Normal, 1, 2, FileAfter::Avi},
  };
  const JobRow withoutCodec[] = {
      {"missing_codec", 64, 48, 25, 1, 4, -1, PathKind::Normal, 0, 0, FileAfter::Empty},
  };
  if (missingCodec) {
    for (const JobRow& row : withoutCodec) RunJob(table, outDir, row);
  } else {
    for (const JobRow& row : withCodec) RunJob(table, outDir, row);
  }

  FreeLibrary(module);
  AVIFileExit();
  return CheckSummary();
}
