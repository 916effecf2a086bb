// The settings' writer lock: a restore announced or running keeps other
// writers out (waiting, or refused at once), begins only once the writers
// inside have left, and holds the saves other threads ask for until it ends.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "config_fixture.h"
#include "core/config/config_writer.h"

namespace {

constexpr ConfigGroupMask kGroup = 0x00000010u;
std::vector<uint8_t> g_value{1};

int32_t item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD:
      return io->load_bytes(g_value.data(), 1) == 1 ? 1 : -1;
    case SERIALIZE_OP_SAVE:
      return io->save_bytes(g_value.data(), 1) == 1 ? 1 : -1;
    default:
      return 1;
  }
}

// Waits (with a deadline) for a flag another thread sets.
bool becomes(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

class WriterTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    g_value = {1};
    config_register_binary_item("w", kGroup, item_cb, 0);
  }
};

TEST_F(WriterTest, WritersWaitForTheRestoreOrAreRefusedAndItsOwnThreadWrites) {
  std::atomic<bool> ended{false};
  std::atomic<bool> admitted{false};
  std::atomic<bool> admitted_after_end{false};
  std::thread writer;
  {
    config_restore_announce();
    EXPECT_TRUE(config_restore_pending());
    // Refused at once from the announce on, before the restore's job runs.
    EXPECT_FALSE(ConfigWriterPass(0).admitted());
    writer = std::thread([&] {
      ConfigWriterPass pass(20000);
      admitted = pass.admitted();
      admitted_after_end = ended.load();
    });
    ConfigRestoreOwner owner(true);
    ASSERT_TRUE(owner.owned());
    // The restore's own lines pass, a nested pass too.
    ConfigWriterPass own(0);
    EXPECT_TRUE(own.admitted());
    EXPECT_TRUE(ConfigWriterPass(0).admitted());
    ended = true;
  }
  writer.join();
  EXPECT_TRUE(admitted.load());
  EXPECT_TRUE(admitted_after_end.load());
  EXPECT_FALSE(config_restore_pending());
  EXPECT_TRUE(ConfigWriterPass(0).admitted());
}

TEST_F(WriterTest, TheRestoreBeginsOnceTheWritersInsideLeft) {
  std::atomic<bool> inside{false};
  std::atomic<bool> leave{false};
  std::atomic<bool> left{false};
  std::atomic<bool> owned_after_leaving{false};
  std::thread writer([&] {
    {
      ConfigWriterPass pass(0);
      inside = pass.admitted();
      becomes(leave);
      left = true;
    }
  });
  ASSERT_TRUE(becomes(inside));
  std::thread restore([&] {
    ConfigRestoreOwner owner(false);
    owned_after_leaving = owner.owned() && left.load();
  });
  leave = true;
  writer.join();
  restore.join();
  EXPECT_TRUE(owned_after_leaving.load());
}

TEST_F(WriterTest, AnotherThreadsSaveDuringARestoreIsMadeAfterIt) {
  ASSERT_EQ(config_save_item("w"), 1);
  const std::string stored = nv("w");
  {
    ConfigRestoreOwner owner(false);
    ASSERT_TRUE(owner.owned());
    g_value = {7};  // half-loaded, as far as another thread knows
    std::thread([] {
      EXPECT_EQ(config_save_item("w"), 1);
      EXPECT_EQ(config_save_group(kGroup), 1);
    }).join();
    EXPECT_EQ(nv("w"), stored);
    g_value = {9};  // what the restore ends with
  }
  EXPECT_NE(nv("w"), stored);
  ConfigImage now;
  ASSERT_EQ(config_image_take(&now), 1);
  EXPECT_EQ(now.vars["w"], nv("w"));
}

}  // namespace
