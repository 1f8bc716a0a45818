/*
 * Runs BuildKeyFramePlan and AllocKeyFrameLog against a scripted host callback and list files
 * written to a scratch folder. Input travels through the globals encoderSettings and jobContext: a
 * test resets the host, Prepare stores mode, frame count and list path, the build leaves its
 * result in jobContext.planHandle, and TakePlan checks, copies and frees that block. Mode 1 plans
 * from host marks, mode 2 from the list file, mode 3 from both. The host counts its calls, so
 * tests can tell whether it was asked and can change its answers between the counting and the
 * filling pass.
 */
#include "keylist/key_frame_plan.h"

#include <map>
#include <string>
#include <vector>

#include "keylist/list_file.h"
#include "keylist_fixture.h"

namespace {

// The host's mark words. Before `flipAfterCalls` calls it answers from
// `marks`, afterwards from `laterMarks`, which lets a test make the second
// reading differ from the first.
struct FakeHost {
  std::map<int32_t, int32_t> marks;
  std::map<int32_t, int32_t> laterMarks;
  // A negative value keeps the answers on `marks` for the whole test.
  int flipAfterCalls = -1;
  int calls = 0;
};
// The callback receives nothing but a frame number, so its state has to be reachable as a global.
FakeHost host;

int32_t FakeGetFrameMark(int32_t frame) {
  // The map is chosen before the counter moves: with flipAfterCalls = 10, the calls that find the
  // counter at 0 to 9 read `marks`, and the eleventh is the first to read `laterMarks`.
  const std::map<int32_t, int32_t>& answers =
      host.flipAfterCalls >= 0 && host.calls >= host.flipAfterCalls ? host.laterMarks : host.marks;
  host.calls++;
  auto found = answers.find(frame);
  return found == answers.end() ? 0 : found->second;
}

// Both marker lines end in a bare line feed; the row that needs CR LF spells out its whole file.
const std::string H = "<Key-frame List>\n";
const std::string E = "<End of Key-frame List>\n";

// An empty path setting and a path to an absent file are separate cases, because both must be
// refused but fail at different points.
enum ListKind { kEmptyPath, kMissingFile, kFile };
struct ListSource {
  ListKind kind;
  std::string bytes;
};
ListSource NoPath() { return {kEmptyPath, ""}; }
ListSource Missing() { return {kMissingFile, ""}; }
ListSource List(const std::string& bytes) { return {kFile, bytes}; }

class KeyFramePlanTest : public KeyListTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: it replaces jobContext with a fresh one, which would drop
    // the request pointer stored below.
    KeyListTest::SetUp();
    host = FakeHost{};
    request = OutputRequest{};
    request.getFrameMark = FakeGetFrameMark;
    jobContext.request = &request;
  }

  void Prepare(int mode, uint32_t frameCount, const ListSource& list) {
    encoderSettings.keyInfoSource = (uint8_t)mode;
    jobContext.streamInfoTemplate.dwLength = frameCount;
    // Cleared so that a null handle after a refused build comes from the build and not from an
    // earlier row.
    jobContext.planHandle = nullptr;
    std::string path;
    if (list.kind == kFile) path = WriteFile("list.txt", list.bytes);
    if (list.kind == kMissingFile) path = PathOf("absent.txt");
    snprintf(encoderSettings.listInputPath, sizeof(encoderSettings.listInputPath), "%s", path.c_str());
  }

  // Checks the result's promises about the block and hands back the plan
  // without its terminator; frees the block.
  std::vector<uint32_t> TakePlan(int result) {
    std::vector<uint32_t> plan;
    if (result == 0) {
      EXPECT_EQ(jobContext.planHandle, nullptr);
    } else {
      EXPECT_NE(jobContext.planHandle, nullptr);
      // Must precede the free, as must the size query below: both need a live handle.
      EXPECT_FALSE(IsLocked(jobContext.planHandle));
      // The copy stops at the block's end, so a plan without a terminator shows up as a wrong last
      // word and not as an overrun.
      plan = TerminatedWords(jobContext.planHandle);
      EXPECT_FALSE(plan.empty() || plan.back() != ListTerminator) << "plan not terminated";
      if (!plan.empty()) plan.pop_back();
      planBlockBytes = GlobalSize(jobContext.planHandle);
      GlobalFree(jobContext.planHandle);
      jobContext.planHandle = nullptr;
    }
    // Compared after the plan has been freed, so a surplus here is a block the build allocated and
    // lost.
    EXPECT_EQ(PlatformLiveGlobalBlocks(), blocksAtStart) << "a block was left allocated";
    EXPECT_EQ(LowestFreeDescriptor(), freeDescriptorAtStart) << "the list file was left open";
    return plan;
  }

  OutputRequest request;
  // Written by TakePlan for a nonzero result and left untouched otherwise, so a test that expects
  // no block must zero it first.
  size_t planBlockBytes = 0;
};

