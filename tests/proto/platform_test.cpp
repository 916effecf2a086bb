#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/sal.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/support/fresh_chip.h"

namespace {

class Pdep : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    trunkmgr_init();
  }
  void TearDown() override {
    bcm_tx_drain();
    nvram_unset("et0macaddr");
    nvram_unset("et1macaddr");
  }
  static bcmx_lport_t lport(int32_t uport) {
    uint32_t l = 0;
    EXPECT_EQ(uport_to_ulpm(uport, &l), 0);
    return static_cast<bcmx_lport_t>(l);
  }
  static int stp(int32_t uport) {
    int s = -1;
    bcmx_port_stp_get(lport(uport), &s);
    return s;
  }
};

using Mac = std::array<uint8_t, 6>;

TEST_F(Pdep, PortMacAddsTheOffsetWithCarryButNeverTouchesByteZero) {
  struct Case {
    const char* nvram;
    uint32_t offset;
    Mac want;
  };
  const Case cases[] = {
      {"00:11:22:33:44:FE", 3, {0x00, 0x11, 0x22, 0x33, 0x45, 0x01}},
      {"00:11:22:33:44:FE", 0x103, {0x00, 0x11, 0x22, 0x33, 0x45, 0x01}},  // low 8 bits only
      {"FF:FF:FF:FF:FF:FF", 1, {0xff, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"02:10:18:00:00:05", 0, {0x02, 0x10, 0x18, 0x00, 0x00, 0x05}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(nvram_set("et1macaddr", c.nvram), 0);
    Mac out{};
    EXPECT_EQ(FE_PdepGetPortMac(0, c.offset, out.data()), 0);
    EXPECT_EQ(out, c.want) << c.nvram << " + " << c.offset;
  }
}

TEST_F(Pdep, SwitchMacComesFromEt1ThenEt0ThenTheLastGoodValue) {
  Mac out{};
  ASSERT_EQ(nvram_set("et0macaddr", "00:00:00:00:00:e0"), 0);
  FE_PdepGetSwitchMac(0, out.data());
  EXPECT_EQ(out, (Mac{0, 0, 0, 0, 0, 0xe0}));
  ASSERT_EQ(nvram_set("et1macaddr", "00:00:00:00:00:e1"), 0);
  FE_PdepGetSwitchMac(0, out.data());
  EXPECT_EQ(out, (Mac{0, 0, 0, 0, 0, 0xe1}));
  ASSERT_EQ(nvram_set("et1macaddr", "not a mac"), 0);
  FE_PdepGetSwitchMac(0, out.data());
  EXPECT_EQ(out, (Mac{0, 0, 0, 0, 0, 0xe1}));
}

TEST_F(Pdep, LlcFrameOf35BytesIsPaddedTo60PlusFcsRoom) {
  sim::Endpoint ep(0, lport(1));
  const auto before = sal_alloc_stats("rx alloc pkt").blocks;
  PF_FrameInfo info{};
  bcm_pkt_t* pkt = FE_PdepAllocFrame(&info, 1, 35, PF_FRAME_LLC);
  ASSERT_NE(pkt, nullptr);
  EXPECT_EQ(info.B_FrameLen, 64);
  EXPECT_EQ(pkt->pkt_len, 64);
  EXPECT_EQ(info.payload, info.frame + 17);
  EXPECT_EQ(info.payload_len, 35);
  for (int i = 0; i < 35; ++i) info.payload[i] = static_cast<uint8_t>(0xa0 + i);
  const Mac dst{0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
  const Mac src{0x02, 0x10, 0x18, 0x00, 0x00, 0x01};
  std::memcpy(info.dst_mac, dst.data(), 6);
  std::memcpy(info.src_mac, src.data(), 6);
  ASSERT_EQ(FE_PdepSendLlcFrame(&info, 0x42, pkt), 0);
  bcm_tx_drain();

  std::vector<uint8_t> want(60, 0);
  std::copy(dst.begin(), dst.end(), want.begin());
  std::copy(src.begin(), src.end(), want.begin() + 6);
  want[12] = 0;
  want[13] = 38;  // LLC header and payload
  want[14] = 0x42;
  want[15] = 0x42;
  want[16] = 0x03;
  for (int i = 0; i < 35; ++i) want[17 + i] = static_cast<uint8_t>(0xa0 + i);
  const auto out = ep.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], want);
  EXPECT_EQ(sal_alloc_stats("rx alloc pkt").blocks, before);
  EXPECT_EQ(sal_alloc_stats("rx alloc data").blocks, 0u);
}

TEST_F(Pdep, FramesThatCannotBeSentAreRefusedAndFreed) {
  sim::Endpoint ep(0, lport(2));
  const auto before = sal_alloc_stats("rx alloc pkt").blocks;
  PF_FrameInfo info{};
  // 1500 + 17 + 4 bytes would pass the largest frame.
  EXPECT_EQ(FE_PdepAllocFrame(&info, 2, 1500, PF_FRAME_LLC), nullptr);
  bcm_pkt_t* largest = FE_PdepAllocFrame(&info, 2, 1497, PF_FRAME_LLC);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(info.B_FrameLen, 1518);
  bcm_pkt_free(0, largest);
  EXPECT_EQ(FE_PdepAllocFrame(&info, 0, 10, PF_FRAME_LLC), nullptr);
  EXPECT_EQ(FE_PdepAllocFrame(&info, 27, 10, PF_FRAME_LLC), nullptr);

  // A descriptor whose payload runs past its packet.
  bcm_pkt_t* pkt = FE_PdepAllocFrame(&info, 2, 35, PF_FRAME_LLC);
  ASSERT_NE(pkt, nullptr);
  info.payload_len = 60;
  EXPECT_EQ(FE_PdepSendLlcFrame(&info, 0x42, pkt), BCM_E_PARAM);

  // A packet the kit refuses.
  pkt = FE_PdepAllocFrame(&info, 2, 35, PF_FRAME_LLC);
  ASSERT_NE(pkt, nullptr);
  pkt->unit = -1;
  EXPECT_EQ(FE_PdepSendLlcFrame(&info, 0x42, pkt), BCM_E_UNIT);
  bcm_tx_drain();
  EXPECT_EQ(ep.count(), 0u);
  EXPECT_EQ(sal_alloc_stats("rx alloc pkt").blocks, before);
}

TEST_F(Pdep, TrunkFollowsTheStateGivenToItsLowestMember) {
  FE_PdepForwardAllPorts();
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
  upbmp_add(&m, 3);
  upbmp_add(&m, 4);
  upbmp_add(&m, 7);
  ASSERT_EQ(trunkmgr_set(0, &m), 0);
  upbmp_free(&m);

  FE_PdepSetPortState(4, 0, BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(3), BCM_STG_STP_FORWARD);
  EXPECT_EQ(stp(4), BCM_STG_STP_FORWARD);
  FE_PdepSetPortState(3, 0, BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(3), BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(4), BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(7), BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(5), BCM_STG_STP_FORWARD);
  // A port in no trunk is set alone; a bad port changes nothing.
  FE_PdepSetPortStateAll(0, 5, BCM_STG_STP_LEARN);
  EXPECT_EQ(stp(5), BCM_STG_STP_LEARN);
  EXPECT_EQ(FE_PdepSetStpState(0, 27, BCM_STG_STP_BLOCK), BCM_E_PORT);
}

// While start-up holds the ports, the states the engines set wait: the chip
// keeps what it had, in every group (one made meanwhile starts from its own
// states); the release writes each port's latest state, and later states go
// through at once.
TEST_F(Pdep, HeldPortStatesWaitForTheReleaseAndTheLatestWins) {
  for (int32_t p = 1; p <= 6; ++p) FE_PdepSetStpState(0, p, BCM_STG_STP_BLOCK);
  FE_PdepPortStatesHold();
  FE_PdepForwardAllPorts();
  FE_PdepSetStpState(0, 2, BCM_STG_STP_LEARN);
  FE_PdepSetStpState(0, 3, BCM_STG_STP_DISABLE);
  EXPECT_EQ(stp(1), BCM_STG_STP_BLOCK);
  EXPECT_EQ(stp(3), BCM_STG_STP_BLOCK);

  FE_ProtoSetStpMode(kStpModeMstp);
  ASSERT_EQ(FE_PdepStgCreate(5), BCM_E_NONE);
  FE_PdepSetStpState(5, 4, BCM_STG_STP_FORWARD);
  FE_PdepSetStpState(5, 5, BCM_STG_STP_FORWARD);
  // Made again: what was set in the group before no longer counts.
  ASSERT_EQ(FE_PdepStgDestroy(5), BCM_E_NONE);
  ASSERT_EQ(FE_PdepStgCreate(5), BCM_E_NONE);
  FE_PdepSetStpState(5, 4, BCM_STG_STP_FORWARD);
  auto in5 = [](int32_t uport) {
    int s = -1;
    bcmx_stg_stp_get(5, lport(uport), &s);
    return s;
  };
  EXPECT_EQ(in5(4), BCM_STG_STP_DISABLE);

  FE_PdepPortStatesRelease();
  EXPECT_EQ(stp(1), BCM_STG_STP_FORWARD);
  EXPECT_EQ(stp(2), BCM_STG_STP_LEARN);
  EXPECT_EQ(stp(3), BCM_STG_STP_DISABLE);
  EXPECT_EQ(in5(4), BCM_STG_STP_FORWARD);
  EXPECT_EQ(in5(5), BCM_STG_STP_DISABLE);
  FE_PdepSetStpState(5, 5, BCM_STG_STP_LEARN);
  EXPECT_EQ(in5(5), BCM_STG_STP_LEARN);
  FE_PdepStgDestroy(5);
  FE_ProtoSetStpMode(kStpModeNone);
}

// A spanning-tree port's flush: the trunk it stands for (nothing for
// another member) or the port itself, in the VLANs of the map only.
TEST_F(Pdep, StpPortFlushTakesTheTrunkItStandsForInTheMapsVlans) {
  ASSERT_EQ(bcmx_vlan_create(100), BCM_E_NONE);
  ASSERT_EQ(bcmx_vlan_create(200), BCM_E_NONE);
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
  upbmp_add(&m, 3);
  upbmp_add(&m, 4);
  ASSERT_EQ(trunkmgr_set(0, &m), 0);
  upbmp_free(&m);
  auto add = [&](uint8_t last, bcm_vlan_t vid, int32_t uport, int trunk) {
    const bcm_mac_t mac = {2, 0, 0, 0, 0, last};
    bcmx_l2_addr_t a;
    bcmx_l2_addr_init(&a, mac, vid);
    if (trunk >= 0) {
      a.flags = BCM_L2_TRUNK_MEMBER;
      a.tgid = trunk;
    } else {
      a.lport = lport(uport);
    }
    ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  };
  auto present = [](uint8_t last, bcm_vlan_t vid) {
    const bcm_mac_t mac = {2, 0, 0, 0, 0, last};
    bcmx_l2_addr_t a;
    return bcmx_l2_addr_get(mac, vid, &a) == BCM_E_NONE;
  };
  add(1, 100, 0, 0);
  add(2, 200, 0, 0);
  add(3, 100, 5, -1);
  add(4, 200, 5, -1);
  std::array<uint8_t, 512> only100{};
  only100[100 / 8] = 1u << (100 % 8);
  std::array<uint8_t, 512> only200{};
  only200[200 / 8] = 1u << (200 % 8);

  EXPECT_EQ(FE_PdepFlushStpPort(4, only100.data()), 0);
  EXPECT_TRUE(present(1, 100)) << "member 4 stands for nothing";
  EXPECT_EQ(FE_PdepFlushStpPort(3, only100.data()), 0);
  EXPECT_FALSE(present(1, 100));
  EXPECT_TRUE(present(2, 200));
  EXPECT_TRUE(present(3, 100)) << "port 5's own addresses stay";
  EXPECT_EQ(FE_PdepFlushStpPort(5, only200.data()), 0);
  EXPECT_TRUE(present(3, 100));
  EXPECT_FALSE(present(4, 200));
  // No map: every VLAN.
  EXPECT_EQ(FE_PdepFlushStpPort(3, nullptr), 0);
  EXPECT_FALSE(present(2, 200));
  EXPECT_EQ(FE_PdepFlushStpPort(27, nullptr), BCM_E_PORT);
}

TEST_F(Pdep, VlanBitmapAndDefaultGroup) {
  ASSERT_EQ(bcmx_vlan_create(100), BCM_E_NONE);
  std::array<uint8_t, 512> map{};
  map.fill(0xff);
  EXPECT_EQ(FE_PdepGetVlanBitmap(map.data()), 0);
  for (int v = 0; v < 4096; ++v) {
    const bool set = (map[v / 8] >> (v % 8)) & 1;
    EXPECT_EQ(set, v == 1 || v == 100) << v;
  }
  uint32_t def = 0;
  ASSERT_EQ(FE_PdepStgDefaultGet(&def), BCM_E_NONE);
  EXPECT_EQ(FE_PdepStgVlanAdd(def, 100), 0);
  EXPECT_EQ(FE_PdepStgVlanRemove(def, 100), 0);
  bcm_stg_t stg = 0;
  bcmx_vlan_stg_get(100, &stg);
  EXPECT_EQ(static_cast<uint32_t>(stg), def);
}

int dummy_rx(int, bcm_pkt_t*, void*) { return BCM_RX_NOT_HANDLED; }

TEST_F(Pdep, ReceiveCallbacksTakeTheirPriorityFromTheTable) {
  struct Case {
    const char* name;
    int priority;
  };
  const Case cases[] = {{"ECOSEND", 100},     {"dot1x", 101},        {"pal", 101},
                        {"mstp", 102},        {"rstp", 102},         {"802.1AB", 103},
                        {"IGMPsnooping", 164}, {"dhcp_relay", 164},   {"gvrpsnooping", 164},
                        {"bootp_thread", 165}, {"loop_detect", 192}, {"rogue", -1}};
  for (const auto& c : cases) EXPECT_EQ(pdep_rx_priority(c.name), c.priority) << c.name;
  EXPECT_EQ(pdep_rx_register("rogue", dummy_rx, nullptr), BCM_E_PARAM);
  ASSERT_EQ(pdep_rx_register("loop_detect", dummy_rx, nullptr), BCM_E_NONE);
  bool seen = false;
  for (const auto& r : bcmx_rx_registrations()) {
    if (r.name == "loop_detect") {
      seen = true;
      EXPECT_EQ(r.priority, 192);
      EXPECT_EQ(r.flags, 0xc0ffu);
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(pdep_rx_unregister("loop_detect", dummy_rx), BCM_E_NONE);
}

TEST_F(Pdep, ByteOrderAndTime) {
  EXPECT_EQ(FE_PdepHtons(0x12345678), 0x7856u);
  EXPECT_EQ(FE_PdepNtohs(0x0180), 0x8001u);
  EXPECT_EQ(FE_PdepHtonl(0x01020304), 0x04030201u);
  EXPECT_EQ(FE_PdepNtohl(0x04030201), 0x01020304u);
  uint32_t t[2] = {};
  FE_PdepGetTime(t);
  EXPECT_LT(t[1], 1000000u);
}

}  // namespace
