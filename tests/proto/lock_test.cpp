#include <gtest/gtest.h>

#include <string>

#include "core/proto/pdep_lock.h"
#include "tests/support/mem_console.h"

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

TEST_F(Locks, MainLockLivesWhileAnyLockExists) {
  if (base_ != 0) GTEST_SKIP() << "other locks of this process are alive";
  const LockId a = FE_PdepLockCreate("a");
  const LockId b = FE_PdepLockCreate("b");
  const LockId c = FE_PdepLockCreate("c");
  EXPECT_TRUE(pdep_main_lock_exists());
  EXPECT_EQ(pdep_lock_total(), 3u);
  FE_PdepLockDelete(b);
  FE_PdepLockDelete(a);
  EXPECT_TRUE(pdep_main_lock_exists());
  FE_PdepLockDelete(c);
  EXPECT_FALSE(pdep_main_lock_exists());
  const LockId d = FE_PdepLockCreate("d");
  EXPECT_TRUE(pdep_main_lock_exists());
  EXPECT_EQ(FE_PdepLockCheck(d), 0);
  FE_PdepLockDelete(d);
  EXPECT_FALSE(pdep_main_lock_exists());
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
