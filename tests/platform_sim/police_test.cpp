// Rate limits and storm control cut floods to the configured rate on the
// platform clock.
#include "platform/clock/clock.h"
#include "tests/platform_sim/sim_fixture.h"

namespace simtest {
namespace {

class PoliceTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    clk_manual_enable(true);
    attach({1, 2});
  }
  void TearDown() override {
    clk_manual_enable(false);
    SimTest::TearDown();
  }
  // Offers `count` frames on port 1, one every `gap_us`, and returns how many
  // left port 2.
  size_t offer(const Bytes& f, int count, uint64_t gap_us) {
    for (int i = 0; i < count; ++i) {
      at(1).send(f);
      clk_advance_us(gap_us);
    }
    return take_all()[2].size();
  }
};

// 1000-byte frames at 8 Mb/s for 2 s: 2000 offered. A 1024 kb/s limit lets
// the rate through (256 frames of 1020 bytes on the wire per 2 s at most)
// plus the bucket's tenth of a second.
TEST_F(PoliceTest, StormControlCutsBroadcastToTheRate) {
  const Bytes bc = frame(kBcast, host(1), 0x0800, std::nullopt, 986);
  struct Case {
    const char* name;
    int flags;
    Mac da;
    bool limited;
  };
  for (const Case& c : {Case{"broadcast only", BCM_RATE_BCAST, kBcast, true},
                        Case{"broadcast only leaves multicast", BCM_RATE_BCAST, Mac{0x01, 0, 0x5e, 0, 0, 9}, false},
                        Case{"all-cast takes unknown unicast", BCM_RATE_ALL, host(9), true}}) {
    for (auto call : {bcmx_rate_mcast_set, bcmx_rate_bcast_set, bcmx_rate_dlfbc_set}) {
      ASSERT_EQ(call(1024, c.flags, 1), BCM_E_NONE);
    }
    clk_advance_us(1000000);
    Bytes f = bc;
    std::copy(c.da.begin(), c.da.end(), f.begin());
    const size_t got = offer(f, 2000, 1000);
    const double expected = 1024.0 * 1000 * 2 / (8 * (1000 + 20)) + 1024.0 * 100 / (8 * 1020);
    if (c.limited) {
      EXPECT_NEAR(static_cast<double>(got), expected, expected * 0.05) << c.name;
    } else {
      EXPECT_EQ(got, 2000u) << c.name;
    }
  }
  for (auto call : {bcmx_rate_mcast_set, bcmx_rate_bcast_set, bcmx_rate_dlfbc_set}) {
    ASSERT_EQ(call(0, 0, 1), BCM_E_NONE);
  }
  EXPECT_EQ(offer(bc, 100, 1000), 100u);
}

TEST_F(PoliceTest, IngressAndEgressLimits) {
  const Bytes f = frame(host(9), host(1), 0x0800, std::nullopt, 986);
  ASSERT_EQ(bcmx_port_rate_ingress_set(1, 2048, 2048), BCM_E_NONE);
  const double expected = 2048.0 * 1000 * 2 / (8 * 1020) + 2048.0 * 100 / (8 * 1020);
  EXPECT_NEAR(static_cast<double>(offer(f, 2000, 1000)), expected, expected * 0.05);
  ASSERT_EQ(bcmx_port_rate_ingress_set(1, 0, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_rate_egress_set(2, 2048, 2048), BCM_E_NONE);
  clk_advance_us(1000000);
  EXPECT_NEAR(static_cast<double>(offer(f, 2000, 1000)), expected, expected * 0.05);
}

}  // namespace
}  // namespace simtest
