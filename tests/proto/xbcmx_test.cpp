#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/kit/bcm_errmsg.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "core/proto/xbcmx.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/trunk_members.h"

namespace {

TEST(ErrorMessages, EveryCodeHasItsTextAndOthersAreUnknown) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "ok"},
      {-1, "Erro interno"},
      {-2, "Sem mem\xf3ria"},
      {-3, "Unidade inv\xe1lida"},
      {-4, "par\xe2metro inv\xe1lido"},
      {-5, "Tabela vazia"},
      {-6, "Tabela cheia"},
      {-7, "Entrada n\xe3o encontrada"},
      {-8, "Entrada existe"},
      {-9, "Opera\xe7\xe3o execedeu o tempo limite"},
      {-10, "Opera\xe7\xe3o continua rodando"},
      {-11, "Opera\xe7\xe3o falhou"},
      {-12, "Opera\xe7\xe3o desativada"},
      {-13, "Identificador Inv\xe1lido para a VLAN!"},
      {-14, "Sem recursos para a opera\xe7\xe3o"},
      {-15, "Configura\xe7\xe3o inv\xe1lida"},
      {-16, "Fun\xe7\xe3o indispon\xedvel"},
      {-17, "Fun\xe7\xe3o n\xe3o iniciada"},
      {-18, "Porta inv\xe1lida"},
      {-19, "Erro desconhecido"},
      {-25, "Erro desconhecido"},
      {5, "Erro desconhecido"},
  };
  for (const auto& c : cases) EXPECT_STREQ(bcm_errmsg(c.code), c.text) << c.code;
  EXPECT_STREQ(bcm_errmsg_table[19], "Erro desconhecido");
}

class Xbcmx : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    trunkmgr_init();
    FE_ProtoSupInit();
  }
  void TearDown() override { bcm_tx_drain(); }
  static void link(int32_t uport, int up, int speed) {
    bcm_port_info_t info;
    info.enable = 1;
    info.linkstatus = up;
    info.speed = speed;
    info.duplex = 1;
    ASSERT_EQ(FE_ProtoSetPortStatus(static_cast<uint32_t>(uport), &info), 0);
  }
};

TEST_F(Xbcmx, CreateChoosesAFreeTrunkAndGigabitPortsTakeTrunkTwo) {
  const uint32_t first[] = {0, 1};
  const uint32_t second[] = {2, 3};
  const uint32_t third[] = {4, 5};
  const uint32_t gig[] = {24, 25};
  uint32_t trunk = 99;
  EXPECT_EQ(xbcmx_trunk_create(first, 2, 0, &trunk, 1), 0);
  EXPECT_EQ(trunk, 0u);
  EXPECT_EQ(xbcmx_trunk_create(second, 2, 0, &trunk, 1), 0);
  EXPECT_EQ(trunk, 1u);
  EXPECT_EQ(xbcmx_trunk_create(third, 2, 0, &trunk, 1), BCM_E_BADID);
  EXPECT_EQ(xbcmx_trunk_create(gig, 2, 0, &trunk, 1), 0);
  EXPECT_EQ(trunk, 2u);
  EXPECT_EQ(xbcmx_trunk_create(gig, 2, 0, &trunk, 1), BCM_E_BADID);
  EXPECT_EQ(trunk_member_ports(2), (std::vector<int32_t>{25, 26}));
  EXPECT_EQ(xbcmx_trunk_create(first, 0, 0, &trunk, 1), BCM_E_PARAM);
  EXPECT_EQ(xbcmx_trunk_create(first, 2, 0, nullptr, 1), BCM_E_PARAM);
  EXPECT_EQ(xbcmx_trunk_create(nullptr, 2, 0, &trunk, 0), BCM_E_PARAM);

  // Destroying a trunk clears the manager's entry.
  EXPECT_EQ(xbcmx_trunk_destroy(1), 0);
  EXPECT_TRUE(trunk_member_ports(1).empty());
  EXPECT_EQ(trunkmgr_trunk_of_port(3), -1);
  EXPECT_EQ(xbcmx_trunk_create(third, 2, 0, &trunk, 1), 0);
  EXPECT_EQ(trunk, 1u);
}

