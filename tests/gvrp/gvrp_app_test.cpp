// The GVRP application on the simulated switch: registrations become tagged
// VLAN memberships and lapse, trunk ports act together, static memberships
// are declared, own frames are dropped, the database fills at 100 VLANs, and
// the "gvrp" record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "lacp/lam_config.h"
#include "lacp/laminit.h"
#include "lacp/pal.h"
#include "managers/gvrp/gvrp.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/mem_console.h"
#include "tests/support/port_bitmap.h"
#include "tests/support/wait_until.h"

namespace {

struct Sent {
  uint32_t port;
  std::vector<uint8_t> frame;
};
std::vector<Sent> g_sent;
void record(uint32_t port, const uint8_t* frame, uint32_t len) { g_sent.push_back({port, {frame, frame + len}}); }

// A GVRP frame from a neighbour: attributes are {wire event, vid}; wire
// event 0 is LeaveAll.
std::vector<uint8_t> peer_frame(const std::vector<std::pair<uint8_t, uint16_t>>& attrs, bool own_mac = false) {
  std::vector<uint8_t> pdu(kGvrpPduHeader, kGvrpPduHeader + kGvrpHeaderLen);
  for (const auto& [ev, vid] : attrs) {
    if (ev == 0) {
      pdu.insert(pdu.end(), {2, 0});
    } else {
      pdu.insert(pdu.end(), {4, ev, static_cast<uint8_t>(vid >> 8), static_cast<uint8_t>(vid & 0xff)});
    }
  }
  pdu.insert(pdu.end(), {0, 0});
  std::vector<uint8_t> f(kGvrpFrameMax);
  f.resize(gvr_build_frame(pdu.data(), static_cast<uint32_t>(pdu.size()), f.data()));
  if (!own_mac) {
    const uint8_t peer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
    std::copy(peer, peer + 6, f.begin() + 6);
  }
  return f;
}

constexpr uint8_t kJoinIn = 2, kLeaveEmpty = 3;

class GvrpApp : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    trunkmgr_init();
    g_sent.clear();
    gvrp_test_mode(true, record);
    gvrp_enable_set(1);
    ASSERT_NE(gvrp_application(), nullptr);
  }
  void TearDown() override {
    gvrp_enable_set(0);
    EXPECT_EQ(gvrp_application(), nullptr);
    gvrp_test_mode(false, nullptr);
    // Change notifications still queued use the manager's locks.
    test_wait::wait_until([] { return sal_dpc_pending() == 0; });
    wss_vlanmgr_reset();
  }
  static void rx(uint32_t port, const std::vector<uint8_t>& f) {
    EXPECT_EQ(gvrp_rx_frame(f.data(), static_cast<uint32_t>(f.size()), port), 2);
  }
  static void passes(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      garp_thread_pass(gvrp_application());
      gvrp_flush_requests();
    }
  }
  static bool member(uint32_t vid, int port, bool* tagged = nullptr) {
    UserPortBitmap m, u;
    if (wss_vlanmgr_get(vid, &m, &u) != 0) return false;
    const bool in = upbmp_test(&m, port) == 1;
    if (tagged != nullptr) *tagged = upbmp_test(&u, port) != 1;
    upbmp_free(&m);
    upbmp_free(&u);
    return in;
  }
  // The port leaves VLAN 1 (its PVID already elsewhere).
  static void leave_vlan1(int port) {
    UserPortBitmap m, u;
    ASSERT_EQ(wss_vlanmgr_get(1, &m, &u), 0);
    upbmp_remove(&m, port);
    upbmp_remove(&u, port);
    EXPECT_EQ(wss_vlanmgr_set(1, &m, &u), 0);
    upbmp_free(&m);
    upbmp_free(&u);
  }
  static std::string show(int32_t port) {
    MemConsole c;
    ConsoleScope s(c);
    gvrp_port_show(port);
    return c.output();
  }
  // The VLANs declared (JoinEmpty/JoinIn) in frames sent on the port.
  static std::vector<uint16_t> declared(uint32_t port) {
    std::vector<uint16_t> out;
    for (const Sent& s : g_sent) {
      if (s.port != port) continue;
      GvfReader r;
      gvf_rdmsg_init(&r, s.frame.data(), static_cast<uint32_t>(s.frame.size()));
      GvrpMsg m;
      while (gvf_rdmsg(&r, &m) != 0) {
        if ((m.event == 4 || m.event == 5) && std::find(out.begin(), out.end(), m.vid) == out.end()) {
          out.push_back(m.vid);
        }
      }
    }
    return out;
  }
};

