// A running LLDP engine on a freshly probed board, on the manual clock, with
// test endpoints as neighbours on the front ports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/lldp/lldpdu_builder.h"
#include "tests/support/fresh_chip.h"

inline const Bytes kLldpDst{0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};

class LldpEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    fresh_chip_and_board();
    static const int timers = wpTimerInit();
    (void)timers;
    lldp_debug_level_set(-1);
    ASSERT_EQ(FE_LLDP_Init(), 1);
  }
  static void TearDownTestSuite() {
    FE_LLDP_UnInit();
    lldp_debug_level_set(1);
  }
  void SetUp() override { ASSERT_EQ(FE_LLDP_Start(), 1); }
  void TearDown() override {
    endpoints_.clear();
    advance_ms(300);  // the link scan sees the carrier go
    FE_LLDP_Stop();
    FG_LLDP_SetDefaultConfig(static_cast<uint16_t>(board_info().uport_count));
  }

  // A neighbour on user port u (carrier up), with the link seen by LLDP.
  sim::Endpoint& plug(uint32_t uport) {
    uint32_t lport = 0;
    EXPECT_EQ(uport_to_ulpm(static_cast<int32_t>(uport), &lport), 0);
    endpoints_.push_back(std::make_unique<sim::Endpoint>(0, static_cast<int>(lport)));
    advance_ms(300);  // the link scan reports the carrier
    return *endpoints_.back();
  }

  static void settle() {
    bcmx_rx_drain();
    clk_advance_us(20000);
    bcm_tx_drain();
  }
  static void advance_ms(uint64_t ms) {
    // In steps, so that the receive thread and the engine keep up.
    for (uint64_t done = 0; done < ms; done += 100) clk_advance_us(100000);
    settle();
  }

  static void send(sim::Endpoint& ep, const Bytes& lldpdu, uint8_t src_last = 0x77) {
    Bytes frame = cat({kLldpDst, Bytes{0x02, 0x00, 0x00, 0x00, 0x00, src_last}, Bytes{0x88, 0xcc}, lldpdu});
    while (frame.size() < 60) frame.push_back(0);
    ep.send(frame);
    settle();
  }

  // The LLDP frames that left the endpoint's port since the last call.
  static std::vector<Bytes> lldp_frames(sim::Endpoint& ep) {
    std::vector<Bytes> out;
    for (auto& f : ep.take()) {
      if (f.size() >= 14 && f[12] == 0x88 && f[13] == 0xcc) out.push_back(f);
    }
    return out;
  }

  static LldpPortRxStats rx_stats(uint16_t port) {
    LldpPortRxStats rx{};
    EXPECT_EQ(FE_LLDP_GetPortStats(port, nullptr, &rx), 0);
    return rx;
  }
  static LldpRemoteTableStats table_stats() {
    LldpRemoteTableStats s{};
    EXPECT_EQ(FE_LLDP_GetRemoteTableStats(&s), 0);
    return s;
  }

  std::vector<std::unique_ptr<sim::Endpoint>> endpoints_;
};
