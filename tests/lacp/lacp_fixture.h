// The LACP engine on the manual clock for one test: ports 1..8 linked up
// at 100 Mb/s full duplex, frames the switch sends captured, a simulated
// partner or a cable between two switch ports answering them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <vector>

#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "core/proto/wp_timer.h"
#include "lacp/lacp_pdu.h"
#include "lacp/lam_config.h"
#include "lacp/laminit.h"
#include "lacp/pal.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace lacp_test {

struct Sent {
  uint32_t port;
  std::vector<uint8_t> frame;
  uint32_t second;  // sal_time() when it was sent
  uint64_t us = 0;  // clk_now_us() when it was sent
};

inline std::mutex g_mu;
inline std::vector<Sent> g_sent;

inline void capture(uint32_t port, const uint8_t* f, uint32_t len) {
  std::lock_guard<std::mutex> g(g_mu);
  g_sent.push_back({port, std::vector<uint8_t>(f, f + len), sal_time(), clk_now_us()});
}

inline std::vector<Sent> take_sent() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Sent> out;
  out.swap(g_sent);
  return out;
}

inline const uint8_t kPartnerSys[6] = {0x52, 0x54, 0x00, 0x00, 0x00, 0x01};

inline void deliver(uint32_t port, std::vector<uint8_t> f) {
  PalFrameInfo info{f.data(), static_cast<uint16_t>(f.size()), 0, f.data(), 0, 0x04};
  FL_LamRecvHandler(port, &info, nullptr);
}

inline void link(uint32_t port, int up) {
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t bport = 0;
  ASSERT_EQ(uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport), 0);
  ASSERT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport), BCM_E_NONE);
  sim::port_force_link(unit, bport, sim::LinkForce{up, up ? 100 : 0, up ? BCM_PORT_DUPLEX_FULL : -1});
}

class Lacp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    wpTimerInit();
  }

  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(trunkmgr_init(), 0);
    for (uint32_t p = 0; p < 8; ++p) link(p, 1);
    ASSERT_EQ(pal_start(false), 0);
    ASSERT_EQ(FE_LamInit(), 0);
    FE_LamRestoreConfig();
    FE_LamSetSystemPriority(30610, 0);
    take_sent();
    pal_set_tx_hook(capture);
  }

  void TearDown() override {
    FL_LamUnInit();
    pal_set_tx_hook({});
    FE_PalUninit();
    take_sent();
  }

  // The simulated partner's answer to a LACPDU of the switch's port.
  std::vector<uint8_t> answer(uint32_t port, const Lacpdu& got) {
    LacpPduSide me;
    auto pri = port_sys_pri.find(port);
    me.sys_pri = pri != port_sys_pri.end() ? pri->second : partner_sys_pri;
    std::memcpy(me.sys, kPartnerSys, 6);
    me.key = partner_key;
    me.port_pri = 1;
    me.port = static_cast<uint16_t>(100 + port);
    auto own = port_state.find(port);
    me.state = own != port_state.end() ? own->second : partner_state;
    std::vector<uint8_t> f(kLacpduLen);
    lacp_build_pdu(std::span<uint8_t, kLacpduLen>(f.data(), kLacpduLen), kPartnerSys, me, got.actor);
    return f;
  }

  // Hands every frame the switch sent to the partner or the cable.
  void pump() {
    for (int round = 0; round < 50; ++round) {
      auto sent = take_sent();
      if (sent.empty()) return;
      for (auto& s : sent) {
        ++tx_count[s.port];
        history.push_back(s);
        if (auto c = cable.find(s.port); c != cable.end()) {
          deliver(c->second, s.frame);
          continue;
        }
        Lacpdu got;
        if (partner_ports.count(s.port) && respond && lacp_parse_pdu(s.frame, &got) == 0)
          deliver(s.port, answer(s.port, got));
      }
    }
  }

  void run_ms(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
      clk_advance_us(100 * 1000);
      pump();
    }
  }

  static void enable(std::initializer_list<uint32_t> ports) {
    uint8_t map[16] = {};
    for (uint32_t p : ports) map[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    ASSERT_EQ(FE_LamEnablePorts(map), 0);
  }

  static LamPortInfo info(uint32_t port) {
    LamPortInfo i{};
    EXPECT_EQ(FE_LamGetPortInfo(static_cast<int32_t>(port), &i), 0);
    return i;
  }

  std::map<uint32_t, uint32_t> cable;
  std::map<uint32_t, bool> partner_ports;
  std::map<uint32_t, uint32_t> tx_count;
  std::vector<Sent> history;  // every frame pump() handed on
  bool respond = true;
  uint16_t partner_key = 77;
  uint16_t partner_sys_pri = 0x8000;
  uint8_t partner_state = 0x3f;  // active, short, aggregatable, in sync, collecting, distributing
  std::map<uint32_t, uint8_t> port_state;  // the partner's state on one port, where it differs
  std::map<uint32_t, uint16_t> port_sys_pri;  // the partner's system priority on one port, where it differs
};

}  // namespace lacp_test