TEST_F(GvrpApp, JoinInCreatesADynamicTaggedVlanThatLapsesAfterTheLeaveTimers) {
  ASSERT_EQ(gvrp_port_set(1, 3), 1);
  ASSERT_EQ(gvrp_port_set(1, 5), 1);
  EXPECT_EQ(gvrp_port_set(1, 3), 0);
  EXPECT_EQ(gvrp_port_enabled(3), 1);
  EXPECT_EQ(gvrp_port_enabled(4), 0);

  rx(3, peer_frame({{kJoinIn, 20}}));
  ASSERT_EQ(wss_vlanmgr_exists(20), 1);
  EXPECT_EQ(wss_vlanmgr_static_get(20), 0);
  bool tagged = false;
  EXPECT_TRUE(member(20, 3, &tagged));
  EXPECT_TRUE(tagged);
  EXPECT_FALSE(member(20, 5));
  // Port 3 declares its static VLAN 1 and has registered 20.
  EXPECT_EQ(show(3), "Port 3 belongs to VLAN 1(static)\r\nPort 3 belongs to VLAN 20(dynamic)\r\n");
  EXPECT_EQ(show(4), "GVRP is DISABLED on port 4.\r\n");
  EXPECT_EQ(show(26), "GVRP is DISABLED on port G2.\r\n");
  // Propagated: port 5 declares VLAN 20 to its neighbour, port 3 does not.
  passes(100);
  EXPECT_EQ(declared(5), (std::vector<uint16_t>{1, 20}));
  EXPECT_EQ(declared(3), std::vector<uint16_t>{1});

  // Port 3's only VLAN becomes 20: when 20 goes, it is put back in VLAN 1.
  wss_portmgr_pvid_set(2, 20);
  leave_vlan1(3);
  rx(3, peer_frame({{kLeaveEmpty, 20}}));
  passes(3 * kGarpLeaveTime);
  EXPECT_EQ(wss_vlanmgr_exists(20), 1);
  passes(2 * kGarpLeaveTime);
  EXPECT_EQ(wss_vlanmgr_exists(20), 0);
  EXPECT_TRUE(member(1, 3, &tagged));
  EXPECT_FALSE(tagged);
  EXPECT_EQ(wss_portmgr_pvid_get(2), 1u);  // back in VLAN 1, PVID 1
  EXPECT_EQ(show(3), "Port 3 belongs to VLAN 1(static)\r\n");
}

// Port 3 registers VLANs 30 and 40, with port 5 in 40 too, and leaves VLAN
// 1 with PVID 40. When 40 lapses on port 3 (port 5 keeps it) the PVID moves
// to 30, the highest VLAN still holding the port; when 30 lapses the port
// is back in VLAN 1 with PVID 1.
TEST_F(GvrpApp, ALapsedPvidVlanMovesThePvidToTheNextVlanAndFinallyToOne) {
  ASSERT_EQ(gvrp_port_set(1, 3), 1);
  ASSERT_EQ(gvrp_port_set(1, 5), 1);
  rx(3, peer_frame({{kJoinIn, 30}, {kJoinIn, 40}}));
  rx(5, peer_frame({{kJoinIn, 40}}));
  ASSERT_TRUE(member(30, 3));
  ASSERT_TRUE(member(40, 3));
  ASSERT_TRUE(member(40, 5));
  ASSERT_EQ(wss_portmgr_pvid_set(2, 40), 1);
  leave_vlan1(3);
  rx(3, peer_frame({{kLeaveEmpty, 40}}));
  passes(5 * kGarpLeaveTime);
  EXPECT_FALSE(member(40, 3));
  EXPECT_TRUE(member(40, 5));
  EXPECT_EQ(wss_portmgr_pvid_get(2), 30u);
  rx(3, peer_frame({{kLeaveEmpty, 30}}));
  passes(5 * kGarpLeaveTime);
  EXPECT_EQ(wss_vlanmgr_exists(30), 0);
  EXPECT_TRUE(member(1, 3));
  EXPECT_EQ(wss_portmgr_pvid_get(2), 1u);
}

