/*
 * Exercises the GlobalAlloc family of the platform layer: locking, refusal of stale handles,
 * clearing, forced failures and the supply of handles over a long run. The fixture disarms the
 * failure hook and notes how many blocks are live before a test, then compares the count
 * afterwards, so a test has to free what it allocates. Both the hook and the count belong to the
 * platform layer and outlive a single test.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/linux/test_hooks.h"
#include "platform/platform.h"

namespace {

struct GlobalMemoryTest : ::testing::Test {
  // A baseline instead of zero, so that blocks already held elsewhere in the process are not taken
  // for leaks.
  int liveAtStart = 0;
  void SetUp() override {
    PlatformFailGlobalAllocAfter(-1);
    liveAtStart = PlatformLiveGlobalBlocks();
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT ended the test early, so an armed hook never reaches the
    // next test.
    PlatformFailGlobalAllocAfter(-1);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveAtStart) << "a test leaked a block";
  }
};

TEST_F(GlobalMemoryTest, MoveableHandleIsNotTheAddressAndCountsLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 64u);

  char* first = (char*)GlobalLock(block);
  ASSERT_NE(first, nullptr);
  EXPECT_NE((void*)first, (void*)block);
  // Five bytes take the terminating NUL along, which the string comparison further down needs.
  std::memcpy(first, "kept", 5);
  char* second = (char*)GlobalLock(block);
  EXPECT_EQ(second, first);

  // Two locks are held here, so the answers run true, false, false: one lock remains, none
  // remains, none was there to release.
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock is still held";
  EXPECT_FALSE(GlobalUnlock(block)) << "the last lock is gone";
  EXPECT_FALSE(GlobalUnlock(block)) << "unlocking an unlocked block reports no lock";

  char* again = (char*)GlobalLock(block);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again, "kept");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(GlobalMemoryTest, FreedAndForeignHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PlatformLiveGlobalBlocks(), liveAtStart + 1);
  ASSERT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(PlatformLiveGlobalBlocks(), liveAtStart);

  int local = 0;
  // The stack address shows that pointing at real memory is not enough to pass for a block.
  HGLOBAL bad[] = {block, nullptr, (HGLOBAL)(uintptr_t)0xFFFF, (HGLOBAL)&local};
  for (HGLOBAL handle : bad) {
    SCOPED_TRACE((uintptr_t)handle);
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_FALSE(GlobalUnlock(handle));
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFree(handle), handle) << "a failed free hands the handle back";
  }
  EXPECT_EQ(PlatformLiveGlobalBlocks(), liveAtStart);
}

TEST_F(GlobalMemoryTest, FreedHandleIsNotReusedByTheNextBlock) {
  HGLOBAL old = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(old), nullptr);
  HGLOBAL fresh = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(GlobalLock(old), nullptr);
  GlobalFree(fresh);
}

TEST_F(GlobalMemoryTest, ZeroInitClearsAndPlainAllocDoesNotPretendTo) {
  const SIZE_T size = 4096;
  struct Row {
    UINT flags;
    bool zeroed;
  } rows[] = {{GMEM_MOVEABLE | GMEM_ZEROINIT, true}, {GHND, true}, {GMEM_MOVEABLE, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    HGLOBAL block = GlobalAlloc(row.flags, size);
    ASSERT_NE(block, nullptr);
    const unsigned char* bytes = (const unsigned char*)GlobalLock(block);
    ASSERT_NE(bytes, nullptr);
    SIZE_T zeros = 0;
    // Each comparison adds 0 or 1, so this counts the zero bytes; one nonzero byte in 4096
    // satisfies the plain row.
    for (SIZE_T i = 0; i < size; i++) zeros += bytes[i] == 0;
    if (row.zeroed) {
      EXPECT_EQ(zeros, size);
    } else {
      EXPECT_LT(zeros, size) << "uninitialised memory should not look cleared";
    }
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

TEST_F(GlobalMemoryTest, FixedBlockHandleIsItsAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 12);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), (void*)block);
  EXPECT_EQ(GlobalSize(block), 12u);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
}

TEST_F(GlobalMemoryTest, EmptyMoveableBlockHasNoAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  // The empty block still has a handle that must be freed; only its address is missing.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(GlobalMemoryTest, FailureHookFailsExactlyTheChosenCall) {
  for (int successes : {0, 1, 3}) {
    SCOPED_TRACE(successes);
    // With 3, calls 0 to 2 succeed, call 3 fails and calls 4 and 5 succeed again, so one arming
    // causes one failure.
    PlatformFailGlobalAllocAfter(successes);
    HGLOBAL blocks[6];
    for (int i = 0; i < 6; i++) {
      blocks[i] = GlobalAlloc(GMEM_MOVEABLE, 4);
      EXPECT_EQ(blocks[i] == nullptr, i == successes) << "call " << i;
    }
    for (HGLOBAL block : blocks) {
      if (block != nullptr) GlobalFree(block);
    }
  }
}

TEST_F(GlobalMemoryTest, ImpossibleSizeFailsWithNull) {
  // This is the largest SIZE_T, so adding even one byte of bookkeeping to it would wrap round to a
  // tiny size.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)-1), nullptr);
}

// A host keeps the module loaded for many jobs, each taking blocks for its
// plan and log: handles must not run out however many came before.
TEST_F(GlobalMemoryTest, LongSessionsKeepGettingBlocks) {
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_EQ(GlobalFree(first), nullptr);
  // The count is well past the 65536 values of a 16-bit number, while only one block is live at a
  // time.
  for (int i = 0; i < 200000; i++) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(block, nullptr) << "allocation " << i;
    ASSERT_NE(block, first);
    ASSERT_EQ(GlobalFree(block), nullptr);
  }
}

}  // namespace
