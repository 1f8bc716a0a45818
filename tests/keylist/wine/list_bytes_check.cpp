// The Windows build of the list operations, run under Wine: the log must have
// the same bytes as on Linux (CR LF written once, not doubled by a text-mode
// stream), and lists with either line end must give the same plan.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/job.h"
#include "keylist/key_frame_plan.h"
#include "keylist/list_file.h"
#include "platform/platform.h"
#include "plugin/settings.h"

// The list functions take their frame count and block handles from this global, and main fills it
// before each call.
JobContext jobContext;

namespace {

int passed = 0;
int failed = 0;

// A failed check is counted and printed but does not stop the run, so one run reports all
// failures.
void Check(bool ok, const std::string& what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    std::printf("FAIL: %s\n", what.c_str());
  }
}

// Opened in binary, because a text-mode read would turn CR LF into a line feed and hide a doubled
// CR. A file that cannot be opened reads as empty.
std::string ReadBytes(const char* path) {
  std::string bytes;
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return bytes;
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back((char)c);
  std::fclose(in);
  return bytes;
}

void WriteBytes(const char* path, const std::string& bytes) {
  FILE* out = std::fopen(path, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The terminator ends the copy, so this is called only after a build has returned 1.
std::vector<uint32_t> PlanWords() {
  std::vector<uint32_t> words;
  const uint32_t* slots = (const uint32_t*)GlobalLock(jobContext.planHandle);
  for (size_t i = 0; slots != nullptr && slots[i] != ListTerminator; i++) words.push_back(slots[i]);
  GlobalUnlock(jobContext.planHandle);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : ".";
  std::string logPath = std::string(folder) + "\\log.txt";
  std::string listPath = std::string(folder) + "\\list.txt";
  SetDefaultSettings(&encoderSettings);

  struct LogRow {
    std::vector<uint32_t> log;
    std::string expected;
  };
  const std::vector<LogRow> logRows = {
      {{ListTerminator}, "<Key-frame List>\r\n<End of Key-frame List>\r\n"},
      {{0, 57, 300, ListTerminator}, "<Key-frame List>\r\n0\r\n57\r\n300\r\n<End of Key-frame List>\r\n"},
  };
  for (const LogRow& row : logRows) {
    std::snprintf(encoderSettings.logOutputPath, sizeof(encoderSettings.logOutputPath), "%s", logPath.c_str());
    // Sized to the row exactly, with the terminator as the last word.
    jobContext.logHandle = GlobalAlloc(GMEM_MOVEABLE, row.log.size() * 4);
    std::memcpy(GlobalLock(jobContext.logHandle), row.log.data(), row.log.size() * 4);
    GlobalUnlock(jobContext.logHandle);
    Check(WriteKeyFrameLog() == 1, "log written");
    Check(ReadBytes(logPath.c_str()) == row.expected, "log bytes: " + row.expected);
    GlobalFree(jobContext.logHandle);
  }

  struct PlanRow {
    const char* name;
    std::string list;
    std::vector<uint32_t> plan;
  };
  // The blank line between 2 and 7 parses as frame 0 and is left out, because it follows a larger
  // entry. With a bare CR the header line never matches, so no plan is made.
  const std::vector<PlanRow> planRows = {
      {"CR LF list", "note\r\n<Key-frame List>\r\n2\r\n\r\n7\r\n<End of Key-frame List>\r\n", {2, 7}},
      {"LF list", "note\n<Key-frame List>\n2\n\n7\n<End of Key-frame List>\n", {2, 7}},
      {"bare CR is no line end", "<Key-frame List>\r2\n<End of Key-frame List>\n", {}},
      {"long line in two pieces", "<Key-frame List>\n" + std::string(254, ' ') + "17\n<End of Key-frame List>\n",
       {1, 7}},
  };
  for (const PlanRow& row : planRows) {
    WriteBytes(listPath.c_str(), row.list);
    // Mode 2 plans from the list alone, so no host request has to be set up here.
    encoderSettings.keyInfoSource = 2;
    std::snprintf(encoderSettings.listInputPath, sizeof(encoderSettings.listInputPath), "%s", listPath.c_str());
    jobContext.streamInfoTemplate.dwLength = 10;
    jobContext.planHandle = nullptr;
    int result = BuildKeyFramePlan();
    // An empty expected plan stands for a refusal, which returns 0 and leaves no block to read or
    // free.
    Check(result == (row.plan.empty() ? 0 : 1), std::string(row.name) + ": result");
    if (result == 1) {
      Check(PlanWords() == row.plan, std::string(row.name) + ": plan");
      GlobalFree(jobContext.planHandle);
    }
  }
  // 2^30 frames need 4 GiB + 4 bytes, which a 32-bit size would wrap to 4.
  jobContext.streamInfoTemplate.dwLength = 0x40000000u;
  // logHandle still holds the block freed in the last log row, so finding it null shows that the
  // refusal overwrote it.
  Check(AllocKeyFrameLog() == 0 && jobContext.logHandle == nullptr, "log block beyond 32 bits refused");
  if (jobContext.logHandle != nullptr) GlobalFree(jobContext.logHandle);

  std::printf("%d passed, %d failed\n", passed, failed);
  // The exit status lets a calling script notice a failure without reading the output.
  return failed == 0 ? 0 : 1;
}
