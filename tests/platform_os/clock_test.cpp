#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override { clk_manual_enable(true); }
  void TearDown() override { clk_manual_enable(false); }
};

TEST_F(ManualClock, TimeStandsStillUntilAdvanced) {
  uint64_t t0 = clk_now_us();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(clk_now_us(), t0);
  clk_advance_us(25000);
  EXPECT_EQ(clk_now_us(), t0 + 25000);
  EXPECT_EQ(clk_ticks(), static_cast<uint32_t>((t0 + 25000) / kClkTickUs));
  clk_set_us(t0 + 1000);  // backwards: ignored
  EXPECT_EQ(clk_now_us(), t0 + 25000);
  clk_set_us(t0 + 40000);
  EXPECT_EQ(clk_now_us(), t0 + 40000);
}

TEST_F(ManualClock, CalendarFollowsManualTimeAndOffset) {
  clk_calendar_set(1167609600);  // 2007-01-01 00:00:00
  EXPECT_EQ(clk_calendar_s(), 1167609600);
  clk_advance_us(90 * 1000000ULL);
  EXPECT_EQ(clk_calendar_s(), 1167609690);
}

TEST(Clock, LeavingManualModeNeverGoesBack) {
  clk_manual_enable(true);
  clk_advance_us(3600ULL * 1000000);
  uint64_t manual_now = clk_now_us();
  clk_manual_enable(false);
  EXPECT_GE(clk_now_us(), manual_now);
}

TEST(Clock, DeadlineSaturates) {
  EXPECT_EQ(clk_deadline_after_us(kClkForever), kClkForever);
  EXPECT_LT(clk_deadline_after_us(kClkForever - 1), kClkForever);
  // The time is read first: the two sides of a comparison are evaluated in
  // no set order, and real time moves between them.
  const uint64_t before = clk_now_us();
  EXPECT_GE(clk_deadline_after_us(10), before + 10);
}

TEST(Clock, RealModeTimedWaitTimesOut) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  uint64_t t0 = clk_now_us();
  EXPECT_FALSE(clk_wait_until(lk, cv, clk_deadline_after_us(20000), [] { return false; }));
  EXPECT_GE(clk_now_us() - t0, 20000u);
  EXPECT_TRUE(lk.owns_lock());
}

// A waiter on a thread the platform did not make is still woken by advances;
// the test only has to wait for it to notice. The deadline is fixed before the
// thread starts: on a loaded machine the thread may begin its wait only after
// the first advance, and a sleep measured from then would never end.
TEST_F(ManualClock, AdvanceWakesForeignThreadAtItsDeadline) {
  std::atomic<int> woke{0};
  const uint64_t deadline = clk_now_us() + 50000;
  std::thread th([&] {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    clk_wait_until(lk, cv, deadline, [] { return false; });
    woke = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clk_advance_us(49999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woke.load(), 0);
  clk_advance_us(1);
  th.join();
  EXPECT_EQ(woke.load(), 1);
}

TEST_F(ManualClock, NotifyWakesPredicateWait) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::atomic<bool> result{false};
  std::thread th([&] {
    std::unique_lock<std::mutex> lk(m);
    result = clk_wait_until(lk, cv, kClkForever, [&] { return ready; });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> g(m);
    ready = true;
    clk_notify_all(cv);
  }
  th.join();
  EXPECT_TRUE(result.load());
}

// Switching back to real mode releases a manual-mode waiter whose deadline
// has passed in real time.
TEST(Clock, ModeChangeReevaluatesWaiters) {
  clk_manual_enable(true);
  std::atomic<bool> done{false};
  std::thread th([&] {
    clk_sleep_us(1000);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(done.load());
  clk_manual_enable(false);
  th.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
