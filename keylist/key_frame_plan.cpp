#include "keylist/key_frame_plan.h"

#include <cstdint>

#include "encode/job.h"
#include "keylist/list_file.h"
#include "keylist/list_reader.h"
#include "platform/platform.h"
#include "plugin/settings.h"

namespace {

const int kLineBufferBytes = 256;

enum PlanSource { kNoPlan = 0, kHostMarks = 1, kListFile = 2, kMarksAndList = 3 };

bool UsesHostMarks(int source) { return source == kHostMarks || source == kMarksAndList; }
bool UsesListFile(int source) { return source == kListFile || source == kMarksAndList; }

// Only an answer of exactly 1 is a mark; 2, -1 and the rest are not.
bool HostMarks(GetFrameMarkCallback getFrameMark, uint32_t frame) {
  return getFrameMark((int32_t)frame) == 1;
}

// Blocks of entries + 1 words. The size is worked out wide so that a frame
// count near 2^30 cannot wrap a 32-bit size into a tiny block.
HGLOBAL AllocIndexBlock(uint64_t entries) {
  uint64_t bytes = entries * 4u + 4u;
  if (bytes > (uint64_t)(SIZE_T)-1) return nullptr;
  return GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)bytes);
}

// Blank and remark lines read as 0. Once an entry below the frame count has
// been seen, such a 0 cannot keep the plan ascending; it is left out of the
// plan in both passes alike so that they agree on the count.
struct ZeroEntryRule {
  bool seenEntryInPlan = false;
  // True when the entry v (already known to be below the frame count) is one
  // the plan takes.
  bool Takes(uint32_t v) {
    if (v == 0 && seenEntryInPlan) return false;
    seenEntryInPlan = true;
    return true;
  }
};

// Appends to the locked plan block. However the second reading of the
// sources turns out, it never writes more than the counted entries and keeps
// the plan strictly ascending.
struct PlanWriter {
  uint32_t* slots;
  uint32_t capacity;
  uint32_t filled;
  void Append(uint32_t frame) {
    if (filled >= capacity) return;
    if (filled > 0 && frame <= slots[filled - 1]) return;
    slots[filled++] = frame;
  }
};

struct CountResult {
  int ok;
  uint32_t count;
  uint64_t lines;
  ListWalk walk;  // how the list's reading ended
};

uint32_t CountHostMarks(uint32_t frameCount, GetFrameMarkCallback getFrameMark) {
  uint32_t count = 0;
  for (uint32_t j = 0; j < frameCount; j++) {
    if (HostMarks(getFrameMark, j)) count++;
  }
  return count;
}

struct ListCount {
  int source;
  uint32_t frameCount;
  GetFrameMarkCallback getFrameMark;
  ZeroEntryRule zeroRule;
  uint32_t count;
};

void CountListEntry(void* context, uint32_t v) {
  ListCount* counting = (ListCount*)context;
  if (v < counting->frameCount && counting->zeroRule.Takes(v)) {
    // In the mixed mode a marked frame was counted with the marks already.
    if (counting->source == kListFile || !HostMarks(counting->getFrameMark, v)) counting->count++;
  }
}

// The list's part of the counting pass, on top of the marks already counted.
CountResult CountListEntries(TextFile* list, int source, uint32_t frameCount, GetFrameMarkCallback getFrameMark,
                             uint32_t marks) {
  CountResult result = {0, marks, 0, {ListOk, 0, 0, 0, 0}};
  if (!SeekMarker(list, ListHeaderText, 1)) {
    result.walk.fault = ListNoHeader;
    return result;
  }
  ListCount counting = {source, frameCount, getFrameMark, ZeroEntryRule(), marks};
  result.walk = WalkListEntries(list, CountListEntry, &counting);
  if (result.walk.fault != ListOk) return result;
  result.count = counting.count;
  result.lines = result.walk.lines;
  result.ok = 1;
  return result;
}