TEST_F(Xbcmx, TrunkSetSkipsUnusedEntries) {
  ASSERT_EQ(bcmx_trunk_create_id(0), BCM_E_NONE);
  const uint32_t ports[] = {0xffffffffu, 6, 0xffffffffu, 7};
  EXPECT_EQ(xbcmx_trunk_set(0, BCM_TRUNK_PSC_SRCMAC, ports, 4), 0);
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{7, 8}));
  bcmx_trunk_add_info_t info;
  ASSERT_EQ(bcmx_trunk_get(0, &info), BCM_E_NONE);
  EXPECT_EQ(bcmx_lplist_count(&info.ports), 2);
  EXPECT_EQ(info.psc, BCM_TRUNK_PSC_SRCMAC);
  bcmx_lplist_free(&info.ports);
  // The kit refuses a trunk it has not made: the manager is not told.
  EXPECT_NE(xbcmx_trunk_set(1, 0, ports, 4), 0);
  EXPECT_TRUE(trunk_member_ports(1).empty());
  uint32_t n = 0;
  EXPECT_EQ(xbcmx_trunk_count_get(&n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(xbcmx_trunk_max_ports_get(&n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(xbcmx_trunk_count_get(nullptr), BCM_E_PARAM);
}

TEST_F(Xbcmx, TrunkQuestionsCountMembersWithLinkAndParticipation) {
  const uint32_t ports[] = {2, 3};  // user ports 3 and 4
  uint32_t trunk = 0;
  ASSERT_EQ(xbcmx_trunk_create(ports, 2, 0, &trunk, 1), 0);
  link(3, 0, 100);
  link(4, 1, 10);
  EXPECT_EQ(xbcmx_trunk_active_count(&cvar_switch, 2), 1);
  EXPECT_EQ(xbcmx_trunk_first_active_port(&cvar_switch, 2), 3);
  EXPECT_EQ(xbcmx_trunk_active_value(&cvar_switch, 2), 10);
  EXPECT_EQ(xbcmx_trunk_first_port(0, 3), 2);
  link(3, 1, 100);
  EXPECT_EQ(xbcmx_trunk_active_count(&cvar_switch, 3), 2);
  EXPECT_EQ(xbcmx_trunk_active_value(&cvar_switch, 3), 100);
  cvar_switch.ports[2].w[kPortWordParticipate] = 0;
  EXPECT_EQ(xbcmx_trunk_active_count(&cvar_switch, 3), 1);
  cvar_switch.ports[2].w[kPortWordParticipate] = 1;

  // A port in no trunk.
  EXPECT_EQ(xbcmx_trunk_active_count(&cvar_switch, 9), -1);
  EXPECT_EQ(xbcmx_trunk_first_active_port(&cvar_switch, 9), -1);
  EXPECT_EQ(xbcmx_trunk_active_value(&cvar_switch, 9), -1);
  EXPECT_EQ(xbcmx_trunk_first_port(0, 9), -1);
  EXPECT_EQ(xbcmx_trunk_first_port(0, 4000), -1);

  uint32_t result = 9;
  EXPECT_EQ(xbcmx_port_flags_test(&cvar_switch, 3, XBCMX_FLAG_LINK | XBCMX_FLAG_ENABLED, &result), 0);
  EXPECT_EQ(result, 1u);
  link(4, 0, 10);
  EXPECT_EQ(xbcmx_port_flags_test(&cvar_switch, 3, XBCMX_FLAG_LINK, &result), 0);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(xbcmx_port_flags_test(&cvar_switch, 3, XBCMX_FLAG_PARTICIPATE, &result), 0);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(xbcmx_port_flags_test(&cvar_switch, 300, XBCMX_FLAG_PARTICIPATE, &result), 0);
  EXPECT_EQ(result, 0u);
}

TEST_F(Xbcmx, PortTranslationAndStatistics) {
  EXPECT_EQ(xbcmx_port_to_lport(0), 1u);
  EXPECT_EQ(xbcmx_port_to_lport(24), 25u);
  EXPECT_EQ(xbcmx_port_to_lport(26), 0xffffffffu);
  EXPECT_EQ(xbcmx_port_to_lport(0xffffffffu), 0xffffffffu);
  uint32_t out[2] = {7, 7};
  EXPECT_EQ(xbcmx_stat_get(30, 0, out), -11);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
}

std::vector<uint8_t> g_done_frame;
void on_sent(uint8_t* frame, bcm_pkt_t* pkt) {
  g_done_frame.assign(frame, frame + pkt->pkt_len);
  delete[] frame;
}

TEST_F(Xbcmx, SendPortFramesLeaveOneUntaggedPort) {
  uint32_t l = 0;
  ASSERT_EQ(uport_to_ulpm(5, &l), 0);
  sim::Endpoint ep(0, static_cast<int>(l));
  const auto before = sal_alloc_stats("xbcmx_pkt").blocks;
  std::vector<uint8_t> f(64, 0);
  const uint8_t hdr[14] = {0x01, 0x80, 0xc2, 0, 0, 2, 0x02, 0x10, 0x18, 0, 0, 5, 0x88, 0x09};
  std::memcpy(f.data(), hdr, 14);
  f[14] = 1;
  // Kit memory, freed by the layer once sent.
  auto* dma = static_cast<uint8_t*>(soc_cm_salloc(0, 64, "lacpdu"));
  std::memcpy(dma, f.data(), 64);
  ASSERT_EQ(xbcmx_packet_send_port(4, dma, 64, 0, nullptr), 0);
  // The caller's own buffer, handed back through the callback.
  auto* own = new uint8_t[64];
  std::memcpy(own, f.data(), 64);
  ASSERT_EQ(xbcmx_packet_send_port(4, own, 64, 0, on_sent), 0);
  bcm_tx_drain();
  const auto out = ep.take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], f);  // the CRC is appended after the data
  EXPECT_EQ(g_done_frame, f);
  EXPECT_EQ(sal_alloc_stats("lacpdu").blocks, 0u);
  EXPECT_EQ(sal_alloc_stats("xbcmx_pkt").blocks, before);
  EXPECT_EQ(xbcmx_packet_send_port(40, own, 64, 0, on_sent), BCM_E_PORT);
}

TEST_F(Xbcmx, MulticastGroupsByPortIndex) {
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
  EXPECT_EQ(xbcmx_mcast_addr_add(1, mac), 0);
  EXPECT_GE(xbcmx_mcast_join(mac, 1, 2), 0);
  EXPECT_GE(xbcmx_mcast_leave(mac, 1, 2), 0);
  EXPECT_EQ(xbcmx_mcast_join(mac, 1, 99), BCM_E_PORT);
}

}  // namespace
