// Loop detection: the probe's bytes, what the receive callback makes of its
// own and of foreign probes, probes only on linked forwarding ports, and
// recovery by time on the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "managers/loopdetect/loopdetect.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/managers_relay/relay_support.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"

namespace {

constexpr const char* kMac = "02:10:18:aa:bb:cc";
const Bytes kMacBytes = {0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc};

class LoopDetect : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(nvram_set("et1macaddr", kMac), 0);
  }
  void TearDown() override {
    if (loopdetect_running() != 0) loopdetect_stop();
    loopdetect_recovery_time_set(0);
    bcm_tx_drain();
    clk_manual_enable(false);
    nvram_unset("et1macaddr");
  }
  static Bytes probe(uint32_t uport) {
    Bytes b(kLoopProbeLen);
    loopdetect_probe_build(uport, b.data());
    return b;
  }
  static int enabled(int uport) {
    int e = -1;
    bcmx_port_enable_get(lport_of(uport), &e);
    return e;
  }
};

TEST_F(LoopDetect, ProbeBytes) {
  const Bytes want = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x80, 0xc2, 0x00, 0x00, 0x01, 0x00, 0x0a,
                      0xaa, 0xaa, 0x03, 0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc, 7,    0,    0,    0,    0};
  EXPECT_EQ(probe(7), want);
  nvram_set("et1macaddr", "not a mac");
  const Bytes p = probe(300);
  EXPECT_EQ(Bytes(p.begin() + 17, p.begin() + 23), Bytes(6, 0));
  EXPECT_EQ(p[23], 300 & 0xff);
}

TEST_F(LoopDetect, ReceiveCallbackTellsOwnLoopsFromOtherProbes) {
  ASSERT_EQ(loopdetect_start(), 0);
  struct Case {
    const char* what;
    Bytes frame;
    int port;
    int result;
    const char* warning;  // null: no action
  };
  Bytes foreign = probe(5);
  foreign[20] ^= 0xff;  // another switch's MAC
  Bytes other_source = probe(5);
  other_source[11] = 0x02;
  Bytes short_probe = with_tag(probe(5), 1);
  short_probe.resize(24);
  const Case cases[] = {
      {"own probe untagged", probe(5), 5, BCM_RX_HANDLED, "Warning: Port 5 occur self loop!\n"},
      {"own probe tagged", with_tag(probe(9), 1), 9, BCM_RX_HANDLED, "Warning: Port 9 occur self loop!\n"},
      {"own probe on port 26", with_tag(probe(26), 1), 26, BCM_RX_HANDLED, "Warning: Port G2 occur self loop!\n"},
      {"probe of another switch", with_tag(foreign, 1), 5, BCM_RX_HANDLED, nullptr},
      {"probe that left port 3", with_tag(probe(3), 1), 7, BCM_RX_HANDLED, nullptr},
      {"other source address", with_tag(other_source, 1), 5, BCM_RX_NOT_HANDLED, nullptr},
      {"probe cut short", short_probe, 5, BCM_RX_HANDLED, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loopdetect_stop();
    ASSERT_EQ(loopdetect_start(), 0);
    MemConsole con;
    {
      ConsoleScope scope(con);
      EXPECT_EQ(deliver(loopdetect_rx, c.frame, c.port), c.result);
    }
    std::string out = con.output();
    std::erase(out, '\r');
    EXPECT_EQ(out, c.warning != nullptr ? c.warning : "");
    EXPECT_EQ(enabled(c.port), c.warning != nullptr ? 0 : 1);
    EXPECT_EQ(loopdetect_port_looped(static_cast<uint32_t>(c.port)), c.warning != nullptr ? 1u : 0u);
  }
  // Stopping gives every looped port back.
  loopdetect_stop();
  EXPECT_EQ(enabled(26), 1);
  EXPECT_EQ(loopdetect_running(), 0u);
}

TEST_F(LoopDetect, ProbesLeaveOnlyLinkedForwardingPortsAndRecoveryFollowsTheTime) {
  clk_manual_enable(true);
  sim::Endpoint p3(0, lport_of(3));
  sim::Endpoint p4(0, lport_of(4));
  sim::Endpoint p5(0, lport_of(5));
  bcmx_port_stp_set(lport_of(3), BCM_STG_STP_FORWARD);
  bcmx_port_stp_set(lport_of(4), BCM_STG_STP_BLOCK);
  bcmx_port_stp_set(lport_of(5), BCM_STG_STP_FORWARD);
  sim::port_force_link(0, lport_of(5), sim::LinkForce{0, 0, -1});
  loopdetect_recovery_time_set(10);
  ASSERT_EQ(loopdetect_start(), 0);
  clk_advance_us(1000);
  bcm_tx_drain();
  auto sent = p3.take();
  ASSERT_EQ(sent.size(), 1u);
  // Sent without the untagged indication: it carries the port's VLAN tag.
  const Bytes want = with_tag(probe(3), 1);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 28), Bytes(want.begin(), want.begin() + 28));
  EXPECT_EQ(p4.count(), 0u);
  EXPECT_EQ(p5.count(), 0u);

  {
    MemConsole con;
    ConsoleScope scope(con);
    ASSERT_EQ(deliver(loopdetect_rx, with_tag(probe(3), 1), 3), BCM_RX_HANDLED);
  }
  EXPECT_EQ(enabled(3), 0);
  // Passes every 2 s: still down after 8 s, up by the pass after 10 s (up to
  // one pass late).
  clk_advance_us(8000000);
  EXPECT_EQ(enabled(3), 0);
  clk_advance_us(4000000);
  EXPECT_EQ(enabled(3), 1);
  EXPECT_EQ(loopdetect_port_looped(3), 0u);
}

TEST_F(LoopDetect, RecoveryTimeZeroKeepsThePortDownUntilStop) {
  clk_manual_enable(true);
  ASSERT_EQ(loopdetect_start(), 0);
  {
    MemConsole con;
    ConsoleScope scope(con);
    deliver(loopdetect_rx, with_tag(probe(2), 1), 2);
  }
  clk_advance_us(60000000);
  EXPECT_EQ(enabled(2), 0);
  loopdetect_stop();
  EXPECT_EQ(enabled(2), 1);
}

}  // namespace