TEST_F(GvrpApp, OwnFramesAndPortsNotTakingPartAreDropped) {
  ASSERT_EQ(gvrp_port_set(1, 3), 1);
  rx(3, peer_frame({{kJoinIn, 30}}, true));
  rx(4, peer_frame({{kJoinIn, 31}}));
  auto empty_len = peer_frame({{kJoinIn, 32}});
  empty_len[16] = empty_len[17] = 0;
  rx(3, empty_len);
  auto bad_type = peer_frame({{kJoinIn, 33}});
  bad_type[23] = 2;
  rx(3, bad_type);
  for (uint32_t vid : {30u, 31u, 32u, 33u}) EXPECT_EQ(wss_vlanmgr_exists(vid), 0) << vid;
  // Another group address is not GVRP's.
  auto other = peer_frame({{kJoinIn, 34}});
  other[5] = 0x00;
  EXPECT_EQ(gvrp_rx_frame(other.data(), static_cast<uint32_t>(other.size()), 3), 1);
}

TEST_F(GvrpApp, PortsOfOneTrunkJoinAndLeaveTogether) {
  Bmp trunk({3, 4});
  ASSERT_EQ(trunkmgr_set(0, &trunk.b), 0);
  ASSERT_EQ(gvrp_port_set(1, 3), 1);
  rx(3, peer_frame({{kJoinIn, 20}}));
  EXPECT_TRUE(member(20, 3));
  EXPECT_TRUE(member(20, 4));
  EXPECT_FALSE(member(20, 5));
  ASSERT_EQ(gvrp_port_set(0, 3), 1);
  EXPECT_EQ(wss_vlanmgr_exists(20), 0);
}

// Ports running LACP with one administrative key join and leave a VLAN
// together; a port with another key stays out.
TEST_F(GvrpApp, PortsOfOneLacpKeyGroupJoinTogether) {
  static const int timers = wpTimerInit();  // LACP's aggregator timers
  (void)timers;
  ASSERT_EQ(pal_start(false), 0);
  ASSERT_EQ(FE_LamInit(), 0);
  FE_LamRestoreConfig();
  uint8_t map[16] = {};
  for (uint32_t index : {4u, 5u, 6u}) map[index / 8] |= static_cast<uint8_t>(1u << (index % 8));  // user ports 5-7
  ASSERT_EQ(FE_LamEnablePorts(map), 0);
  for (int32_t index : {4, 5}) FE_LamSetPortAdminKey(index, 7, 1);
  FE_LamSetPortAdminKey(6, 8, 1);
  ASSERT_EQ(gvrp_port_set(1, 5), 1);
  rx(5, peer_frame({{kJoinIn, 30}}));
  EXPECT_TRUE(member(30, 5));
  EXPECT_TRUE(member(30, 6));
  EXPECT_FALSE(member(30, 7));
  ASSERT_EQ(gvrp_port_set(0, 5), 1);
  EXPECT_EQ(wss_vlanmgr_exists(30), 0);
  FL_LamUnInit();
  FE_PalUninit();
}

