// The per-source bookkeeping of the management logins on the manual clock:
// the places of connections that have not logged in (per source, per
// service, random early drop, room for other sources) and the login
// throttle (free attempts, doubling delay, spacing of parallel attempts,
// bursts, forgetting, a bounded table).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "core/net/login_guard.h"
#include "platform/clock/clock.h"

namespace {

uint32_t ip(const char* text) { return inet_addr(text); }

uint32_t g_roll = 0;
uint32_t fixed_roll() { return g_roll; }

constexpr StartupService kTwo[] = {{16, 8}, {3, 2}};

TEST(StartupGate, CapsPerSourcePerServiceAndInAll) {
  StartupGate gate(8, kTwo, fixed_roll);
  g_roll = 99;  // never dropped at random here
  std::vector<StartupTicket> held(12);
  // The second service: one address never takes its last place.
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[0]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[1]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), nullptr), StartupVerdict::source_full);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.2"), &held[2]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.3"), nullptr), StartupVerdict::service_full);
  // The group's cap counts both services: two places there leave six here.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), &held[3 + i]), StartupVerdict::admit) << i;
  EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), nullptr), StartupVerdict::source_full);
  EXPECT_EQ(gate.count(0), 6u);
  EXPECT_EQ(gate.count_from(1, ip("10.0.0.1")), 2u);

  // A ticket gives its place back once: released, moved or gone.
  held[0].release();
  held[0].release();
  EXPECT_EQ(gate.count(1), 2u);
  StartupTicket moved = std::move(held[1]);
  EXPECT_FALSE(held[1].held());
  EXPECT_EQ(gate.count(1), 2u);
  { StartupTicket gone = std::move(moved); }
  EXPECT_EQ(gate.count(1), 1u);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[0]), StartupVerdict::admit);
  // A release for a place never taken changes nothing.
  gate.release(1, ip("10.0.0.9"));
  gate.release(5, ip("10.0.0.1"));
  EXPECT_EQ(gate.count(1), 2u);
  held.clear();
  EXPECT_EQ(gate.count(0), 0u);
  EXPECT_EQ(gate.count(1), 0u);
}

// Past half of a service's cap, a source holding a quarter of it or more is
// dropped with a share that rises from 30 % to all of them at the cap; a
// source holding less is never dropped at random.
TEST(StartupGate, EarlyDropHitsOnlyHeavySourcesOfACrowdedService) {
  constexpr StartupService kWeb[] = {{32, 16}};
  struct Case {
    uint32_t others;  // places held by other sources
    uint32_t mine;    // places held by the new connection's source
    uint32_t roll;
    StartupVerdict verdict;
  } cases[] = {
      {0, 16, 0, StartupVerdict::source_full},
      {8, 8, 0, StartupVerdict::admit},        // 16 of 32: not past half
      {9, 8, 33, StartupVerdict::early_drop},  // 17: 30 + 70 * 2 / 32 = 34 %
      {9, 8, 34, StartupVerdict::admit},
      {9, 7, 0, StartupVerdict::admit},        // a light source
      {24, 7, 0, StartupVerdict::admit},
      {23, 8, 93, StartupVerdict::early_drop},  // 31: 30 + 70 * 30 / 32 = 95 %
      {23, 8, 95, StartupVerdict::admit},
      {24, 8, 99, StartupVerdict::service_full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.others << "+" << c.mine << " roll " << c.roll);
    StartupGate gate(16, kWeb, fixed_roll);
    g_roll = 99;
    std::vector<StartupTicket> held(c.others + c.mine);
    for (uint32_t i = 0; i < c.others; ++i)
      ASSERT_EQ(gate.admit(0, htonl(0x0a000100 + i / 4), &held[i]), StartupVerdict::admit);
    for (uint32_t i = 0; i < c.mine; ++i)
      ASSERT_EQ(gate.admit(0, ip("10.9.9.9"), &held[c.others + i]), StartupVerdict::admit);
    g_roll = c.roll;
    StartupTicket t;
    EXPECT_EQ(gate.admit(0, ip("10.9.9.9"), &t), c.verdict);
    EXPECT_EQ(t.held(), c.verdict == StartupVerdict::admit);
  }
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    clk_set_us(1'000'000'000);
  }
  void TearDown() override { clk_manual_enable(false); }
  uint64_t wait_of(uint32_t source) { return throttle.reserve(source) - clk_now_us(); }
  LoginThrottle throttle;
};

