#include <gtest/gtest.h>

#include <string>

#include "core/proto/pdep_lock.h"
#include "tests/support/mem_console.h"
#include "tests/support/own_process.h"

namespace {

class Locks : public ::testing::Test {
 protected:
  void SetUp() override { base_ = pdep_lock_total(); }
  uint32_t base_ = 0;
  MemConsole console_;
};

TEST_F(Locks, NameIsCutTo15CharactersAndTheLockWorks) {
  ConsoleScope scope(console_);
  const LockId id = FE_PdepLockCreate("ABCDEFGHIJKLMNOPQRST");
  ASSERT_NE(id, 0u);
  char name[16];
  ASSERT_TRUE(pdep_lock_name(id, name));
  EXPECT_STREQ(name, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(FE_PdepLockCheck(id), 0);
  // Recursive: the owner takes it twice and gives it twice.
  EXPECT_EQ(FE_PdepLockTake(id, 1, "t"), 0);
  EXPECT_EQ(FE_PdepLockTake(id, 2, "t"), 0);
  EXPECT_EQ(FE_PdepLockGive(id, 3, "t"), 0);
  EXPECT_EQ(FE_PdepLockGive(id, 4, "t"), 0);
  EXPECT_EQ(console_.output(), "");
  FE_PdepLockDelete(id);
  EXPECT_EQ(pdep_lock_total(), base_);
}

// The main lock lives from the first lock made to the last one deleted: the
// count starts at none only in a process of its own.
TEST(LocksStart, MainLockLivesWhileAnyLockExists) {
  expect_in_own_process([] {
    std::string wrong;
    auto want = [&wrong](bool ok, const char* what) {
      if (!ok) wrong += std::string(what) + "\n";
    };
    want(pdep_lock_total() == 0 && !pdep_main_lock_exists(), "locks before the first");
    const LockId a = FE_PdepLockCreate("a");
    const LockId b = FE_PdepLockCreate("b");
    const LockId c = FE_PdepLockCreate("c");
    want(pdep_main_lock_exists(), "no main lock with three locks");
    want(pdep_lock_total() == 3, "not three locks");
    FE_PdepLockDelete(b);
    FE_PdepLockDelete(a);
    want(pdep_main_lock_exists(), "no main lock with one lock left");
    FE_PdepLockDelete(c);
    want(!pdep_main_lock_exists(), "a main lock after the last delete");
    const LockId d = FE_PdepLockCreate("d");
    want(pdep_main_lock_exists(), "no main lock after a new lock");
    want(FE_PdepLockCheck(d) == 0, "the new lock unusable");
    FE_PdepLockDelete(d);
    want(!pdep_main_lock_exists(), "a main lock after the new lock's delete");
    return wrong;
  });
}

TEST_F(Locks, StaleAndUnknownIdsAreReportedAndNeverTaken) {
  ConsoleScope scope(console_);
  const LockId keep = FE_PdepLockCreate("keep");
  const LockId id = FE_PdepLockCreate("gone");
  FE_PdepLockDelete(id);
  EXPECT_EQ(console_.take_output(), "");
  FE_PdepLockDelete(id);
  EXPECT_EQ(console_.take_output(), "FE_PdepLockDelete: Invalid lockId:0x" + [&] {
    char hex[16];
    snprintf(hex, sizeof hex, "%x", id);
    return std::string(hex);
  }() + "\r\n");
  EXPECT_EQ(FE_PdepLockCheck(id), -1);
  EXPECT_EQ(FE_PdepLockTake(id, 77, "stp_sm"), -1);
  EXPECT_EQ(FE_PdepLockGive(id, 78, "stp_sm"), -1);
  EXPECT_EQ(FE_PdepLockTake(0, 12, "lacp"), -1);
  EXPECT_EQ(console_.take_output(),
            "Invalid lock passed:77, stp_sm\r\nInvalid lock passed:78, stp_sm\r\nInvalid lock passed:12, lacp\r\n");
  // A new lock never gets the old id back.
  const LockId again = FE_PdepLockCreate("gone");
  EXPECT_NE(again, id);
  FE_PdepLockDelete(again);
  FE_PdepLockDelete(keep);
}

TEST_F(Locks, SnapshotLockIsNamedRstpgarp) {
  ConsoleScope scope(console_);
  LockId id = 0;
  ASSERT_EQ(wpMutexCreate(&id), 0);
  char name[16];
  ASSERT_TRUE(pdep_lock_name(id, name));
  EXPECT_STREQ(name, "RSTPGARP");
  EXPECT_EQ(wpMutexTake(id), 0);
  EXPECT_EQ(wpMutexGive(id), 0);
  EXPECT_EQ(wpMutexDelete(id), 0);
  EXPECT_EQ(console_.take_output(), "");
  wpMutexTake(id);
  wpMutexGive(id);
  EXPECT_EQ(console_.take_output(), "Invalid lock passed:30, wpMutex\r\nInvalid lock passed:40, wpMutex\r\n");
}

}  // namespace