int FillPlanFromList(TextFile* list, int source, uint32_t frameCount, GetFrameMarkCallback getFrameMark,
                     uint64_t lines, PlanWriter* plan) {
  if (!SeekMarker(list, ListHeaderText, 1)) return 0;
  char line[kLineBufferBytes];
  uint32_t next = 0;  // first frame whose host mark this pass has not looked at
  ZeroEntryRule zeroRule;
  for (uint64_t i = 0; i < lines; i++) {
    if (!GetLine(list, line, kLineBufferBytes)) return 0;
    uint32_t v = ParseListEntry(line);
    if (v >= frameCount || !zeroRule.Takes(v)) continue;
    if (source == kMarksAndList) {
      for (uint32_t j = next; j < v; j++) {
        if (HostMarks(getFrameMark, j)) plan->Append(j);
      }
      if (v + 1 > next) next = v + 1;
    }
    plan->Append(v);
  }
  if (source == kMarksAndList) {
    for (uint32_t j = next; j < frameCount; j++) {
      if (HostMarks(getFrameMark, j)) plan->Append(j);
    }
  }
  return 1;
}

int FailPlan(TextFile* list, HGLOBAL block) {
  if (list != nullptr) CloseTextFile(list);
  if (block != nullptr) GlobalFree(block);
  jobContext.planHandle = nullptr;
  return 0;
}

}  // namespace

int BuildKeyFramePlan(void) {
  int source = encoderSettings.keyInfoSource;
  if (source == kNoPlan || source > kMarksAndList) return FailPlan(nullptr, nullptr);
  uint32_t frameCount = jobContext.streamInfoTemplate.dwLength;
  GetFrameMarkCallback getFrameMark = jobContext.request != nullptr ? jobContext.request->getFrameMark : nullptr;
  if (UsesHostMarks(source) && getFrameMark == nullptr) return FailPlan(nullptr, nullptr);

  // The host is asked about its marks before the list file is opened.
  const uint32_t marks = UsesHostMarks(source) ? CountHostMarks(frameCount, getFrameMark) : 0;
  TextFile list = {nullptr};
  CountResult counted = {1, marks, 0, {ListOk, 0, 0, 0, 0}};
  if (UsesListFile(source)) {
    if (!OpenTextFile(&list, encoderSettings.listInputPath, "r")) return FailPlan(nullptr, nullptr);
    counted = CountListEntries(&list, source, frameCount, getFrameMark, marks);
  }
  if (!counted.ok || counted.count == 0) return FailPlan(&list, nullptr);

  HGLOBAL block = AllocIndexBlock(counted.count);
  if (block == nullptr) return FailPlan(&list, nullptr);
  uint32_t* slots = (uint32_t*)GlobalLock(block);
  if (slots == nullptr) return FailPlan(&list, block);
  jobContext.planHandle = block;

  PlanWriter plan = {slots, counted.count, 0};
  if (source == kHostMarks) {
    for (uint32_t j = 0; j < frameCount; j++) {
      if (HostMarks(getFrameMark, j)) plan.Append(j);
    }
  } else if (!FillPlanFromList(&list, source, frameCount, getFrameMark, counted.lines, &plan)) {
    GlobalUnlock(block);
    return FailPlan(&list, block);
  }
  if (plan.filled == 0) {
    // The sources answered differently the second time and left nothing: the
    // same refusal as a plan that counts empty.
    GlobalUnlock(block);
    return FailPlan(&list, block);
  }
  CloseTextFile(&list);
  slots[plan.filled] = ListTerminator;
  GlobalUnlock(block);
  return 1;
}

int AllocKeyFrameLog(void) {
  jobContext.logHandle = AllocIndexBlock(jobContext.streamInfoTemplate.dwLength);
  return jobContext.logHandle != nullptr ? 1 : 0;
}

PlanCheck CheckKeyFramePlan(int source, const char* listPath, uint32_t frameCount, GetFrameMarkCallback getFrameMark) {
  PlanCheck check = {{ListOk, 0, 0, 0, 0}, 0};
  if (source == kNoPlan || source > kMarksAndList || (UsesHostMarks(source) && getFrameMark == nullptr)) return check;
  const uint32_t marks = UsesHostMarks(source) ? CountHostMarks(frameCount, getFrameMark) : 0;
  check.count = marks;
  if (!UsesListFile(source)) return check;
  TextFile list = {nullptr};
  if (!OpenTextFile(&list, listPath, "r")) {
    check.walk.fault = ListCannotOpen;
    return check;
  }
  const CountResult counted = CountListEntries(&list, source, frameCount, getFrameMark, marks);
  check.walk = counted.walk;
  check.count = counted.ok ? counted.count : 0;
  if (check.walk.fault != ListOk) AddHeaderLineNumber(&list, &check.walk);
  CloseTextFile(&list);
  return check;
}
