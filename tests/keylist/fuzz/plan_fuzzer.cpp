// Feeds arbitrary list files and host marks to the plan builder and checks,
// after every input, what a plan must always be: strictly ascending, below
// the frame count, terminated inside a block sized for the counted entries,
// and, when the host answers the same twice, exactly the plan that a plain
// model of the list format predicts. No input may leave a block allocated or
// the list file open.
//
// Input: [mode] [flags] [frame count, 2 bytes LE] [mark bytes n] [n bytes of
// mark bits] [list file bytes...]. flags bit 0: the host answers differently
// on each asking; bit 1: the plan block cannot be had.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encode/job.h"
#include "keylist/key_frame_plan.h"
#include "platform/linux/test_hooks.h"
#include "platform/platform.h"
#include "plugin/settings.h"

// The job's context is the plan builder's only tie to the job; the rest of
// the job is not needed here.
JobContext jobContext;

namespace {

struct HostMarks {
  const uint8_t* bits = nullptr;
  size_t bytes = 0;
  bool unstable = false;
  unsigned calls = 0;
  bool Marked(uint32_t frame) const {
    return frame / 8 < bytes && ((bits[frame / 8] >> (frame % 8)) & 1) != 0;
  }
};
HostMarks host;

int32_t FuzzGetFrameMark(int32_t frame) {
  host.calls++;
  bool marked = host.Marked((uint32_t)frame);
  if (host.unstable && host.calls % 3 == 0) marked = !marked;
  if (marked) return 1;
  // Words that are not exactly 1 are no mark.
  static const int32_t kNotMarks[] = {0, 2, -1, 0x101};
  return kNotMarks[(uint32_t)frame % 4];
}

int LowestFreeDescriptor() {
  int fd = dup(0);
  close(fd);
  return fd;
}

void Fail(const char* what) {
  std::fprintf(stderr, "plan_fuzzer: %s\n", what);
  std::abort();
}

// The list format read the simple way: whole text, CR LF folded, a header
// search that never steps back, pieces of at most 255 characters.
struct ModelList {
  bool ok = false;
  std::vector<uint32_t> entries;  // values of the entry lines before the end line
};

uint32_t ModelValue(const std::string& line) {
  size_t i = line.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  bool negative = line[i] == '-';
  if (line[i] == '+' || line[i] == '-') i++;
  size_t end = line.find_first_not_of("0123456789", i);
  std::string digits = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  digits.erase(0, digits.find_first_not_of('0'));
  uint64_t value = digits.size() > 10 ? 0xFFFFFFFFull : (digits.empty() ? 0 : std::stoull(digits));
  if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  uint32_t v = (uint32_t)value;
  return negative ? (uint32_t)(0x100000000ull - v) : v;
}

ModelList ReadModelList(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text.push_back((char)data[i]);
  }
  const std::string header = "<Key-frame List>\n";
  size_t matched = 0, pos = 0;
  while (pos < text.size() && matched < header.size()) {
    matched = text[pos++] == header[matched] ? matched + 1 : 0;
  }
  ModelList list;
  if (matched < header.size()) return list;
  while (pos < text.size()) {
    size_t lineEnd = text.find('\n', pos);
    size_t length = lineEnd == std::string::npos ? text.size() - pos : lineEnd - pos + 1;
    if (length > 255) length = 255;
    std::string line = text.substr(pos, length);
    pos += length;
    if (line == "<End of Key-frame List>\n") {
      list.ok = true;
      return list;
    }
    list.entries.push_back(ModelValue(line));
  }
  return list;
}

// The plan the builder should make, or empty for a refusal.
std::vector<uint32_t> ModelPlan(int mode, uint32_t frameCount, const ModelList& list) {
  std::vector<uint32_t> plan;
  if (mode < 1 || mode > 3) return plan;
  std::vector<bool> inPlan(frameCount, false);
  if (mode == 1 || mode == 3) {
    for (uint32_t j = 0; j < frameCount; j++) inPlan[j] = host.Marked(j);
  }
  if (mode == 2 || mode == 3) {
    if (!list.ok) return plan;
    uint32_t last = 0;
    bool anyBelowN = false;
    for (uint32_t v : list.entries) {
      if (v != 0 && v <= last) return {};
      if (v != 0) last = v;
      if (v >= frameCount) continue;
      if (v == 0 && anyBelowN) continue;
      anyBelowN = true;
      inPlan[v] = true;
    }
  }
  for (uint32_t j = 0; j < frameCount; j++) {
    if (inPlan[j]) plan.push_back(j);
  }
  return plan;
}

