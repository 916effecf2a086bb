#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/listeners.h"
#include "app/startup.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace {

TEST(WebListeners, HttpsModeOneGivesRedirectAndTls) {
  HttpdListener t[kHttpdListenerRows];
  app_listeners_fill(1, t);
  EXPECT_STREQ(t[0].name, "WEB-PLAIN");
  EXPECT_EQ(t[0].port, 80);
  EXPECT_EQ(t[0].tls, 0u);
  EXPECT_EQ(t[0].realms, ssp_realms_redirect);
  EXPECT_STREQ(t[1].name, "WEB-SSL");
  EXPECT_EQ(t[1].port, 443);
  EXPECT_EQ(t[1].tls, 1u);
  EXPECT_EQ(t[1].realms, ssp_realms_main);
  EXPECT_EQ(t[2].name[0], '\0');
  EXPECT_EQ(t[3].name[0], '\0');
}

TEST(WebListeners, OtherModesGiveOnePlainListener) {
  for (uint32_t mode : {0u, 2u, 7u}) {
    HttpdListener t[kHttpdListenerRows];
    app_listeners_fill(mode, t);
    EXPECT_STREQ(t[0].name, "WEB");
    EXPECT_EQ(t[0].port, 80);
    EXPECT_EQ(t[0].realms, ssp_realms_main);
    EXPECT_EQ(t[1].name[0], '\0');
    EXPECT_EQ(t[1].port, 0);
    EXPECT_EQ(t[1].realms, nullptr);
  }
}

std::vector<ConfigGroupMask> g_calls;
std::mutex g_calls_lock;

int record_pass(ConfigGroupMask mask) {
  std::lock_guard<std::mutex> g(g_calls_lock);
  g_calls.push_back(mask);
  return 1;
}

size_t calls_seen() {
  std::lock_guard<std::mutex> g(g_calls_lock);
  return g_calls.size();
}

bool wait_calls(size_t n) {
  for (int i = 0; i < 500 && calls_seen() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return calls_seen() == n;
}

TEST(BootPasses, ThreeMasksThenTwoSecondPauseThenTwo) {
  clk_manual_enable(true);
  testing::internal::CaptureStdout();
  OsThread* t = os_thread_create("pass", 8, 65536, [](void*) { app_config_pass(record_pass); }, nullptr);
  ASSERT_NE(t, nullptr);
  os_thread_resume(t);
  ASSERT_TRUE(wait_calls(3));
  clk_advance_us(1999000);
  EXPECT_EQ(calls_seen(), 3u);
  clk_advance_us(1000);
  ASSERT_TRUE(wait_calls(5));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("process is going to load network\n"), std::string::npos);
  const std::vector<ConfigGroupMask> want{0x0f000000u, 0x0000fffeu, 0x00800000u, 0xf0000000u,
                                          0x007f0000u};
  EXPECT_EQ(g_calls, want);
  clk_manual_enable(false);
}

}  // namespace