TEST_F(GvrpApp, StaticMembershipsAreDeclaredAndShownStatic) {
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  {
    Bmp m({1}), u;
    ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
  }
  ASSERT_EQ(gvrp_port_set(1, 1), 1);
  EXPECT_EQ(show(1), "Port 1 belongs to VLAN 1(static)\r\nPort 1 belongs to VLAN 10(static)\r\n");
  passes(60);
  const auto d = declared(1);
  EXPECT_NE(std::find(d.begin(), d.end(), 1), d.end());
  EXPECT_NE(std::find(d.begin(), d.end(), 10), d.end());
  // A later static membership is declared too, and a removed one stops.
  ASSERT_EQ(wss_vlanmgr_create(11), 0);
  {
    Bmp m({1}), u;
    ASSERT_EQ(wss_vlanmgr_set(11, &m.b, &u.b), 0);
  }
  EXPECT_NE(show(1).find("VLAN 11(static)"), std::string::npos);
  ASSERT_EQ(wss_vlanmgr_destroy(11), 0);
  EXPECT_EQ(show(1).find("VLAN 11"), std::string::npos);
}

TEST_F(GvrpApp, PdusLeaveForwardingPortsOnlyThroughTheKit) {
  gvrp_test_mode(true, nullptr);
  ASSERT_EQ(gvrp_port_set(1, 2), 1);
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(2, &lport), 0);
  auto sent_after = [&](int state) {
    EXPECT_EQ(bcmx_port_stp_set(static_cast<bcmx_lport_t>(lport), state), 0);
    BcmTxStats before;
    bcm_tx_stats_get(&before);
    passes(100);
    BcmTxStats after;
    bcm_tx_stats_get(&after);
    return after.sent + after.refused - before.sent - before.refused;
  };
  EXPECT_GT(sent_after(BCM_STG_STP_FORWARD), 0u);
  EXPECT_EQ(sent_after(BCM_STG_STP_BLOCK), 0u);
}

TEST_F(GvrpApp, TheHundredAndFirstVlanIsNotRegistered) {
  ASSERT_EQ(gvrp_port_set(1, 3), 1);
  // VLAN 1 (static) holds index 0; 99 more registrations fill the database.
  for (uint16_t vid = 2; vid <= 100; ++vid) rx(3, peer_frame({{kJoinIn, vid}}));
  EXPECT_EQ(wss_vlanmgr_exists(100), 1);
  rx(3, peer_frame({{kJoinIn, 101}}));
  EXPECT_EQ(wss_vlanmgr_exists(101), 0);
}

TEST_F(GvrpApp, RecordLoadsAndSavesTheRunningState) {
  fake_medium::reset();
  std::vector<uint8_t> rec(27, 0);
  rec[0] = 1;
  rec[2] = 1;
  rec[26] = 1;
  fake_medium::bytes = rec;
  EXPECT_EQ(gvrp_serialize(SERIALIZE_OP_LOAD, &fake_medium::io), 27);
  EXPECT_EQ(gvrp_admin_enabled_get(), 1u);
  EXPECT_EQ(gvrp_port_enabled(2), 1);
  EXPECT_EQ(gvrp_port_enabled(26), 1);
  EXPECT_EQ(gvrp_port_enabled(1), 0);
  fake_medium::reset();
  EXPECT_EQ(gvrp_serialize(SERIALIZE_OP_SAVE, &fake_medium::io), 27);
  EXPECT_EQ(fake_medium::bytes, rec);
  EXPECT_EQ(gvrp_serialize(SERIALIZE_OP_VERSION, &fake_medium::io), static_cast<int32_t>(0x88740003u));
  // A record switching GVRP off.
  fake_medium::reset();
  fake_medium::bytes.assign(27, 0);
  EXPECT_EQ(gvrp_serialize(SERIALIZE_OP_LOAD, &fake_medium::io), 27);
  EXPECT_EQ(gvrp_application(), nullptr);
  EXPECT_EQ(gvrp_admin_enabled_get(), 0u);
  EXPECT_EQ(show(2), "GVRP is DISABLED.\r\n");
  EXPECT_EQ(gvrp_port_set(1, 2), 0);
  EXPECT_EQ(gvrp_port_enabled(2), 0);
  // A short record changes nothing.
  fake_medium::reset();
  fake_medium::bytes.assign(5, 1);
  EXPECT_LT(gvrp_serialize(SERIALIZE_OP_LOAD, &fake_medium::io), 0);
  EXPECT_EQ(gvrp_application(), nullptr);
  gvrp_enable_set(1);
}

}  // namespace
