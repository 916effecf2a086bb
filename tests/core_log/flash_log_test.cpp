// The flash log: region checks, the writer thread's timing on the manual
// clock, and entries that survive a restart with their numbering.
#include <cstring>
#include <string>
#include <vector>

#include "core/kit/flash_layout.h"
#include "core/log/mlog_ring.h"
#include "tests/core_log/log_fixture.h"

namespace {

constexpr uint32_t kRegion = kFlashLogDefaultAddress;
constexpr uint32_t kRegionSize = kFlashLogDefaultSize;
constexpr uint64_t kSecond = 1'000'000;

class FlashLogTest : public LogTest {
 protected:
  void TearDown() override {
    logger_flash_destroy(sink_);
    LogTest::TearDown();
  }
  LogSink* make(int32_t quiet, int32_t longest) {
    sink_ = logger_flash_create(kRegion, kRegionSize, quiet, longest);
    if (sink_ != nullptr) sink_->ops.set_mask(0xff, sink_);
    return sink_;
  }
  // A restart: the sink goes away without writing (power loss), the flash
  // comes back from the state directory and a new sink reads it.
  void restart(int32_t quiet = -1, int32_t longest = 0) {
    logger_flash_destroy(sink_);
    sink_ = nullptr;
    reload_flash();
    make(quiet, longest);
  }
  void write(const char* text) { sink_->ops.write(LOG_INFO, LOGMOD_SISTEMA, 1234, text, sink_); }
  // How many entries the flash itself holds now.
  uint32_t entries_in_flash() {
    std::vector<uint8_t> copy(kRegionSize);
    EXPECT_EQ(flash_read(kRegion, copy.data(), kRegionSize), 0);
    MlogRing ring(copy.data(), kRegionSize);
    return ring.count(nullptr);
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    uint32_t first = 0;
    uint32_t n = sink_->ops.count(&first, sink_);
    for (uint32_t i = 0; i < n; ++i) {
      LogEntry e;
      e.sequence = first + i;
      char text[128];
      EXPECT_EQ(sink_->ops.read(&e, text, sizeof text, sink_), 1);
      out.push_back(std::to_string(e.sequence) + ":" + text);
    }
    return out;
  }
  LogSink* sink_ = nullptr;
};

TEST_F(FlashLogTest, RegionMustBeWholeFreeSectorsInsideTheFlash) {
  struct Case {
    uint32_t address;
    uint32_t size;
    bool made;
  } cases[] = {
      {kRegion, kRegionSize, true},
      {0x9c020000, kRegionSize, true},     // cached address of the same region
      {kFlashBase + 0x10000, 0x10000, true},
      {kFlashBase + 0x60000, 0x20000, true},
      {kRegion + 0x100, 0x10000, false},   // not sector-aligned
      {kRegion, 0x8000, false},            // not whole sectors
      {kRegion, 0, false},
      {kFlashBase, 0x10000, false},        // boot sector with FCFG
      {kFlashBase + 0x30000, 0x20000, false},  // runs into the RAM filesystem image
      {kRamfsImageAddress, 0x10000, false},
      {kFirmwareAddress, 0x10000, false},
      {kFlashBase + 0x70000, 0x20000, false},  // runs into the firmware
      {kFlashBase + kFlashSize - 0x10000, 0x20000, false},  // past the end
      {0x12345678, 0x10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.size);
    LogSink* s = logger_flash_create(c.address, c.size, -1, 0);
    EXPECT_EQ(s != nullptr, c.made);
    if (s != nullptr) {
      uint32_t size = 0;
      EXPECT_EQ(logger_flash_region(s, &size), (c.address & 0x1fffffffu) | 0xa0000000u);
      EXPECT_EQ(size, c.size);
      EXPECT_STREQ(s->ops.name(), "FLASH");
      EXPECT_EQ(s->ops.kind(), 3u);
    }
    logger_flash_destroy(s);
  }
}

TEST_F(FlashLogTest, WrittenFiveSecondsAfterTheLastEvent) {
  clk_manual_enable(true);
  ASSERT_NE(make(5, 90), nullptr);
  write("one");
  clk_advance_us(3 * kSecond);
  write("two");
  clk_advance_us(4 * kSecond);
  EXPECT_EQ(entries_in_flash(), 0u) << "still within the quiet time of the second event";
  clk_advance_us(2 * kSecond);
  EXPECT_EQ(entries_in_flash(), 2u);
}

TEST_F(FlashLogTest, ABurstIsWrittenAtTheLatestAfterTheLongestDelay) {
  clk_manual_enable(true);
  ASSERT_NE(make(5, 90), nullptr);
  uint32_t written = 0;
  for (int t = 0; t <= 90; t += 3) {
    write("burst");
    ++written;
    clk_advance_us(3 * kSecond);
    EXPECT_EQ(entries_in_flash(), 0u) << "at " << t + 3 << " s";
  }
  write("burst");
  ++written;
  clk_advance_us(kSecond / 2);
  EXPECT_EQ(entries_in_flash(), written) << "more than 90 s after the burst began";
}

TEST_F(FlashLogTest, EntriesSurviveARestartWithTheirNumbering) {
  ASSERT_NE(make(-1, 0), nullptr);
  write("a");
  write("b");
  write("c");
  restart();
  ASSERT_NE(sink_, nullptr);
  EXPECT_EQ(listed(), (std::vector<std::string>{"0:a", "1:b", "2:c"}));
  write("d");
  restart();
  EXPECT_EQ(listed(), (std::vector<std::string>{"0:a", "1:b", "2:c", "3:d"}));
}

TEST_F(FlashLogTest, EventsNotYetWrittenAreLostAtPowerLossButOlderOnesStay) {
  clk_manual_enable(true);
  ASSERT_NE(make(5, 90), nullptr);
  write("kept");
  clk_advance_us(6 * kSecond);
  write("lost");
  restart();
  EXPECT_EQ(listed(), (std::vector<std::string>{"0:kept"}));
}

TEST_F(FlashLogTest, ClearIsWrittenAtOnceAndNumberingRestartsAfterReboot) {
  ASSERT_NE(make(-1, 0), nullptr);
  write("a");
  write("b");
  sink_->ops.clear(sink_);
  EXPECT_EQ(sink_->ops.count(nullptr, sink_), 0u);
  write("c");
  EXPECT_EQ(listed(), (std::vector<std::string>{"2:c"}));
  sink_->ops.clear(sink_);
  restart();
  EXPECT_EQ(sink_->ops.count(nullptr, sink_), 0u);
  write("fresh");
  EXPECT_EQ(listed(), (std::vector<std::string>{"0:fresh"}));
}

TEST_F(FlashLogTest, FailedFlashWriteLeavesARegionTheRestoreCanRead) {
  clk_manual_enable(true);
  ASSERT_NE(make(5, 90), nullptr);
  std::string text(200, 'x');
  for (int i = 0; i < 400; ++i) write(text.c_str());  // spans both sectors
  clk_advance_us(6 * kSecond);
  ASSERT_GT(entries_in_flash(), 300u);
  const int second_sector = static_cast<int>((kRegion - kFlashBase) / kFlashSectorSize) + 1;
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    restart();
    if (step == 0) flash_fail_next_erase(second_sector);
    if (step == 1) flash_fail_next_program(second_sector);
    write("cut");
    restart();
    ASSERT_NE(sink_, nullptr);
    auto before = listed();
    write("after");
    auto now = listed();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.back().substr(now.back().find(':')), ":after");
    if (!before.empty()) {
      EXPECT_EQ(now.back(), std::to_string(std::stoul(before.back()) + 1) + ":after");
    }
  }
}

TEST_F(FlashLogTest, MaskAndNotifierPassThroughToTheRing) {
  ASSERT_NE(make(-1, 0), nullptr);
  LogSink* ring = logger_flash_ring(sink_);
  ASSERT_NE(ring, nullptr);
  sink_->ops.set_mask(0x3, sink_);
  EXPECT_EQ(ring->ops.get_mask(ring), 0x3u);
  EXPECT_EQ(sink_->ops.get_mask(sink_), 0x3u);
}

}  // namespace
