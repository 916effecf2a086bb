// The timer service on the manual clock: time moves only when a test
// advances it, in steps of the service's 10 ms tick.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/proto/wp_timer.h"
#include "platform/clock/clock.h"
#include "tests/support/serial_capture.h"

namespace {

std::mutex g_mu;
std::vector<std::string> g_fired;

void record(wpTimer*, void* arg) {
  std::lock_guard<std::mutex> g(g_mu);
  g_fired.emplace_back(static_cast<const char*>(arg));
}

std::vector<std::string> fired() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_fired;
}

void advance_ms(uint64_t ms) { clk_advance_us(ms * 1000); }

class Timers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    ASSERT_EQ(wpTimerInit(), 0);
    EXPECT_EQ(wpTimerInit(), -1);  // once only
  }
  void SetUp() override {
    std::lock_guard<std::mutex> g(g_mu);
    g_fired.clear();
    base_ = wp_timer_count();
  }
  void TearDown() override {
    for (wpTimer* t : made_) wpTimerDelete(t);
    EXPECT_EQ(wp_timer_count(), base_);
  }
  wpTimer* make(const char* name) {
    wpTimer* t = wpTimerCreate(record, const_cast<char*>(name));
    made_.push_back(t);
    return t;
  }
  std::vector<wpTimer*> made_;
  uint32_t base_ = 0;
};