std::string listPath;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  if (listPath.empty()) {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    listPath = std::string(folder) + "/tr8k_plan_fuzz_" + std::to_string(getpid()) + ".txt";
  }
  int mode = data[0] % 5;
  bool unstable = (data[1] & 1) != 0;
  bool failAlloc = (data[1] & 2) != 0;
  uint32_t frameCount = (uint32_t)(data[2] | (data[3] << 8)) & 0x3FF;
  size_t markBytes = data[4];
  if (5 + markBytes > size) markBytes = size - 5;
  const uint8_t* file = data + 5 + markBytes;
  size_t fileSize = size - 5 - markBytes;

  host = HostMarks{data + 5, markBytes, unstable, 0};
  SetDefaultSettings(&encoderSettings);
  encoderSettings.keyInfoSource = (uint8_t)mode;
  std::snprintf(encoderSettings.listInputPath, sizeof(encoderSettings.listInputPath), "%s", listPath.c_str());
  FILE* out = std::fopen(listPath.c_str(), "wb");
  if (out == nullptr) Fail("cannot write the list file");
  if (fileSize > 0) std::fwrite(file, 1, fileSize, out);
  std::fclose(out);

  static OutputRequest request;
  request.getFrameMark = FuzzGetFrameMark;
  jobContext = JobContext{};
  jobContext.request = &request;
  jobContext.streamInfoTemplate.dwLength = frameCount;
  PlatformFailGlobalAllocAfter(failAlloc ? 0 : -1);
  // A stream left open would hold on to the lowest free descriptor.
  int freeDescriptor = LowestFreeDescriptor();

  int result = BuildKeyFramePlan();
  PlatformFailGlobalAllocAfter(-1);

  std::vector<uint32_t> plan;
  if (result == 1) {
    HGLOBAL block = jobContext.planHandle;
    if (block == nullptr) Fail("success without a plan block");
    size_t slots = GlobalSize(block) / 4;
    if (GlobalSize(block) % 4 != 0 || slots < 2) Fail("plan block of a bad size");
    const uint32_t* words = (const uint32_t*)GlobalLock(block);
    if (words == nullptr) Fail("plan block cannot be locked");
    size_t i = 0;
    while (i < slots && words[i] != ListTerminator) plan.push_back(words[i++]);
    if (GlobalUnlock(block)) Fail("plan block left locked");
    if (i == slots) Fail("plan not terminated inside its block");
    if (plan.empty()) Fail("empty plan reported as success");
    for (size_t k = 0; k < plan.size(); k++) {
      if (plan[k] >= frameCount) Fail("plan entry not below the frame count");
      if (k > 0 && plan[k] <= plan[k - 1]) Fail("plan not strictly ascending");
    }
    if (!unstable && plan.size() + 1 != slots) Fail("plan shorter than its counted block");
    if (GlobalFree(block) != nullptr) Fail("plan block cannot be freed");
    jobContext.planHandle = nullptr;
  } else if (result != 0) {
    Fail("result neither 0 nor 1");
  } else if (jobContext.planHandle != nullptr) {
    Fail("failure left a plan handle");
  }
  if (PlatformLiveGlobalBlocks() != 0) Fail("a block was left allocated");
  if (LowestFreeDescriptor() != freeDescriptor) Fail("the list file was left open");

  if (!unstable) {
    std::vector<uint32_t> expected = ModelPlan(mode, frameCount, ReadModelList(file, fileSize));
    if (failAlloc) expected.clear();
    if (plan != expected) Fail("plan differs from the model of the list format");
  }
  return 0;
}
