// The clock and the SNTP client on the manual clock, with every event
// captured. Time starts 100 s after boot at Mon Jan 01 00:00:00 2007.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "core/net/sntp.h"
#include "core/system/datetime.h"
#include "platform/clock/clock.h"

inline constexpr int64_t kStart2007 = 1167609600;  // 2007-01-01 00:00:00

struct Event {
  uint32_t module;
  std::string text;
  uint32_t time = 0;  // not compared
  bool operator==(const Event& o) const { return module == o.module && text == o.text; }
};

// Written from any thread that logs (the "sntp" thread too).
struct EventCapture : LogSink {
  EventCapture();
  std::vector<Event> take() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<Event> out;
    out.swap(events);
    return out;
  }
  std::mutex mu;
  uint32_t mask = 0xff;
  std::vector<Event> events;
};

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    clk_advance_us(100ull * 1000000);
    logcore_init();
    ASSERT_EQ(logcore_register(&events_), 1);
    logcore_update_mask();
    time_init();
    // The "sntp" thread's first pass runs now, not in the middle of a test.
    clk_advance_us(0);
    time_reset_for_test();
    sntp_reset_for_test();
    sntp_exchange_hook_set(nullptr);
    clk_calendar_set(kStart2007);
  }
  void TearDown() override {
    sntp_exchange_hook_set(nullptr);
    sntp_reset_for_test();
    logcore_unregister(&events_);
    clk_manual_enable(false);
  }
  static void advance_s(uint64_t s) { clk_advance_us(s * 1000000); }
  std::vector<Event> events() { return events_.take(); }

  EventCapture events_;
};