TEST_F(KeyFramePlanTest, BuildsThePlanOfEveryMode) {
  struct Row {
    const char* name;
    int mode;
    uint32_t frameCount;
    std::map<int32_t, int32_t> marks;
    ListSource list;
    int result;
    std::vector<uint32_t> plan;
  };
  // GetLine hands out at most 255 characters for a 256-byte buffer: the first piece is 254 blanks
  // and "1", the second is "7\n", which makes the entries 1 and 7.
  const std::string longLine = std::string(254, ' ') + "17\n";
  // Entries at or above N are left out of the plan but still take part in the order check. With N
  // = 150 the list 5, 200, 100 is refused because 100 follows 200, although 200 would never be
  // planned. The entry -1 reads as 4294967295, so a later 5 cannot exceed it. A 0 is the
  // exception: out of order, it is dropped without refusing the list.
  const std::vector<Row> rows = {
      {"mode 0 makes no plan", 0, 10, {{1, 1}}, List(H + "1\n" + E), 0, {}},
      {"mode 4 makes no plan", 4, 10, {{1, 1}}, List(H + "1\n" + E), 0, {}},
      {"mode 200 makes no plan", 200, 10, {{1, 1}}, List(H + "1\n" + E), 0, {}},
      {"host marks nothing", 1, 10, {}, NoPath(), 0, {}},
      {"only a mark of exactly 1 counts", 1, 10, {{2, 1}, {3, 2}, {4, -1}, {7, 1}}, NoPath(), 1, {2, 7}},
      {"marks at both ends, none beyond", 1, 5, {{0, 1}, {4, 1}, {5, 1}}, NoPath(), 1, {0, 4}},
      {"list of header and end only", 2, 10, {}, List(H + E), 0, {}},
      {"list entries all at or above N", 2, 10, {}, List(H + "10\n20\n" + E), 0, {}},
      {"file mode ignores the host", 2, 10, {{1, 1}}, List(H + "3\n" + E), 1, {3}},
      {"both with an empty list gives the marks", 3, 10, {{3, 1}, {8, 1}}, List(H + E), 1, {3, 8}},
      {"both with a missing file", 3, 10, {{3, 1}}, Missing(), 0, {}},
      {"both with an empty path", 3, 10, {{3, 1}}, NoPath(), 0, {}},
      {"file mode with an empty path", 2, 10, {}, NoPath(), 0, {}},
      {"both, N = 40", 3, 40, {{5, 1}, {10, 1}, {30, 1}}, List(H + "10\n20\n" + E), 1, {5, 10, 20, 30}},
      {"both, entries at or above N skipped", 3, 10, {{9, 1}}, List(H + "3\n15\n" + E), 1, {3, 9}},
      {"entry 250 passes the order check", 2, 100, {}, List(H + "0\n5\n9\n250\n" + E), 1, {0, 5, 9}},
      {"blank-only entry is frame 0", 2, 10, {}, List(H + "\n" + E), 1, {0}},
      {"remark-only entry is frame 0", 2, 10, {}, List(H + "remark\n" + E), 1, {0}},
      {"100 after 200 is refused", 2, 150, {}, List(H + "5\n200\n100\n" + E), 0, {}},
      {"5 after 5 is refused", 2, 10, {}, List(H + "5\n5\n" + E), 0, {}},
      {"3 after 7 is refused", 2, 10, {}, List(H + "7\n3\n" + E), 0, {}},
      {"-1 leaves no room for later entries", 2, 10, {}, List(H + "-1\n5\n" + E), 0, {}},
      {"-1 alone is beyond N", 2, 10, {}, List(H + "-1\n" + E), 0, {}},
      {"end line without a line end", 2, 10, {}, List(H + "4\n<End of Key-frame List>"), 0, {}},
      {"no end line", 2, 10, {}, List(H + "4\n"), 0, {}},
      {"no header", 2, 10, {}, List("4\n" + E), 0, {}},
      {"end text with a blank is an entry", 2, 10, {}, List(H + "4\n<End of Key-frame List> \n" + E), 1, {4}},
      {"nothing after the end line is read", 2, 10, {}, List(H + "2\n" + E + "1\nrubbish"), 1, {2}},
      {"CR LF list after notes", 2, 10, {},
       List("notes\r\n<Key-frame List>\r\n2\r\n3\r\n<End of Key-frame List>\r\n"), 1, {2, 3}},
      {"a long line is two entries", 2, 10, {}, List(H + longLine + E), 1, {1, 7}},
      {"N = 0, host marks", 1, 0, {{0, 1}}, NoPath(), 0, {}},
      {"N = 0, file", 2, 0, {}, List(H + "0\n" + E), 0, {}},
      {"N = 0, both", 3, 0, {{0, 1}}, List(H + "0\n" + E), 0, {}},
      // A 0 after an entry below N cannot keep the plan ascending: left out.
      {"file, zeros after 5 left out", 2, 20, {}, List(H + "5\n\nnote\n9\n" + E), 1, {5, 9}},
      {"both, zeros after 5 left out", 3, 20, {{3, 1}}, List(H + "5\n\nnote\n9\n" + E), 1, {3, 5, 9}},
      {"file, second 0 left out", 2, 10, {}, List(H + "0\n0\n3\n" + E), 1, {0, 3}},
      {"both, frame 0 marked and listed", 3, 10, {{0, 1}}, List(H + "0\n4\n" + E), 1, {0, 4}},
      {"both, blank entry before a mark", 3, 10, {{2, 1}}, List(H + "\n" + E), 1, {0, 2}},
      {"file, 0 after an entry beyond N", 2, 10, {}, List(H + "250\n0\n" + E), 1, {0}},
      {"both, 0 after an entry beyond N", 3, 10, {{1, 1}}, List(H + "12\n\n" + E), 1, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host = FakeHost{};
    host.marks = row.marks;
    Prepare(row.mode, row.frameCount, row.list);
    int result = BuildKeyFramePlan();
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(TakePlan(result), row.plan);
    if (result == 1) {
      // Four bytes per planned frame plus the terminator: the plan {2, 7} takes 12 bytes.
      EXPECT_EQ(planBlockBytes, row.plan.size() * 4 + 4);
    }
    if (row.mode != 1 && row.mode != 3) {
      EXPECT_EQ(host.calls, 0) << "the host was asked";
    }
  }
}

// The block is sized from the host's first answers and filled from the second, so a host that
// changes its mind must not push the plan past the block.
TEST_F(KeyFramePlanTest, SecondReadingNeverOutgrowsTheCount) {
  struct Row {
    const char* name;
    int mode;
    uint32_t frameCount;
    std::map<int32_t, int32_t> counted;  // answers while counting
    std::map<int32_t, int32_t> filled;   // answers while filling
    // One call per frame gives 10. With entry 5 in the list, counting takes 11 calls, and the flip
    // must fall exactly after them.
    int countingCalls;
    ListSource list;
    std::vector<uint32_t> plan;
    size_t blockBytes;
  };
  // When marks grow, one frame is counted, the block gets 8 bytes, and of the later marks 1, 2 and
  // 3 only frame 1 fits before the terminator. When they shrink, three are counted, and the
  // 16-byte block holds just frame 2 and its terminator.
  const std::vector<Row> rows = {
      {"marks grow", 1, 10, {{2, 1}}, {{1, 1}, {2, 1}, {3, 1}}, 10, NoPath(), {1}, 8},
      {"marks shrink", 1, 10, {{1, 1}, {2, 1}, {3, 1}}, {{2, 1}}, 10, NoPath(), {2}, 16},
      {"marks appear around an entry", 3, 10, {}, {{1, 1}, {2, 1}, {7, 1}}, 11, List(H + "5\n" + E), {1}, 8},
      {"a listed frame loses its mark", 3, 10, {{5, 1}}, {}, 11, List(H + "5\n" + E), {5}, 8},
      // Nothing left to plan is refused, as an empty count is.
      {"marks vanish", 1, 10, {{2, 1}, {4, 1}}, {}, 10, NoPath(), {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host = FakeHost{};
    host.marks = row.counted;
    host.laterMarks = row.filled;
    host.flipAfterCalls = row.countingCalls;
    Prepare(row.mode, row.frameCount, row.list);
    // The row that expects no plan would otherwise see the size left by the row before it.
    planBlockBytes = 0;
    int result = BuildKeyFramePlan();
    EXPECT_EQ(result, row.plan.empty() ? 0 : 1);
    EXPECT_EQ(TakePlan(result), row.plan);
    EXPECT_EQ(planBlockBytes, row.blockBytes);
  }
}

TEST_F(KeyFramePlanTest, AFailedAllocationLeavesNothingBehind) {
  struct Row {
    const char* name;
    int mode;
    ListSource list;
  };
  const std::vector<Row> rows = {
      {"host marks", 1, NoPath()},
      {"file", 2, List(H + "1\n4\n" + E)},
      {"both", 3, List(H + "1\n4\n" + E)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host = FakeHost{};
    // Together with the listed frames 1 and 4 this gives all three modes something to plan, so the
    // 0 comes from the failed allocation and not from an empty plan.
    host.marks = {{2, 1}};
    Prepare(row.mode, 10, row.list);
    PlatformFailGlobalAllocAfter(0);
    EXPECT_EQ(BuildKeyFramePlan(), 0);
    // Called for its checks alone: null handle, no block left, list file closed.
    TakePlan(0);
  }
}

TEST_F(KeyFramePlanTest, KeyFrameLogBlockHasASlotPerFrameAndOneMore) {
  for (uint32_t frameCount : {0u, 1u, 1000u}) {
    SCOPED_TRACE(frameCount);
    jobContext.streamInfoTemplate.dwLength = frameCount;
    ASSERT_EQ(AllocKeyFrameLog(), 1);
    // The extra slot leaves room for a terminator even when all frames are logged: 0 frames give 4
    // bytes, 1000 give 4004.
    EXPECT_EQ(GlobalSize(jobContext.logHandle), frameCount * 4 + 4);
    EXPECT_FALSE(IsLocked(jobContext.logHandle));
    GlobalFree(jobContext.logHandle);
  }
  // logHandle still holds the block freed in the last round, so the null check below shows that a
  // failed call overwrites it.
  PlatformFailGlobalAllocAfter(0);
  EXPECT_EQ(AllocKeyFrameLog(), 0);
  EXPECT_EQ(jobContext.logHandle, nullptr);
  EXPECT_EQ(PlatformLiveGlobalBlocks(), blocksAtStart);
}

}  // namespace

namespace {

TEST_F(KeyFramePlanTest, HostIsAskedForItsMarksBeforeTheListIsOpened) {
  for (const ListSource& list : {Missing(), NoPath()}) {
    host = FakeHost{};
    host.marks = {{3, 1}};
    Prepare(3, 10, list);
    EXPECT_EQ(BuildKeyFramePlan(), 0);
    TakePlan(0);
    // One call per frame, although the list then cannot be opened and the mark on frame 3 yields
    // no plan.
    EXPECT_EQ(host.calls, 10);
  }
}

}  // namespace
