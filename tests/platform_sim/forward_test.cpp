// Forwarding of the chip model: what leaves which port, and what reaches the
// CPU, for frames arriving on front ports under programmed tables.
#include <functional>
#include <tuple>

#include "platform/clock/clock.h"
#include "platform/kit/bcm_drv.h"
#include "tests/platform_sim/sim_fixture.h"

namespace simtest {
namespace {

constexpr Mac kGroup = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x05};
constexpr Mac kBpdu = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
constexpr Mac kSlow = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02};
constexpr Mac kPae = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
constexpr Mac kLldp = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};
constexpr Mac kGvrp = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x21};
constexpr Mac kSwitch = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

struct Out {
  int port;
  bool tagged;
  uint16_t vid = 0;
  uint8_t pcp = 0;
};

struct FwdCase {
  const char* name;
  std::function<void()> setup;
  int in_port;
  Bytes frame;
  std::vector<Out> out;     // exactly these hosts receive one frame each
  uint32_t cpu_reason = 0;  // 0: nothing reaches the CPU
  uint16_t cpu_vid = 1;
};

void vlan10() {
  // VLAN 10: port 1 untagged (PVID 10), port 2 tagged, port 3 untagged.
  ASSERT_EQ(bcm_vlan_create(0, 10), BCM_E_NONE);
  ASSERT_EQ(bcm_vlan_port_add(0, 10, pbmp({1, 2, 3}), pbmp({1, 3})), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_untagged_vlan_set(1, 10), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_untagged_priority_set(1, 3), BCM_E_NONE);
}

void none() {}

std::vector<Out> untagged_all_but(int in) {
  std::vector<Out> v;
  for (int p = 0; p <= 5; ++p) {
    if (p != in) v.push_back({p, false});
  }
  return v;
}

std::vector<Out> without(std::vector<Out> v, std::initializer_list<int> ports) {
  std::erase_if(v, [&](const Out& o) { return std::find(ports.begin(), ports.end(), o.port) != ports.end(); });
  return v;
}

