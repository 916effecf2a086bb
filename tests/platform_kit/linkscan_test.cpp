#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/kit/linkscan.h"
#include "platform/sim/sim.h"
#include "platform/wire/pair.h"

namespace {

struct Change {
  int cb = 0;
  bcmx_lport_t lport = 0;
  int link = 0;
  int speed = 0;
  int duplex = 0;
};

std::mutex g_mu;
std::vector<Change> g_changes;

template <int N>
void on_link(bcmx_lport_t lport, bcm_port_info_t* info) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_changes.push_back(Change{N, lport, info->linkstatus, info->speed, info->duplex});
  info->linkstatus = -1;  // must not reach the next callback
}

std::vector<Change> take() {
  std::lock_guard<std::mutex> lk(g_mu);
  auto out = std::move(g_changes);
  g_changes.clear();
  return out;
}

// Waits in real time (the platform clock stands still) until n changes came.
std::vector<Change> wait_changes(size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (g_changes.size() >= n) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return take();
}

class Linkscan : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::chip_reset(0);
    clk_manual_enable(true);
    ASSERT_EQ(bcmx_linkscan_register(on_link<1>), BCM_E_NONE);
    ASSERT_EQ(bcmx_linkscan_register(on_link<2>), BCM_E_NONE);
    clk_advance_us(kLinkscanIntervalUs);  // settle whatever state earlier tests left
    take();
  }
  void TearDown() override {
    bcmx_linkscan_unregister(on_link<1>);
    bcmx_linkscan_unregister(on_link<2>);
    bcmx_linkscan_unregister(on_link<3>);
    wire::pair_split(0, 5);
    sim::port_force_link(0, 3, sim::LinkForce{});
    sim::port_force_link(0, 26, sim::LinkForce{});
    clk_manual_enable(false);
  }
};

TEST_F(Linkscan, EveryCallbackHearsEachChangeOnceOnTheNextScan) {
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{1, 100, BCM_PORT_DUPLEX_FULL}), 0);
  EXPECT_TRUE(take().empty());  // only a scan reports it
  clk_advance_us(kLinkscanIntervalUs);
  auto c = take();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].cb, 1);
  EXPECT_EQ(c[1].cb, 2);
  for (const Change& ch : c) {
    EXPECT_EQ(ch.lport, 3);
    EXPECT_EQ(ch.link, BCM_PORT_LINK_STATUS_UP);
    EXPECT_EQ(ch.speed, 100);
    EXPECT_EQ(ch.duplex, BCM_PORT_DUPLEX_FULL);
  }
  clk_advance_us(4 * kLinkscanIntervalUs);
  EXPECT_TRUE(take().empty());  // no change, no call

  // A speed change while up is a change too.
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{1, 10, BCM_PORT_DUPLEX_HALF}), 0);
  clk_advance_us(kLinkscanIntervalUs);
  c = take();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].speed, 10);
  EXPECT_EQ(c[0].duplex, BCM_PORT_DUPLEX_HALF);

  ASSERT_EQ(bcmx_linkscan_unregister(on_link<2>), BCM_E_NONE);
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{0, 0, -1}), 0);
  ASSERT_EQ(sim::port_force_link(0, 26, sim::LinkForce{1, 1000, BCM_PORT_DUPLEX_FULL}), 0);
  clk_advance_us(kLinkscanIntervalUs);
  c = take();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].cb, 1);
  EXPECT_EQ(c[0].lport, 3);
  EXPECT_EQ(c[0].link, BCM_PORT_LINK_STATUS_DOWN);
  EXPECT_EQ(c[1].lport, 26);
  EXPECT_EQ(c[1].speed, 1000);
}

TEST_F(Linkscan, AWireChangeIsReportedAtOnceNotAtTheNextPoll) {
  // The platform clock never moves here: only the wire's notice can start
  // the scan.
  ASSERT_EQ(wire::pair_join(0, 5, 0, 7), BCM_E_NONE);
  auto c = wait_changes(4);
  ASSERT_EQ(c.size(), 4u);
  for (const Change& ch : c) {
    EXPECT_TRUE(ch.lport == 5 || ch.lport == 7) << ch.lport;
    EXPECT_EQ(ch.link, BCM_PORT_LINK_STATUS_UP);
  }
  ASSERT_EQ(wire::pair_split(0, 7), BCM_E_NONE);
  c = wait_changes(4);
  ASSERT_EQ(c.size(), 4u);
  for (const Change& ch : c) EXPECT_EQ(ch.link, BCM_PORT_LINK_STATUS_DOWN);
}

TEST_F(Linkscan, ALateCallbackHearsOfLinksAlreadyUpAndTheirFirstDown) {
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{1, 100, BCM_PORT_DUPLEX_FULL}), 0);
  clk_advance_us(kLinkscanIntervalUs);
  ASSERT_EQ(take().size(), 2u);

  // Registered while port 3 is up: told of it on the next scan, alone.
  ASSERT_EQ(bcmx_linkscan_register(on_link<3>), BCM_E_NONE);
  clk_advance_us(kLinkscanIntervalUs);
  auto c = take();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].cb, 3);
  EXPECT_EQ(c[0].lport, 3);
  EXPECT_EQ(c[0].link, BCM_PORT_LINK_STATUS_UP);
  EXPECT_EQ(c[0].speed, 100);

  // The cut reaches every callback, the late one included.
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{0, 0, -1}), 0);
  clk_advance_us(kLinkscanIntervalUs);
  c = take();
  ASSERT_EQ(c.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i].cb, i + 1);
    EXPECT_EQ(c[i].link, BCM_PORT_LINK_STATUS_DOWN);
  }
}

TEST_F(Linkscan, RegistrationRules) {
  EXPECT_EQ(bcmx_linkscan_register(on_link<1>), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_linkscan_register(nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_linkscan_unregister(on_link<3>), BCM_E_NOT_FOUND);
}

}  // namespace
