#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/kit/linkscan.h"
#include "platform/sim/sim.h"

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

TEST_F(Linkscan, RegistrationRules) {
  EXPECT_EQ(bcmx_linkscan_register(on_link<1>), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_linkscan_register(nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_linkscan_unregister(on_link<3>), BCM_E_NOT_FOUND);
}

}  // namespace
