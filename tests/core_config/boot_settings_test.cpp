// The start-up hold of the login services: a long load says what it is
// still loading (manual clock), and no thread of the load can wait for the
// hold, whatever the load step starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/config/boot_settings.h"
#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "tests/support/capture_sink.h"
#include "tests/support/serial_capture.h"
#include "tests/support/wait_until.h"

namespace {

class BootSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(serial.ok());
    logcore_init();
    ASSERT_EQ(logcore_register(&events), 1);
    events.ops.set_mask(0xff, &events);
  }
  void TearDown() override {
    if (boot_settings_held()) boot_settings_loaded();
    logcore_shutdown();
  }
  bool logged(const std::string& part) const {
    for (const CaptureSink::Event& e : events.events)
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }
  SerialCapture serial;
  CaptureSink events;
};

// A load past the bound says on the console and in the event log which item
// it is at, again every bound, and says when it is done; the services wait
// all along. (The console may hold a thread's line for a while of the
// manual clock, as it does while a line is being typed.)
TEST_F(BootSettingsTest, LongLoadSaysWhatItIsStillLoading) {
  clk_manual_enable(true);
  boot_settings_hold();
  std::string console;
  const auto shown = [&](const char* text) {
    return test_wait::wait_until([&] { return (console += serial.text()).find(text) != std::string::npos; },
                                 [] { clk_advance_us(100'000); });
  };
  {
    const BootSettingsLoad load;
    boot_settings_step("upnp");
    clk_advance_us(kBootLoadReportUs - 1'000'000);
    EXPECT_FALSE(logged("Still loading"));
    clk_advance_us(1'000'000);
    ASSERT_TRUE(shown("Still loading the saved settings after 20 s (item \"upnp\")")) << console;
    EXPECT_TRUE(logged("Still loading the saved settings after 20 s (item \"upnp\")"));
    boot_settings_step("vlan");
    clk_advance_us(kBootLoadReportUs);
    ASSERT_TRUE(shown("(item \"vlan\")")) << console;
    EXPECT_TRUE(boot_settings_held());
  }
  boot_settings_loaded();
  EXPECT_TRUE(shown("The saved settings are in after 4")) << console;
  EXPECT_FALSE(boot_settings_held());
  clk_manual_enable(false);
}

struct Probe {
  std::atomic<int> result{-1};  // boot_settings_wait's answer; -1 still waiting
  std::atomic<bool> spawn{false};
  Probe* child = nullptr;
};

void probe_thread(void* arg);

OsThread* start_probe(Probe* p) {
  OsThread* t = os_thread_create("boot probe", 8, 65536, probe_thread, p);
  if (t != nullptr) os_thread_resume(t);
  return t;
}

// Starts its child first (a thread of a thread), then waits at the hold.
void probe_thread(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  if (p->child != nullptr) start_probe(p->child);
  p->result.store(boot_settings_wait() ? 1 : 0);
}

std::atomic<int> g_after_runs{0};
void after_fn(void*) { g_after_runs.fetch_add(1); }

struct Load {
  std::atomic<int> own{-1};
  Probe step;
  Probe grandchild;
  std::atomic<bool> done{false};
  std::atomic<bool> after_taken{false};
};

// The load's thread: its own wait, then a load step that starts a thread
// (with one of its own) and waits for what it says, as the UPnP start
// waited for its device thread, and work put after the load.
void load_thread(void* arg) {
  auto* l = static_cast<Load*>(arg);
  const BootSettingsLoad load;
  boot_settings_step("upnp");
  l->own.store(boot_settings_wait() ? 1 : 0);
  l->step.child = &l->grandchild;
  start_probe(&l->step);
  test_wait::wait_until([l] { return l->step.result.load() >= 0 && l->grandchild.result.load() >= 0; });
  l->after_taken.store(boot_settings_after(after_fn, nullptr));
  l->done.store(true);
}

// A thread started before the load waits for its end; the load's own
// thread, the threads a load step starts and theirs are refused at once (a
// load step that waited for one of them would otherwise wait for ever),
// and work put after the load runs at its end.
TEST_F(BootSettingsTest, ThreadsOfTheLoadMayNotWaitForTheHold) {
  boot_settings_hold();
  Probe service;
  ASSERT_NE(start_probe(&service), nullptr);
  Load load;
  OsThread* t = os_thread_create("boot load", 8, 65536, load_thread, &load);
  ASSERT_NE(t, nullptr);
  os_thread_resume(t);
  EXPECT_TRUE(test_wait::wait_until([&] {
    return load.done.load() && load.step.result.load() >= 0 && load.grandchild.result.load() >= 0;
  }));
  EXPECT_EQ(load.own.load(), 0);
  EXPECT_EQ(load.step.result.load(), 0);
  EXPECT_EQ(load.grandchild.result.load(), 0);
  EXPECT_TRUE(load.after_taken.load());
  EXPECT_EQ(g_after_runs.load(), 0);
  EXPECT_TRUE(logged("item \"upnp\""));
  EXPECT_EQ(service.result.load(), -1);
  boot_settings_loaded();
  EXPECT_TRUE(test_wait::wait_until([&] {
    return service.result.load() == 1 && load.done.load() && load.step.result.load() >= 0 &&
           load.grandchild.result.load() >= 0;
  }));
  EXPECT_EQ(g_after_runs.load(), 1);
  EXPECT_TRUE(boot_settings_wait());
  EXPECT_TRUE(boot_settings_after(after_fn, nullptr));
  EXPECT_EQ(g_after_runs.load(), 2);
}

}  // namespace