TEST_F(Timers, ShortDurationsAreArmedForTenMs) {
  wpTimer* a = make("a");
  wpTimer* b = make("b");
  wpTimerStart(a, 0);
  wpTimerStart(b, 7);
  EXPECT_EQ(wpTimerRemaining(a), 10);
  EXPECT_EQ(wpTimerRemaining(b), 10);
  advance_ms(10);
  EXPECT_EQ(fired(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(wpTimerIsRunning(a), 0);
}

TEST_F(Timers, EqualExpiriesFireInStartOrder) {
  wpTimer* a = make("a");
  wpTimer* b = make("b");
  wpTimer* c = make("c");
  wpTimer* d = make("d");
  wpTimerStart(a, 50);
  wpTimerStart(b, 30);
  wpTimerStart(c, 50);
  wpTimerStart(d, 30);
  advance_ms(40);
  EXPECT_EQ(fired(), (std::vector<std::string>{"b", "d"}));
  advance_ms(10);
  EXPECT_EQ(fired(), (std::vector<std::string>{"b", "d", "a", "c"}));
}

TEST_F(Timers, RestartMovesTheExpiry) {
  wpTimer* a = make("a");
  wpTimerStart(a, 30);
  advance_ms(20);
  wpTimerStart(a, 30);
  EXPECT_EQ(wpTimerRemaining(a), 30);
  advance_ms(20);
  EXPECT_TRUE(fired().empty());
  advance_ms(10);
  EXPECT_EQ(fired(), (std::vector<std::string>{"a"}));
  advance_ms(100);
  EXPECT_EQ(fired().size(), 1u);
}

TEST_F(Timers, RemainingCountsDown) {
  wpTimer* a = make("a");
  wpTimer* later = make("later");
  wpTimerStart(later, 500);
  wpTimerStart(a, 100);
  advance_ms(40);
  EXPECT_EQ(wpTimerRemaining(a), 60);
  EXPECT_EQ(wpTimerRemaining(later), 460);
  EXPECT_EQ(wpTimerIsRunning(a), 1);
  wpTimerStop(a);
  EXPECT_EQ(wpTimerRemaining(a), -1);
  EXPECT_EQ(wpTimerIsRunning(a), 0);
  EXPECT_EQ(wpTimerRemaining(later), 460);  // the delta moved to the next timer
}

wpTimer* g_victim = nullptr;
void stop_victim(wpTimer*, void*) {
  record(nullptr, const_cast<char*>("stopper"));
  wpTimerStop(g_victim);
}

TEST_F(Timers, StoppedAfterExpiryButBeforeItsCallbackNeverRuns) {
  wpTimer* stopper = wpTimerCreate(stop_victim, nullptr);
  made_.push_back(stopper);
  g_victim = make("victim");
  wpTimerStart(stopper, 20);
  wpTimerStart(g_victim, 20);
  advance_ms(20);
  EXPECT_EQ(fired(), (std::vector<std::string>{"stopper"}));
  EXPECT_EQ(wpTimerIsRunning(g_victim), 0);
}

TEST_F(Timers, LateTickFiresEveryDueTimerInOrder) {
  wpTimer* t40 = make("40");
  wpTimer* t30 = make("30");
  wpTimer* t10 = make("10");
  wpTimer* t20 = make("20");
  wpTimerStart(t40, 40);
  wpTimerStart(t30, 30);
  wpTimerStart(t10, 10);
  wpTimerStart(t20, 20);
  // The thread woke 35 ms late: one pass.
  wp_timer_tick(35);
  EXPECT_EQ(fired(), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(wpTimerRemaining(t40), 5);
}

std::atomic<int> g_ticks{0};
void count_tick(void*) { ++g_ticks; }

TEST_F(Timers, PeriodicTimerRunsUntilStoppedFromAnotherThread) {
  g_ticks = 0;
  wpTimer* t = wpTimerCreateEx(WP_TIMER_PERIODIC, count_tick);
  ASSERT_NE(t, nullptr);
  const uint32_t period = 1000;
  wpTimerStartEx(t, &period, 0, nullptr);
  advance_ms(3500);
  EXPECT_EQ(g_ticks.load(), 3);
  uint32_t left[3] = {9, 9, 9};
  std::thread([&] { wpTimerStopEx(t, left); }).join();
  EXPECT_EQ(left[0], 500u);
  EXPECT_EQ(left[1], 0u);
  EXPECT_EQ(left[2], 0u);
  advance_ms(3000);
  EXPECT_EQ(g_ticks.load(), 3);
  wpTimerStopEx(t, left);
  EXPECT_EQ(left[0], 0u);
  wpTimerDeleteEx(t);
}

TEST_F(Timers, OneShotExtendedTimerRunsOnce) {
  g_ticks = 0;
  wpTimer* t = wpTimerCreateEx(WP_TIMER_ONE_SHOT, count_tick);
  ASSERT_NE(t, nullptr);
  const uint32_t ms = 50;
  wpTimerStartEx(t, &ms, 0, nullptr);
  advance_ms(500);
  EXPECT_EQ(g_ticks.load(), 1);
  EXPECT_EQ(wpTimerCreateEx(3, count_tick), nullptr);
  wpTimerDeleteEx(t);
}

wpTimer* g_self = nullptr;
void stop_self(void*) {
  ++g_ticks;
  wpTimerStopEx(g_self, nullptr);
}

TEST_F(Timers, PeriodicTimerStoppedInItsOwnCallbackIsNotRearmed) {
  g_ticks = 0;
  g_self = wpTimerCreateEx(WP_TIMER_PERIODIC, stop_self);
  const uint32_t period = 20;
  wpTimerStartEx(g_self, &period, 0, nullptr);
  advance_ms(200);
  EXPECT_EQ(g_ticks.load(), 1);
  EXPECT_EQ(wpTimerIsRunning(g_self), 0);
  wpTimerDeleteEx(g_self);
}

void delete_self(wpTimer* t, void*) {
  ++g_ticks;
  wpTimerDelete(t);
}

TEST_F(Timers, PlainTimerMayDeleteItselfInItsCallback) {
  g_ticks = 0;
  wpTimer* t = wpTimerCreate(delete_self, nullptr);
  wpTimerStart(t, 10);
  advance_ms(10);
  EXPECT_EQ(g_ticks.load(), 1);
}

// A callback that waits in the timer's thread until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
};
Gate* g_gate = nullptr;

void wait_at_gate() {
  std::unique_lock<std::mutex> lk(g_gate->mu);
  g_gate->entered = true;
  g_gate->cv.notify_all();
  g_gate->cv.wait(lk, [] { return g_gate->open; });
}
void gated(wpTimer*, void*) { wait_at_gate(); }
void gated_ex(void*) {
  wait_at_gate();
  ++g_ticks;
}

// Deletes the timer while its callback runs in another thread; the record
// (and an extended timer's cookie) must outlive the callback. ASan reports
// any use after free.
void delete_while_running(wpTimer* t, void (*del)(wpTimer*)) {
  Gate gate;
  g_gate = &gate;
  wpTimerStart(t, 10);
  std::thread ticker([] { wp_timer_tick(10); });
  {
    std::unique_lock<std::mutex> lk(gate.mu);
    gate.cv.wait(lk, [&] { return gate.entered; });
  }
  del(t);
  {
    std::lock_guard<std::mutex> lk(gate.mu);
    gate.open = true;
  }
  gate.cv.notify_all();
  ticker.join();
  g_gate = nullptr;
}

TEST_F(Timers, DeletedFromAnotherThreadWhileItsCallbackRuns) {
  delete_while_running(wpTimerCreate(gated, nullptr), [](wpTimer* t) { wpTimerDelete(t); });
  EXPECT_EQ(wp_timer_count(), base_);

  g_ticks = 0;
  wpTimer* periodic = wpTimerCreateEx(WP_TIMER_PERIODIC, gated_ex);
  const uint32_t period = 10;
  wpTimerStartEx(periodic, &period, 0, nullptr);
  delete_while_running(periodic, [](wpTimer* t) { wpTimerDeleteEx(t); });
  EXPECT_EQ(g_ticks.load(), 1);
  EXPECT_EQ(wp_timer_count(), base_);
}

TEST_F(Timers, BadHandlesAreReportedAndChangeNothing) {
  SerialCapture serial;
  wpTimer* t = make("t");
  wpTimerStart(t, 30);
  wpTimer* gone = wpTimerCreate(record, const_cast<char*>("gone"));
  wpTimerDelete(gone);
  serial.text();
  wpTimerStart(nullptr, 10);
  wpTimerStart(gone, 10);
  wpTimerStop(gone);
  wpTimerDelete(gone);
  EXPECT_EQ(wpTimerRemaining(gone), -1);
  EXPECT_EQ(wpTimerGetArg(nullptr), nullptr);
  EXPECT_EQ(wpTimerIsRunning(nullptr), 0);
  const std::string out = serial.text();
  size_t reports = 0;
  for (size_t at = out.find("ERROR: Assertion failed: (0) at timerapi:"); at != std::string::npos;
       at = out.find("ERROR: Assertion failed: (0) at timerapi:", at + 1))
    ++reports;
  EXPECT_EQ(reports, 6u) << out;
  EXPECT_EQ(wpTimerRemaining(t), 30);
  advance_ms(30);
  EXPECT_EQ(fired(), (std::vector<std::string>{"t"}));
}

void restart_self(wpTimer* t, void*) { wpTimerStart(t, 10); }

TEST_F(Timers, ManyThreadsStartStopAndDeleteWhileTicking) {
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) wp_timer_tick(10);
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w] {
      std::vector<wpTimer*> mine;
      for (int i = 0; i < 2000; ++i) {
        switch ((i * 7 + w) % 5) {
          case 0:
            mine.push_back(wpTimerCreate(i % 2 ? restart_self : record, const_cast<char*>("w")));
            wpTimerStart(mine.back(), static_cast<uint32_t>(i % 40));
            break;
          case 1:
          case 2:
            if (!mine.empty()) wpTimerStart(mine[static_cast<size_t>(i) % mine.size()], 10);
            break;
          case 3:
            if (!mine.empty()) wpTimerStop(mine[static_cast<size_t>(i) % mine.size()]);
            break;
          default:
            if (!mine.empty()) {
              wpTimerDelete(mine.back());
              mine.pop_back();
            }
        }
      }
      for (wpTimer* t : mine) wpTimerDelete(t);
    });
  }
  for (auto& t : workers) t.join();
  done = true;
  ticker.join();
  EXPECT_EQ(wp_timer_count(), base_);
}

}  // namespace