const std::vector<FwdCase>& cases() {
  static const std::vector<FwdCase> k = {
      {"broadcast floods the default VLAN and reaches the CPU", none, 1, frame(kBcast, host(1), 0x0800),
       untagged_all_but(1), SIM_RX_REASON_FLOOD, 1},
      {"untagged frame takes the PVID; tagged and untagged members", vlan10, 1, frame(kBcast, host(1), 0x0800),
       {{2, true, 10, 3}, {3, false}}},
      {"priority-tagged frame takes the PVID and keeps its priority", vlan10, 1,
       frame(kBcast, host(1), 0x0800, Tag{0, 5}), {{2, true, 10, 5}, {3, false}}},
      {"tagged frame stays in its VLAN and leaves untagged members untagged", vlan10, 2,
       frame(kBcast, host(2), 0x0800, Tag{10, 6}), {{1, false}, {3, false}}},
      {"tagged frame of a VLAN that does not exist is dropped", vlan10, 2, frame(kBcast, host(2), 0x0800, Tag{77}),
       {}},
      {"frame from a port outside the VLAN passes without the ingress check",
       [] { vlan10(); }, 0, frame(kBcast, host(9), 0x0800, Tag{10}), {{1, false}, {2, true, 10}, {3, false}}},
      {"ingress check drops frames from ports outside the VLAN",
       [] {
         vlan10();
         ASSERT_EQ(bcmx_port_vlan_member_set(0, BCM_PORT_VLAN_MEMBER_INGRESS), BCM_E_NONE);
       },
       0, frame(kBcast, host(9), 0x0800, Tag{10}), {}},
      {"blocked port drops data", [] { ASSERT_EQ(bcmx_port_stp_set(1, BCM_STG_STP_BLOCK), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"blocked port still hands BPDUs to the CPU", [] { ASSERT_EQ(bcmx_port_stp_set(1, BCM_STG_STP_BLOCK), 0); },
       1, frame(kBpdu, host(1), 0x0026), {}, SIM_RX_REASON_PROTOCOL, 1},
      {"disabled-state port still hands BPDUs to the CPU",
       [] { ASSERT_EQ(bcmx_port_stp_set(1, BCM_STG_STP_DISABLE), 0); }, 1, frame(kBpdu, host(1), 0x0026), {},
       SIM_RX_REASON_PROTOCOL, 1},
      {"learning port drops data", [] { ASSERT_EQ(bcmx_port_stp_set(1, BCM_STG_STP_LEARN), 0); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"blocked port sends nothing", [] { ASSERT_EQ(bcmx_port_stp_set(2, BCM_STG_STP_BLOCK), 0); }, 1,
       frame(kBcast, host(1), 0x0800), without(untagged_all_but(1), {2}), SIM_RX_REASON_FLOOD, 1},
      {"state in the VLAN's own STG decides",
       [] {
         vlan10();
         bcm_stg_t stg = 0;
         ASSERT_EQ(bcmx_stg_create(&stg), BCM_E_NONE);
         ASSERT_EQ(bcmx_stg_vlan_add(stg, 10), BCM_E_NONE);
         for (int p = 0; p < sim::kPorts; ++p) ASSERT_EQ(bcmx_stg_stp_set(stg, p, BCM_STG_STP_FORWARD), 0);
         ASSERT_EQ(bcmx_stg_stp_set(stg, 3, BCM_STG_STP_BLOCK), 0);
         ASSERT_EQ(bcmx_port_stp_set(2, BCM_STG_STP_BLOCK), 0);  // default STG only
       },
       1, frame(kBcast, host(1), 0x0800), {{2, true, 10, 3}}},
      {"unauthorised port drops data",
       [] { ASSERT_EQ(bcmx_auth_mode_set(1, BCM_AUTH_MODE_UNAUTH), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"unauthorised port drops other protocol frames",
       [] { ASSERT_EQ(bcmx_auth_mode_set(1, BCM_AUTH_MODE_UNAUTH), BCM_E_NONE); }, 1, frame(kLldp, host(1), 0x88cc),
       {}},
      {"unauthorised port passes EAPOL to the CPU",
       [] { ASSERT_EQ(bcmx_auth_mode_set(1, BCM_AUTH_MODE_UNAUTH), BCM_E_NONE); }, 1, frame(kPae, host(1), 0x888e),
       {}, SIM_RX_REASON_PROTOCOL, 1},
      {"unauthorised port receives nothing switched",
       [] { ASSERT_EQ(bcmx_auth_mode_set(2, BCM_AUTH_MODE_UNAUTH), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), without(untagged_all_but(1), {2}), SIM_RX_REASON_FLOOD, 1},
      {"secure port drops unknown sources",
       [] { ASSERT_EQ(bcmx_auth_mode_set(1, BCM_AUTH_MODE_AUTH | BCM_AUTH_LEARN | BCM_AUTH_SEC_STATIC_ACCEPT), 0); },
       1, frame(kBcast, host(1), 0x0800), {}},
      {"secure port passes its authorised MAC",
       [] {
         ASSERT_EQ(bcmx_auth_mode_set(1, BCM_AUTH_MODE_AUTH | BCM_AUTH_SEC_STATIC_ACCEPT), 0);
         ASSERT_EQ(bcmx_auth_mac_add(1, host(1).data()), BCM_E_NONE);
       },
       1, frame(kBcast, host(1), 0x0800), untagged_all_but(1), SIM_RX_REASON_FLOOD, 1},
      {"protected ports do not send to each other",
       [] { ASSERT_EQ(drv_reg_field_write_by_name(0, "PROTECTED_PORT", "PROTECTED_MAP", 0x6), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), without(untagged_all_but(1), {2}), SIM_RX_REASON_FLOOD, 1},
      {"an unprotected port reaches protected ones",
       [] { ASSERT_EQ(drv_reg_field_write_by_name(0, "PROTECTED_PORT", "PROTECTED_MAP", 0x6), BCM_E_NONE); }, 3,
       frame(kBcast, host(3), 0x0800), untagged_all_but(3), SIM_RX_REASON_FLOOD, 1},
      {"port-based member map confines a port",
       [] { ASSERT_EQ(drv_port_vlan_set(0, 1, pbmp({1, 3, sim::kCpuPort})), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {{3, false}}, SIM_RX_REASON_FLOOD, 1},
      {"multicast entry sends to its members only",
       [] {
         ASSERT_EQ(bcm_mcast_addr_add(0, kGroup.data(), 1, pbmp({2, 4}), bcm_pbmp_t{}), BCM_E_NONE);
       },
       1, frame(kGroup, host(1), 0x0800), {{2, false}, {4, false}}},
      {"multicast entry without members keeps its frames in",
       [] { ASSERT_EQ(bcm_mcast_addr_add(0, kGroup.data(), 1, bcm_pbmp_t{}, bcm_pbmp_t{}), BCM_E_NONE); }, 1,
       frame(kGroup, host(1), 0x0800), {}},
      {"unknown multicast follows the lookup-failure map when enabled",
       [] {
         ASSERT_EQ(drv_reg_field_write_by_name(0, "MLF_DROP_MAP", "MLF_FWD_MAP", 1u << 3), BCM_E_NONE);
         ASSERT_EQ(drv_reg_field_write_by_name(0, "NEW_CONTROL", "MLF_FM_EN", 1), BCM_E_NONE);
       },
       1, frame(kGroup, host(1), 0x0800), {{3, false}}},
      {"unknown multicast floods while the lookup-failure map is off",
       [] { ASSERT_EQ(drv_reg_field_write_by_name(0, "MLF_DROP_MAP", "MLF_FWD_MAP", 1u << 3), BCM_E_NONE); }, 1,
       frame(kGroup, host(1), 0x0800), untagged_all_but(1), SIM_RX_REASON_FLOOD, 1},
      {"untagged frames discarded on an admit-tagged port",
       [] { ASSERT_EQ(bcmx_port_discard_set(1, BCM_PORT_DISCARD_UNTAG), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"admit-tagged port still hands BPDUs to the CPU",
       [] { ASSERT_EQ(bcmx_port_discard_set(1, BCM_PORT_DISCARD_UNTAG), BCM_E_NONE); }, 1,
       frame(kBpdu, host(1), 0x0026), {}, SIM_RX_REASON_PROTOCOL, 1},
      {"tagged frames pass an admit-tagged port",
       [] { ASSERT_EQ(bcmx_port_discard_set(1, BCM_PORT_DISCARD_UNTAG), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800, Tag{1}), untagged_all_but(1), SIM_RX_REASON_FLOOD, 1},
      {"drop-non-802.1Q property drops untagged frames",
       [] { ASSERT_EQ(drv_port_set(0, pbmp({1}), DRV_PORT_PROP_DROP_NON1Q, 1), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"IGMP goes to the CPU only while snooping is on",
       [] { ASSERT_EQ(bcmx_igmp_snooping_enable_set(1), BCM_E_NONE); }, 1, ipv4_frame(kGroup, host(1), 2), {},
       SIM_RX_REASON_IGMP, 1},
      {"IGMP is switched while snooping is off", none, 1, ipv4_frame(kGroup, host(1), 2), untagged_all_but(1),
       SIM_RX_REASON_FLOOD, 1},
      {"DHCP is copied to the CPU while the trap is on",
       [] { ASSERT_EQ(bcmx_switch_control_set(BCM_SWITCH_DHCP_PKT_TO_CPU, 1), BCM_E_NONE); }, 1,
       ipv4_frame(kBcast, host(1), 17, 68, 67), untagged_all_but(1), SIM_RX_REASON_DHCP | SIM_RX_REASON_FLOOD, 1},
      {"DHCP in a VLAN without the CPU reaches the CPU only by the trap",
       [] {
         vlan10();
         ASSERT_EQ(bcmx_switch_control_set(BCM_SWITCH_DHCP_PKT_TO_CPU, 1), BCM_E_NONE);
       },
       1, ipv4_frame(kBcast, host(1), 17, 68, 67), {{2, true, 10, 3}, {3, false}}, SIM_RX_REASON_DHCP, 10},
      {"frame for the switch's own MAC goes to the CPU only",
       [] {
         bcmx_l2_addr_t a;
         bcmx_l2_addr_init(&a, kSwitch.data(), 1);
         a.lport = bcmx_lport_local_cpu_get(0);
         a.flags = BCM_L2_STATIC | BCM_L2_SETPRI;
         a.cos_dst = 7;
         ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
       },
       1, frame(kSwitch, host(1), 0x0800), {}, SIM_RX_REASON_L2_CPU, 1},
      {"slow protocols frame goes to the CPU", none, 1, frame(kSlow, host(1), 0x8809), {}, SIM_RX_REASON_PROTOCOL,
       1},
      {"LLDP frame goes to the CPU", none, 1, frame(kLldp, host(1), 0x88cc), {}, SIM_RX_REASON_PROTOCOL, 1},
      {"GVRP frame goes to the CPU and is tagged with the PVID", vlan10, 1, frame(kGvrp, host(1), 0x0030), {},
       SIM_RX_REASON_PROTOCOL, 10},
      {"frame longer than the port's maximum is dropped", none, 1, frame(kBcast, host(1), 0x0800, {}, 1600), {}},
      {"loop probe with a group source address floods and reaches the CPU", none, 1,
       frame(kBcast, {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01}, 0x000a, {}, 14), untagged_all_but(1),
       SIM_RX_REASON_FLOOD, 1},
      {"disabled port receives nothing", [] { ASSERT_EQ(bcmx_port_enable_set(1, 0), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), {}},
      {"disabled port sends nothing", [] { ASSERT_EQ(bcmx_port_enable_set(2, 0), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), without(untagged_all_but(1), {2}), SIM_RX_REASON_FLOOD, 1},
      {"port whose link is forced down sends nothing",
       [] { ASSERT_EQ(sim::port_force_link(0, 2, sim::LinkForce{0, 0, -1}), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800), without(untagged_all_but(1), {2}), SIM_RX_REASON_FLOOD, 1},
      {"port-based VLAN mode keeps the frame's own tag",
       [] { ASSERT_EQ(bcmx_vlan_control_set(BCM_VLAN_CONTROL_PORT_BASED, 1), BCM_E_NONE); }, 1,
       frame(kBcast, host(1), 0x0800, Tag{99, 2}),
       {{0, true, 99, 2}, {2, true, 99, 2}, {3, true, 99, 2}, {4, true, 99, 2}, {5, true, 99, 2}},
       SIM_RX_REASON_FLOOD, 1},
  };
  return k;
}

class ForwardTable : public SimTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ForwardTable, Case) {
  const FwdCase& c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  attach({0, 1, 2, 3, 4, 5});
  c.setup();
  if (HasFatalFailure()) return;
  at(c.in_port).send(c.frame);

  auto got = take_all();
  std::map<int, Out> want;
  for (const Out& o : c.out) want[o.port] = o;
  for (const auto& [port, frames] : got) {
    EXPECT_TRUE(want.count(port)) << "unexpected frame out of port " << port;
  }
  const size_t plain_len = is_tagged(c.frame) ? c.frame.size() - 4 : c.frame.size();
  for (const auto& [port, o] : want) {
    auto it = got.find(port);
    ASSERT_TRUE(it != got.end()) << "nothing out of port " << port;
    ASSERT_EQ(it->second.size(), 1u) << "port " << port;
    const Bytes& f = it->second[0];
    EXPECT_EQ(is_tagged(f), o.tagged) << "port " << port;
    if (o.tagged) {
      EXPECT_EQ(tag_vid(f), o.vid) << "port " << port;
      EXPECT_EQ(tag_pcp(f), o.pcp) << "port " << port;
    }
    EXPECT_EQ(untag(f, plain_len), untag(c.frame, plain_len)) << "port " << port;
  }

  auto cpu = cpu_->take();
  if (c.cpu_reason == 0) {
    EXPECT_TRUE(cpu.empty()) << "reason " << (cpu.empty() ? 0 : cpu[0].reason);
  } else {
    ASSERT_EQ(cpu.size(), 1u);
    EXPECT_EQ(cpu[0].reason, c.cpu_reason);
    EXPECT_EQ(cpu[0].port, c.in_port);
    EXPECT_EQ(cpu[0].vlan, c.cpu_vid);
    ASSERT_TRUE(is_tagged(cpu[0].data));
    EXPECT_EQ(tag_vid(cpu[0].data), c.cpu_vid);
    EXPECT_EQ(tag_pcp(cpu[0].data), cpu[0].prio);
    EXPECT_EQ(untag(cpu[0].data, plain_len), untag(c.frame, plain_len));
  }
}

INSTANTIATE_TEST_SUITE_P(Sim, ForwardTable, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string n = cases()[info.param].name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// ---- learning, lookup and counters ---------------------------------------------

TEST_F(SimTest, LearnedAddressGetsUnicastToOnePort) {
  attach({1, 2, 3});
  at(1).send(frame(kBcast, host(1), 0x0800));
  EXPECT_EQ(at(2).take().size(), 1u);
  EXPECT_EQ(at(3).take().size(), 1u);

  bcmx_l2_addr_t a;
  ASSERT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NONE);
  EXPECT_EQ(a.lport, 1);
  EXPECT_EQ(a.flags, 0u);  // a learned entry reads back without flags

  at(2).send(frame(host(1), host(2), 0x0800));
  EXPECT_EQ(at(1).take().size(), 1u);
  EXPECT_TRUE(at(3).take().empty());

  // A group source address is never learned.
  at(1).send(frame(kBcast, kGroup, 0x0800));
  EXPECT_EQ(bcmx_l2_addr_get(kGroup.data(), 1, &a), BCM_E_NOT_FOUND);
  take_all();

  // The station moves: the entry follows it.
  at(3).send(frame(kBcast, host(1), 0x0800));
  take_all();
  at(2).send(frame(host(1), host(2), 0x0800));
  EXPECT_TRUE(at(1).take().empty());
  EXPECT_EQ(at(3).take().size(), 1u);
}

TEST_F(SimTest, UnicastToTheIngressPortIsFiltered) {
  attach({1, 2});
  at(1).send(frame(kBcast, host(1), 0x0800));
  at(1).send(frame(kBcast, host(7), 0x0800));
  take_all();
  at(1).send(frame(host(7), host(1), 0x0800));
  EXPECT_TRUE(take_all().empty());
}

TEST_F(SimTest, LearningStateLearnsWithoutForwarding) {
  attach({1, 2});
  ASSERT_EQ(bcmx_port_stp_set(1, BCM_STG_STP_LEARN), 0);
  at(1).send(frame(kBcast, host(1), 0x0800));
  EXPECT_TRUE(take_all().empty());
  bcmx_l2_addr_t a;
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NONE);
  EXPECT_EQ(stat(1, snmpIfInDiscards), 1u);
}

// A frame from a port outside its VLAN: "forward" (no flag) switches it
// without learning its source, "drop" (the ingress flag) drops it, "bypass"
// (the egress flag) switches it and learns.
TEST_F(SimTest, VlanViolationLearnsOnlyInBypassMode) {
  attach({0, 1, 2, 3});
  vlan10();
  struct Case {
    const char* name;
    uint32_t flags;
    bool passes;
    bool learns;
  };
  for (const Case& c : {Case{"forward", 0, true, false}, Case{"drop", BCM_PORT_VLAN_MEMBER_INGRESS, false, false},
                        Case{"bypass", BCM_PORT_VLAN_MEMBER_EGRESS, true, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(bcmx_port_vlan_member_set(0, c.flags), BCM_E_NONE);
    ASSERT_EQ(bcmx_l2_addr_delete_by_port(0, 0), BCM_E_NONE);
    at(0).send(frame(kBcast, host(9), 0x0800, Tag{10}));
    EXPECT_EQ(take_all().count(3), c.passes ? 1u : 0u);
    bcmx_l2_addr_t a;
    EXPECT_EQ(bcmx_l2_addr_get(host(9).data(), 10, &a), c.learns ? BCM_E_NONE : BCM_E_NOT_FOUND);
  }
  // A member's source is learned in every mode.
  ASSERT_EQ(bcmx_port_vlan_member_set(0, 0), BCM_E_NONE);
  at(2).send(frame(kBcast, host(2), 0x0800, Tag{10}));
  bcmx_l2_addr_t a;
  EXPECT_EQ(bcmx_l2_addr_get(host(2).data(), 10, &a), BCM_E_NONE);
}

TEST_F(SimTest, CountersOnBothSides) {
  attach({1, 2});
  at(1).send(frame(kBcast, host(1), 0x0800, {}, 46));  // 60 bytes + CRC = 64
  at(2).send(frame(host(1), host(2), 0x0800, {}, 100));
  EXPECT_EQ(stat(1, snmpIfInNUcastPkts), 1u);
  EXPECT_EQ(stat(1, snmpIfInOctets), 64u);
  EXPECT_EQ(stat(1, snmpEtherStatsRXNoErrors), 1u);
  EXPECT_EQ(stat(1, snmpIfOutUcastPkts), 1u);
  EXPECT_EQ(stat(1, snmpEtherStatsTXNoErrors), 1u);
  EXPECT_EQ(stat(2, snmpIfOutNUcastPkts), 1u);
  EXPECT_EQ(stat(2, snmpIfInUcastPkts), 1u);
  EXPECT_EQ(stat(2, snmpEtherStatsPkts64Octets), 1u);
  EXPECT_EQ(stat(2, snmpEtherStatsPkts65to127Octets), 1u);
  EXPECT_EQ(stat(sim::kCpuPort, snmpEtherStatsTXNoErrors), 1u);  // the flood copy to the CPU
  uint32_t v32 = 0;
  EXPECT_EQ(bcmx_stat_get32(2, snmpEtherStatsPkts, &v32), BCM_E_NONE);
  EXPECT_EQ(v32, 2u);
  // The receive-side twins: port 2 received the 118-octet unicast only.
  EXPECT_EQ(stat(2, snmpEtherStatsRxPkts), 1u);
  EXPECT_EQ(stat(2, snmpEtherStatsRxOctets), 118u);
  EXPECT_EQ(stat(2, snmpEtherStatsRxPkts65to127Octets), 1u);
  EXPECT_EQ(stat(2, snmpEtherStatsRxPkts64Octets), 0u);
  EXPECT_EQ(stat(2, snmpEtherStatsRxBroadcastPkts), 0u);
  EXPECT_EQ(stat(1, snmpEtherStatsRxBroadcastPkts), 1u);
  EXPECT_EQ(stat(1, snmpEtherStatsRxPkts64Octets), 1u);
  EXPECT_EQ(stat(1, snmpEtherStatsRxPkts65to127Octets), 0u);
  EXPECT_EQ(bcmx_stat_clear(2), BCM_E_NONE);
  EXPECT_EQ(stat(2, snmpEtherStatsPkts), 0u);
  EXPECT_EQ(bcmx_stat_get(2, static_cast<bcm_stat_val_t>(snmpValCount), nullptr), BCM_E_PARAM);
}

TEST_F(SimTest, MalformedFramesAreDroppedAndCounted) {
  attach({1, 2});
  const Bytes full = frame(kBcast, host(1), 0x0800, Tag{1});
  for (size_t len : {size_t{0}, size_t{1}, size_t{13}, size_t{14}, size_t{17}}) {
    // 14 bytes with a 802.1Q type but no tag is as malformed as 13 bytes.
    sim_port_input(0, 1, full.data(), len);
  }
  EXPECT_TRUE(take_all().empty());
  EXPECT_TRUE(cpu_->take().empty());
  EXPECT_EQ(stat(1, snmpIfInErrors), 5u);

  // The shortest well-formed frame is switched (and padded on the way out).
  const Bytes shortest = frame(kBcast, host(1), 0x0800, {}, 0);
  at(1).send(shortest);
  auto out = at(2).take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 60u);
  sim_port_input(0, 1, nullptr, 20);  // a null frame is ignored
  sim_port_input(0, sim::kCpuPort, shortest.data(), shortest.size());
  sim_port_input(5, 1, shortest.data(), shortest.size());
  EXPECT_TRUE(take_all().empty());
}

// ---- trunks --------------------------------------------------------------------

class TrunkTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    attach({1, 2, 3, 4});
    bcmx_trunk_add_info_t info;
    ASSERT_EQ(bcmx_trunk_add_info_init(&info), BCM_E_NONE);
    ASSERT_EQ(bcmx_trunk_create_id(0), BCM_E_NONE);
    bcmx_lplist_add(&info.ports, 1);
    bcmx_lplist_add(&info.ports, 2);
    info.psc = BCM_TRUNK_PSC_DSTMAC;
    ASSERT_EQ(bcmx_trunk_set(0, &info), BCM_E_NONE);
    bcmx_trunk_add_info_free(&info);
  }
};

TEST_F(TrunkTest, FloodLeavesOneMemberAndNeverEchoesIntoTheIngressTrunk) {
  at(3).send(frame(kBcast, host(3), 0x0800));
  auto got = take_all();
  EXPECT_EQ(got.count(1) + got.count(2), 1u);
  EXPECT_EQ(got.count(4), 1u);

  at(1).send(frame(kBcast, host(1), 0x0800));
  got = take_all();
  EXPECT_EQ(got.count(2), 0u);
  EXPECT_EQ(got.count(3), 1u);
  EXPECT_EQ(got.count(4), 1u);
}

TEST_F(TrunkTest, MemberChoiceFollowsTheCriterionAndLinks) {
  // With the destination-MAC criterion every frame to one address leaves by
  // the same member, and different addresses spread over both members.
  std::map<int, int> hits;
  for (uint8_t d = 0; d < 16; ++d) {
    Mac da = {0x03, 0x00, 0x00, 0x00, 0x00, d};  // unknown group addresses flood
    at(3).send(frame(da, host(3), 0x0800));
    at(3).send(frame(da, host(4), 0x0800));
    auto got = take_all();
    ASSERT_EQ(got.count(1) + got.count(2), 1u);
    const int member = got.count(1) ? 1 : 2;
    EXPECT_EQ(got[member].size(), 2u);
    ++hits[member];
  }
  EXPECT_GT(hits[1], 0);
  EXPECT_GT(hits[2], 0);

  // A member without link is never chosen.
  at(2).carrier(false);
  for (uint8_t d = 0; d < 8; ++d) {
    Mac da = {0x03, 0x00, 0x00, 0x00, 0x00, d};
    at(3).send(frame(da, host(3), 0x0800));
    auto got = take_all();
    EXPECT_EQ(got.count(1), 1u);
    EXPECT_EQ(got.count(2), 0u);
  }
}

TEST_F(TrunkTest, AddressLearnedOnTheTrunkIsATrunkEntry) {
  at(2).send(frame(kBcast, host(2), 0x0800));
  take_all();
  bcmx_l2_addr_t a;
  ASSERT_EQ(bcmx_l2_addr_get(host(2).data(), 1, &a), BCM_E_NONE);
  EXPECT_EQ(a.flags, static_cast<uint32_t>(BCM_L2_TRUNK_MEMBER));
  EXPECT_EQ(a.tgid, 0);

  at(3).send(frame(host(2), host(3), 0x0800));
  auto got = take_all();
  EXPECT_EQ(got.count(1) + got.count(2), 1u);
  EXPECT_EQ(got.count(4), 0u);

  // Flushing the port leaves trunk entries; flushing the trunk removes them.
  EXPECT_EQ(bcmx_l2_addr_delete_by_port(2, 0), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(host(2).data(), 1, &a), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_delete_by_trunk(0, 0), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(host(2).data(), 1, &a), BCM_E_NOT_FOUND);
}

TEST_F(TrunkTest, AClosedDistributionGateCarriesNoDataButSlowProtocols) {
  // Port 4 stands alone and member 2 shares trunk 0 with member 1; both
  // gates closed. An address was learned on port 4 before.
  at(4).send(frame(kBcast, host(4), 0x0800));
  take_all();
  cpu_->take();
  ASSERT_EQ(bcmx_trunk_distribute_set(4, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_trunk_distribute_set(2, 0), BCM_E_NONE);
  int on = -1;
  ASSERT_EQ(bcmx_trunk_distribute_get(2, &on), BCM_E_NONE);
  EXPECT_EQ(on, 0);

  // Data received on a closed port goes nowhere and teaches nothing.
  const uint64_t discards = stat(4, snmpIfInDiscards);
  at(4).send(frame(kBcast, host(5), 0x0800));
  at(2).send(frame(host(3), host(6), 0x0800));
  EXPECT_TRUE(take_all().empty());
  EXPECT_TRUE(cpu_->take().empty());
  EXPECT_EQ(stat(4, snmpIfInDiscards), discards + 1);
  bcmx_l2_addr_t a;
  EXPECT_EQ(bcmx_l2_addr_get(host(5).data(), 1, &a), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_l2_addr_get(host(6).data(), 1, &a), BCM_E_NOT_FOUND);

  // Slow protocols still reach the CPU.
  const Mac slow = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02};
  at(4).send(frame(slow, host(4), 0x8809));
  at(2).send(frame(slow, host(2), 0x8809));
  auto cpu = cpu_->take();
  ASSERT_EQ(cpu.size(), 2u);
  EXPECT_EQ(cpu[0].port, 4);
  EXPECT_EQ(cpu[1].port, 2);

  // Nothing switched leaves a closed port: floods, known addresses, and
  // every hash of the trunk lands on the open member.
  for (uint8_t d = 0; d < 16; ++d) {
    at(3).send(frame({0x03, 0x00, 0x00, 0x00, 0x00, d}, host(3), 0x0800));
    auto got = take_all();
    EXPECT_EQ(got.count(1), 1u) << int(d);
    EXPECT_EQ(got.count(2) + got.count(4), 0u) << int(d);
  }
  at(3).send(frame(host(4), host(3), 0x0800));
  EXPECT_TRUE(take_all().empty());
  const Bytes arp = frame(kBcast, kSwitch, 0x0806);
  SimTxRequest req;
  req.data = arp.data();
  req.len = arp.size();
  req.vlan = 1;
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  auto got = take_all();
  EXPECT_EQ(got.count(4), 0u);
  EXPECT_EQ(got.count(2), 0u);

  // The CPU still sends its own frames out of a closed port directly.
  const Bytes lacpdu = frame(slow, kSwitch, 0x8809);
  req.data = lacpdu.data();
  req.len = lacpdu.size();
  req.tx_pbmp = pbmp({2, 4});
  req.untagged_pbmp = pbmp({2, 4});
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  got = take_all();
  EXPECT_EQ(got[2].size(), 1u);
  EXPECT_EQ(got[4].size(), 1u);

  // Open again: port 4 forwards as before.
  ASSERT_EQ(bcmx_trunk_distribute_set(4, 1), BCM_E_NONE);
  at(4).send(frame(kBcast, host(4), 0x0800));
  got = take_all();
  EXPECT_EQ(got.count(3), 1u);
  EXPECT_EQ(got.count(1), 1u);
  at(3).send(frame(host(4), host(3), 0x0800));
  EXPECT_EQ(take_all()[4].size(), 1u);

  // Only front ports have a gate; a trunk reset opens every one.
  EXPECT_EQ(bcmx_trunk_distribute_set(24, 0), BCM_E_PORT);
  EXPECT_EQ(bcm_trunk_distribute_set(5, 4, 0), BCM_E_UNIT);
  EXPECT_EQ(bcmx_trunk_distribute_get(4, nullptr), BCM_E_PARAM);
  ASSERT_EQ(bcm_trunk_init(0), BCM_E_NONE);
  ASSERT_EQ(bcmx_trunk_distribute_get(2, &on), BCM_E_NONE);
  EXPECT_EQ(on, 1);
}

// ---- mirroring -------------------------------------------------------------------

TEST_F(SimTest, MirrorCopiesIngressAndEgressTraffic) {
  attach({1, 2, 3, 4});
  ASSERT_EQ(bcmx_mirror_mode_set(BCM_MIRROR_L2), BCM_E_NONE);
  ASSERT_EQ(bcmx_mirror_port_set(1, 4, BCM_MIRROR_PORT_ENABLE | BCM_MIRROR_PORT_INGRESS), BCM_E_NONE);
  ASSERT_EQ(bcmx_mirror_port_set(2, 4, BCM_MIRROR_PORT_ENABLE | BCM_MIRROR_PORT_EGRESS), BCM_E_NONE);
  at(1).send(frame(host(9), host(1), 0x0800));  // unknown: floods to 2, 3, 4
  auto got = take_all();
  // Port 4 sees the flood and one copy: the frame came in on a mirrored port
  // and left by another, and is copied once all the same.
  EXPECT_EQ(got[4].size(), 2u);
  EXPECT_EQ(got[2].size(), 1u);
  // Port 3 mirrored neither way: the egress copy of port 2 alone.
  at(3).send(frame(host(9), host(3), 0x0800));
  got = take_all();
  EXPECT_EQ(got[4].size(), 2u);

  ASSERT_EQ(bcmx_mirror_mode_set(BCM_MIRROR_DISABLE), BCM_E_NONE);
  at(1).send(frame(host(9), host(1), 0x0800));
  got = take_all();
  EXPECT_EQ(got[4].size(), 1u);

  // Every port set alike, the mirror-to port too: it does not copy its own
  // traffic into itself, only what leaves the other ports.
  ASSERT_EQ(bcmx_mirror_mode_set(BCM_MIRROR_L2), BCM_E_NONE);
  for (int p = 1; p <= 4; ++p) {
    ASSERT_EQ(bcmx_mirror_port_set(p, 4, BCM_MIRROR_PORT_INGRESS | BCM_MIRROR_PORT_EGRESS), BCM_E_NONE);
  }
  at(4).send(frame(host(9), host(4), 0x0800));
  got = take_all();
  EXPECT_EQ(got[4].size(), 3u);
  EXPECT_EQ(got[1].size(), 1u);
  EXPECT_EQ(bcmx_mirror_port_set(4, 40, BCM_MIRROR_PORT_INGRESS), BCM_E_PORT);
}

// ---- CPU transmit ------------------------------------------------------------------

TEST_F(SimTest, DirectedTransmitIgnoresStateAndMembership) {
  attach({1, 2, 3});
  ASSERT_EQ(bcmx_port_stp_set(2, BCM_STG_STP_BLOCK), 0);
  bcmx_lplist_t none{};
  bcmx_lplist_t two{};
  bcmx_lplist_add(&two, 2);
  ASSERT_EQ(bcmx_vlan_port_remove(1, &two), BCM_E_NONE);  // port 2 leaves VLAN 1
  bcmx_lplist_free(&two);
  bcmx_lplist_free(&none);

  const Bytes f = frame(kBpdu, kSwitch, 0x0026);
  SimTxRequest req;
  req.data = f.data();
  req.len = f.size();
  req.tx_pbmp = pbmp({1, 2});
  req.untagged_pbmp = pbmp({1});
  req.vlan = 5;
  req.prio = 7;
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  auto got = take_all();
  ASSERT_EQ(got[1].size(), 1u);
  EXPECT_FALSE(is_tagged(got[1][0]));
  EXPECT_EQ(got[1][0], f);
  ASSERT_EQ(got[2].size(), 1u);
  ASSERT_TRUE(is_tagged(got[2][0]));
  EXPECT_EQ(tag_vid(got[2][0]), 5);
  EXPECT_EQ(tag_pcp(got[2][0]), 7);
  EXPECT_EQ(got.count(3), 0u);
  EXPECT_TRUE(cpu_->take().empty());

  // A tagged frame keeps its own tag on tagged ports and loses it on untagged ones.
  const Bytes t = frame(kBpdu, kSwitch, 0x0026, Tag{33, 1});
  req.data = t.data();
  req.len = t.size();
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  got = take_all();
  EXPECT_FALSE(is_tagged(got[1][0]));
  EXPECT_EQ(tag_vid(got[2][0]), 33);
}

TEST_F(SimTest, UndirectedTransmitIsSwitchedFromTheCpuPort) {
  attach({1, 2, 3});
  vlan10();
  ASSERT_EQ(bcmx_port_stp_set(3, BCM_STG_STP_BLOCK), 0);
  at(2).send(frame(kBcast, host(2), 0x0800, Tag{10}));
  take_all();
  cpu_->take();

  const Bytes f = frame(kBcast, kSwitch, 0x0806);
  SimTxRequest req;
  req.data = f.data();
  req.len = f.size();
  req.vlan = 10;
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  auto got = take_all();
  ASSERT_EQ(got[1].size(), 1u);
  EXPECT_FALSE(is_tagged(got[1][0]));
  ASSERT_EQ(got[2].size(), 1u);
  EXPECT_EQ(tag_vid(got[2][0]), 10);
  EXPECT_EQ(got.count(3), 0u);  // blocked
  EXPECT_TRUE(cpu_->take().empty());

  // Unicast to a learned address leaves its port only.
  const Bytes u = frame(host(2), kSwitch, 0x0800);
  req.data = u.data();
  req.len = u.size();
  ASSERT_EQ(sim_cpu_transmit(req), BCM_E_NONE);
  got = take_all();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(got[2].size(), 1u);
}

TEST_F(SimTest, BadTransmitRequestsAreRefused) {
  const Bytes f = frame(kBcast, kSwitch, 0x0800);
  SimTxRequest req;
  req.data = f.data();
  req.len = 13;
  EXPECT_EQ(sim_cpu_transmit(req), BCM_E_PARAM);
  req.len = f.size();
  req.data = nullptr;
  EXPECT_EQ(sim_cpu_transmit(req), BCM_E_PARAM);
  req.data = f.data();
  req.unit = 7;
  EXPECT_EQ(sim_cpu_transmit(req), BCM_E_UNIT);
  req.unit = 0;
  req.vlan = 4095;
  EXPECT_EQ(sim_cpu_transmit(req), BCM_E_PARAM);
  EXPECT_EQ(sim::chip_copy(0).drops.tx_bad, 3u);
}

// ---- ageing --------------------------------------------------------------------------

struct L2Events {
  std::vector<std::pair<Mac, int>> events;
  static void cb(int, bcm_l2_addr_t* a, int insert, void* self) {
    Mac m;
    std::copy(a->mac, a->mac + 6, m.begin());
    static_cast<L2Events*>(self)->events.push_back({m, insert});
  }
};

TEST_F(SimTest, LearnedEntriesAgeOnThePlatformClock) {
  clk_manual_enable(true);
  L2Events ev;
  ASSERT_EQ(bcm_l2_addr_register(0, &L2Events::cb, &ev), BCM_E_NONE);
  attach({1, 2});
  ASSERT_EQ(bcmx_l2_age_timer_set(300), BCM_E_NONE);

  bcmx_l2_addr_t st;
  bcmx_l2_addr_init(&st, host(8).data(), 1);
  st.lport = 2;
  st.flags = BCM_L2_STATIC;
  ASSERT_EQ(bcmx_l2_addr_add(&st, nullptr), BCM_E_NONE);
  at(1).send(frame(kBcast, host(1), 0x0800));
  ASSERT_EQ(ev.events.size(), 2u);
  EXPECT_EQ(ev.events[1], std::make_pair(host(1), 1));

  bcmx_l2_addr_t a;
  clk_advance_us(299'000'000);
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NONE);
  at(1).send(frame(kBcast, host(1), 0x0800));  // seen again: the age restarts
  clk_advance_us(299'000'000);
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NONE);
  clk_advance_us(1'000'000);
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NOT_FOUND);
  EXPECT_EQ(ev.events.back(), std::make_pair(host(1), 0));
  EXPECT_EQ(bcmx_l2_addr_get(host(8).data(), 1, &a), BCM_E_NONE);  // static

  // Age time 0 keeps learned entries.
  ASSERT_EQ(bcmx_l2_age_timer_set(0), BCM_E_NONE);
  at(1).send(frame(kBcast, host(1), 0x0800));
  clk_advance_us(10'000'000'000);
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NONE);
  // Turning ageing back on ages what is already too old.
  ASSERT_EQ(bcmx_l2_age_timer_set(10), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(host(1).data(), 1, &a), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_l2_age_timer_set(-1), BCM_E_PARAM);
  EXPECT_EQ(bcmx_l2_age_timer_set(BCM_L2_AGE_MAX + 1), BCM_E_PARAM);

  ASSERT_EQ(bcm_l2_addr_unregister(0, &L2Events::cb, &ev), BCM_E_NONE);
  clk_manual_enable(false);
}

// ---- wires -----------------------------------------------------------------------------

TEST_F(SimTest, PairWireJoinsTwoChips) {
  ASSERT_EQ(wire::pair_join(0, 5, 1, 7), BCM_E_NONE);
  sim::Endpoint far(1, 8);
  attach({3});
  int link = -1;
  ASSERT_EQ(bcmx_port_link_status_get(5, &link), BCM_E_NONE);
  EXPECT_EQ(link, 1);
  at(3).send(frame(kBcast, host(3), 0x0800));
  auto got = far.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(src_of(got[0]), host(3));
  // The second chip learned the address on its wired port.
  bcm_l2_addr_t a;
  ASSERT_EQ(bcm_l2_addr_get(1, host(3).data(), 1, &a), BCM_E_NONE);
  EXPECT_EQ(a.port, 7);

  int pu = 0;
  int pp = 0;
  ASSERT_EQ(wire::pair_peer(1, 7, &pu, &pp), BCM_E_NONE);
  EXPECT_EQ(pu, 0);
  EXPECT_EQ(pp, 5);
  ASSERT_EQ(wire::pair_split(1, 7), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_link_status_get(5, &link), BCM_E_NONE);
  EXPECT_EQ(link, 0);
  EXPECT_EQ(wire::pair_peer(0, 5, &pu, &pp), BCM_E_NOT_FOUND);
  EXPECT_EQ(wire::pair_join(0, 5, 0, 5), BCM_E_PORT);
  EXPECT_EQ(wire::pair_join(0, sim::kCpuPort, 1, 1), BCM_E_PORT);
  EXPECT_EQ(wire::pair_join(0, 1, 9, 1), BCM_E_UNIT);
}

// ---- batches -------------------------------------------------------------------------

// What one run of frames into port 1 leaves behind: frames per port in order,
// CPU frames, counters and the L2 table.
struct BatchResult {
  std::map<int, std::vector<Bytes>> out;
  std::vector<Bytes> far;  // behind the pair wire on port 5
  std::vector<std::tuple<int, uint32_t, Bytes>> cpu;
  std::vector<uint64_t> counters;
  std::vector<std::pair<int, int>> l2;  // (last MAC byte, port)
  uint64_t storm = 0;
};

TEST_F(SimTest, BatchFromAWireEqualsFramesOneByOne) {
  // A run of frames that depend on one another: learning by an earlier frame
  // decides a later one's fate, and frames of every outcome are mixed in.
  Bytes oversize = frame(host(9), host(1), 0x0800, std::nullopt, 1600);
  const std::vector<Bytes> run = {
      frame(kBcast, host(1), 0x0800, std::nullopt, 46, 1),  // floods, learns 1 on port 1
      frame(host(1), host(7), 0x0800, std::nullopt, 46, 2),  // to port 1 itself: filtered
      frame(host(2), host(1), 0x0800, std::nullopt, 46, 3),  // unknown: floods
      frame(kBpdu, host(1), 0x4242, std::nullopt, 46, 4),    // trapped to the CPU
      Bytes{0x01, 0x02, 0x03},                               // runt
      frame(host(2), host(1), 0x0800, Tag{10, 5}, 46, 5),    // VLAN 10 tagged: ports 2 (tagged) and 3
      oversize,
      frame(host(3), host(1), 0x0800, std::nullopt, 46, 6),  // learned on port 3 below: unicast
      frame(host(5), host(1), 0x0800, std::nullopt, 46, 7),  // leaves to the other chip by the pair wire
  };
  auto play = [&](bool batch) {
    sim::chip_reset(0);
    sim::chip_reset(1);
    // VLAN 10: ports 1 and 2 tagged, port 3 untagged; the CPU is no member.
    EXPECT_EQ(bcm_vlan_create(0, 10), BCM_E_NONE);
    EXPECT_EQ(bcm_vlan_port_add(0, 10, pbmp({1, 2, 3}), pbmp({3})), BCM_E_NONE);
    EXPECT_EQ(wire::pair_join(0, 5, 1, 7), BCM_E_NONE);
    sim::Endpoint far(1, 8);
    attach({1, 2, 3, 4});
    at(3).send(frame(kBcast, host(3), 0x0800));
    at(4).send(frame(kBcast, host(4), 0x0800));
    take_all();
    far.take();
    cpu_->take();
    if (batch) {
      std::vector<SimFrameRef> refs;
      for (const Bytes& f : run) refs.push_back({f.data(), f.size()});
      sim_port_input_batch(0, 1, refs);
    } else {
      for (const Bytes& f : run) at(1).send(f);
    }
    BatchResult r;
    r.out = take_all();
    r.far = far.take();
    for (auto& cf : cpu_->take()) r.cpu.emplace_back(cf.unit, cf.reason, cf.data);
    // Per chip in order; the second chip handles what crossed the pair wire
    // after the whole batch, one by one after each frame.
    std::stable_sort(r.cpu.begin(), r.cpu.end(),
                     [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
    for (int p : {1, 2, 3, 4, 5}) {
      for (bcm_stat_val_t t : {snmpIfInUcastPkts, snmpIfOutUcastPkts, snmpIfInErrors, snmpIfInDiscards,
                               snmpEtherStatsOversizePkts, snmpEtherStatsUndersizePkts, snmpIfOutOctets}) {
        r.counters.push_back(stat(p, t));
      }
    }
    for (const auto& [key, e] : sim::chip_copy(0).l2) r.l2.emplace_back(key.mac[5], e.port);
    r.storm = sim::chip_copy(0).drops.storm;
    EXPECT_EQ(wire::pair_split(0, 5), BCM_E_NONE);
    hosts_.clear();
    return r;
  };
  const BatchResult one = play(false);
  const BatchResult batch = play(true);
  // The run does what it is meant to, so the comparison means something.
  ASSERT_EQ(one.out.at(2).size(), 4u);  // three floods in VLAN 1, one in VLAN 10
  EXPECT_EQ(one.out.at(3).size(), 5u);  // and the unicast to host 3
  EXPECT_EQ(one.far.size(), 3u);
  EXPECT_EQ(one.cpu.size(), 7u);  // the BPDU, three floods on each chip
  EXPECT_EQ(batch.out, one.out);
  EXPECT_EQ(batch.far, one.far);
  EXPECT_EQ(batch.cpu, one.cpu);
  EXPECT_EQ(batch.counters, one.counters);
  EXPECT_EQ(batch.l2, one.l2);
  EXPECT_EQ(batch.storm, one.storm);
}

TEST_F(SimTest, BatchIsHandledBeforeItsFirstFrameLeaves) {
  // One hold of the lock for the whole batch: when the first frame reaches
  // the far port, the model has already counted every frame of the batch.
  attach({1});
  struct Seen {
    std::vector<uint64_t> in_frames;  // port 1's received frames at each output
  } seen;
  sim_port_output_set(0, 2, [](void* ctx, int, int, const uint8_t*, size_t) {
    const uint64_t n = sim::chip_read(0, [](const sim::Chip& c) { return c.ports[1].mib[snmpIfInUcastPkts]; });
    static_cast<Seen*>(ctx)->in_frames.push_back(n);
  }, &seen);
  sim_port_carrier_set(0, 2, true);
  std::vector<Bytes> frames;
  for (uint8_t i = 0; i < 5; ++i) frames.push_back(frame(host(2), host(1), 0x0800, std::nullopt, 46, i));
  std::vector<SimFrameRef> refs;
  for (const Bytes& f : frames) refs.push_back({f.data(), f.size()});
  sim_port_input_batch(0, 1, refs);
  EXPECT_EQ(seen.in_frames, std::vector<uint64_t>(5, 5));
  sim_port_carrier_set(0, 2, false);
  sim_port_output_set(0, 2, nullptr, nullptr);
}

TEST_F(SimTest, BatchRefusesBadArguments) {
  attach({1, 2});
  const Bytes f = frame(kBcast, host(1), 0x0800);
  const SimFrameRef bad[] = {{f.data(), f.size()}, {nullptr, 60}};
  sim_port_input_batch(0, 1, bad);
  const SimFrameRef good[] = {{f.data(), f.size()}};
  sim_port_input_batch(0, sim::kCpuPort, good);
  sim_port_input_batch(5, 1, good);
  sim_port_input_batch(0, 1, {});
  EXPECT_EQ(at(2).count(), 0u);
  sim_port_input_batch(0, 1, good);
  EXPECT_EQ(at(2).count(), 1u);
}

TEST_F(SimTest, ForwardingLoopIsBoundedAndCounted) {
  // Two ports of one chip joined to each other make a loop: a broadcast
  // circles for ever on real hardware.
  ASSERT_EQ(wire::pair_join(0, 6, 0, 7), BCM_E_NONE);
  attach({1});
  at(1).send(frame(kBcast, host(1), 0x0800));
  EXPECT_GT(sim::chip_copy(0).drops.storm, 0u);
  EXPECT_GT(at(1).take().size(), 0u);
}

}  // namespace
}  // namespace simtest