TEST_F(LoginThrottleTest, DelayDoublesAfterThreeFailuresUpToThirtySeconds) {
  const uint32_t a = ip("10.0.0.1");
  std::vector<uint64_t> waits;
  for (int i = 0; i < 12; ++i) {
    const uint64_t w = wait_of(a);
    waits.push_back(w);
    clk_advance_us(w);
    EXPECT_EQ(throttle.failed(a), i == 0) << i;  // the burst is told once
  }
  const std::vector<uint64_t> want = {0, 0, 0, 1'000'000, 2'000'000, 4'000'000, 8'000'000, 16'000'000,
                                      30'000'000, 30'000'000, 30'000'000, 30'000'000};
  EXPECT_EQ(waits, want);
  // Another address is not slowed; a success forgets the address.
  EXPECT_EQ(wait_of(ip("10.0.0.2")), 0u);
  clk_advance_us(wait_of(a));
  throttle.succeeded(a);
  EXPECT_EQ(throttle.failures(a), 0u);
  EXPECT_EQ(wait_of(a), 0u);
}

// Attempts sent side by side are checked one delay apart, not together.
TEST_F(LoginThrottleTest, ParallelAttemptsAreSpacedOut) {
  const uint32_t a = ip("10.0.0.1");
  for (int i = 0; i < 4; ++i) throttle.failed(a);  // the next waits 2 s
  const uint64_t now = clk_now_us();
  std::vector<uint64_t> at;
  for (int i = 0; i < 4; ++i) at.push_back(throttle.reserve(a) - now);
  EXPECT_EQ(at, (std::vector<uint64_t>{2'000'000, 4'000'000, 6'000'000, 8'000'000}));
}

// Five quiet minutes after its last failure an address starts afresh: its
// free attempts again, and its next failure starts a new burst.
TEST_F(LoginThrottleTest, QuietAddressIsForgotten) {
  const uint32_t a = ip("10.0.0.1");
  for (int i = 0; i < 6; ++i) throttle.failed(a);
  clk_advance_us(299'000'000);
  EXPECT_EQ(throttle.failures(a), 6u);
  EXPECT_FALSE(throttle.failed(a));
  clk_advance_us(300'000'000);
  EXPECT_EQ(throttle.failures(a), 0u);
  EXPECT_EQ(wait_of(a), 0u);
  EXPECT_TRUE(throttle.failed(a));
}

// Failures from more addresses than the table holds take the rows of the
// addresses that failed longest ago; the table does not grow.
TEST_F(LoginThrottleTest, TableIsBounded) {
  const uint32_t first = htonl(0x0a000000);
  for (uint32_t i = 0; i < LoginThrottle::kMaxSources + 10; ++i) {
    for (int k = 0; k < 4; ++k) throttle.failed(htonl(0x0a000000 + i));
    clk_advance_us(1000);
  }
  EXPECT_EQ(throttle.failures(first), 0u);
  EXPECT_EQ(throttle.failures(htonl(0x0a000000 + LoginThrottle::kMaxSources + 9)), 4u);
  EXPECT_GT(wait_of(htonl(0x0a000000 + LoginThrottle::kMaxSources + 9)), 0u);
}

TEST_F(LoginThrottleTest, NoticePacerLetsOneLineThroughPerInterval) {
  NoticePacer pacer(10'000'000);
  EXPECT_TRUE(pacer.due());
  EXPECT_FALSE(pacer.due());
  clk_advance_us(9'999'999);
  EXPECT_FALSE(pacer.due());
  clk_advance_us(1);
  EXPECT_TRUE(pacer.due());
  EXPECT_FALSE(pacer.due());
}

}  // namespace
