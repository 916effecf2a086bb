// IGMP snooping on a freshly probed board, on the manual clock, with test
// hosts on the front ports of VLAN 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config/config_item.h"
#include "core/ports/board.h"
#include "core/proto/wp_timer.h"
#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// An untagged IGMP frame from host h: type, group, IPv4 destination.
Bytes igmp_frame(uint8_t host, uint8_t type, uint32_t group, uint32_t dst, uint32_t src = 0) {
  Bytes f(60, 0);
  f[0] = 0x01;
  f[1] = 0x00;
  f[2] = 0x5e;
  f[3] = static_cast<uint8_t>((dst >> 16) & 0x7f);
  f[4] = static_cast<uint8_t>(dst >> 8);
  f[5] = static_cast<uint8_t>(dst);
  f[6] = 0x02;
  f[11] = host;
  f[12] = 0x08;
  f[14] = 0x45;
  f[17] = 28;
  f[22] = 1;
  f[23] = 2;
  put32(&f[26], src != 0 ? src : ip(198, 51, 100, host));
  put32(&f[30], dst);
  const uint16_t hc = igmp_inet_checksum(&f[14], 20);
  std::memcpy(&f[24], &hc, 2);
  f[34] = type;
  put32(&f[38], group);
  const uint16_t c = igmp_inet_checksum(&f[34], 8);
  std::memcpy(&f[36], &c, 2);
  return f;
}

Bytes report(uint8_t host, uint32_t group) { return igmp_frame(host, 0x16, group, group); }
Bytes leave(uint8_t host, uint32_t group) { return igmp_frame(host, 0x17, group, ip(224, 0, 0, 2)); }
Bytes query(uint8_t host, uint32_t group = 0, uint32_t src = 0) {
  return igmp_frame(host, 0x11, group, group == 0 ? ip(224, 0, 0, 1) : group, src);
}

// A UDP datagram from host h to a group.
Bytes data_to(uint8_t host, uint32_t group) {
  Bytes f = igmp_frame(host, 0, 0, group);
  f[23] = 17;
  f[24] = f[25] = 0;
  const uint16_t hc = igmp_inet_checksum(&f[14], 20);
  std::memcpy(&f[24], &hc, 2);
  return f;
}

bool is_igmp(const Bytes& f, uint8_t type) {
  size_t l3 = 14;
  if (f.size() >= 18 && f[12] == 0x81 && f[13] == 0x00) l3 = 18;
  return f.size() >= l3 + 28 && f[l3 - 2] == 0x08 && f[l3 - 1] == 0 && f[l3 + 9] == 2 && f[l3 + 20] == type;
}

std::vector<uint32_t> chip_ports(uint32_t group, uint16_t vid = 1) {
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, static_cast<uint8_t>((group >> 16) & 0x7f), static_cast<uint8_t>(group >> 8),
                          static_cast<uint8_t>(group)};
  bcmx_mcast_addr_t rec;
  std::vector<uint32_t> out;
  bcmx_mcast_addr_init(&rec, mac, vid);
  if (bcmx_mcast_port_get(mac, vid, &rec) == BCM_E_NONE) {
    for (int i = 0; i <= rec.ports.lp_last; ++i) {
      uint32_t up = 0;
      if (ulpm_to_uport(static_cast<uint32_t>(rec.ports.lp_ports[i]), &up) == 0) out.push_back(up);
    }
  } else {
    out.push_back(999);  // no entry
  }
  bcmx_mcast_addr_free(&rec);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint32_t> members(uint32_t group, uint32_t vid = 1) {
  std::vector<uint32_t> out;
  igmp_snoop_lock();
  const uint32_t r = igmpDB_group_find(vid, group);
  if (r < kIgmpGroupRows) {
    for (uint32_t p = 1; p <= igmp_port_count(); ++p) {
      if (igmp_ports_test(igmpDB_row_ports(r).members, p)) out.push_back(p);
    }
  }
  igmp_snoop_unlock();
  return out;
}

IgmpPorts ports(std::initializer_list<uint32_t> list) {
  IgmpPorts s{};
  for (uint32_t p : list) igmp_ports_add(s, p);
  return s;
}

const uint32_t kG1 = ip(239, 1, 1, 1);

class IgmpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    static const int timers = wpTimerInit();
    (void)timers;
    igmp_lock_create();
  }
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(bcmx_rx_start(), BCM_E_NONE);
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    for (uint32_t p = 1; p <= 3; ++p) plug(p);
    for (uint32_t c : {IGMP_P_PROXY, IGMP_P_QUERIER, IGMP_P_IMMEDIATE_LEAVE}) igmp_param_set(c, 0);
    igmp_param_set(IGMP_P_ROBUSTNESS, 2);
    igmp_param_set(IGMP_P_QUERY_INTERVAL, 125);
    igmp_param_set(IGMP_P_RESPONSE_INTERVAL, 10);
    igmp_param_set(IGMP_P_LMQ_INTERVAL, 1);
    igmp_param_set(IGMP_P_LMQ_COUNT, 2);
    igmp_router_ports() = IgmpPorts{};
  }
  void TearDown() override {
    igmp_snooping_enable_set(0);
    settle();
    hosts_.clear();
    wss_vlanmgr_reset();
  }

  void plug(uint32_t uport) {
    uint32_t lport = 0;
    ASSERT_EQ(uport_to_ulpm(static_cast<int32_t>(uport), &lport), 0);
    hosts_.push_back(std::make_unique<sim::Endpoint>(0, static_cast<int>(lport)));
  }
  sim::Endpoint& host(uint32_t uport) { return *hosts_[uport - 1]; }

  static void settle() {
    bcmx_rx_drain();
    clk_advance_us(20000);
    bcm_tx_drain();
  }
  static void seconds(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) clk_advance_us(1000000);
    settle();
  }
  void send(uint32_t uport, const Bytes& f) {
    host(uport).send(f);
    settle();
  }
  void clear_hosts() {
    for (auto& h : hosts_) h->clear();
  }
  size_t count(uint32_t uport, uint8_t type) {
    size_t n = 0;
    for (const auto& f : host(uport).take()) n += is_igmp(f, type) ? 1 : 0;
    return n;
  }

  std::vector<std::unique_ptr<sim::Endpoint>> hosts_;
};

TEST_F(IgmpTest, GroupsSharingOneMacShareOneEntryAndTheOwnerRowCarriesOn) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  const uint32_t a = ip(224, 1, 1, 1);
  const uint32_t b = ip(225, 1, 1, 1);  // same Ethernet address
  igmp_snoop_lock();
  ASSERT_EQ(igmpDB_group_learn(1, a, ports({2})), 1);
  ASSERT_EQ(igmpDB_group_learn(1, b, ports({3})), 1);
  EXPECT_EQ(igmpDB_row(0).addr, a | kIgmpRowUsed | kIgmpRowOwner);
  EXPECT_EQ(igmpDB_row(1).addr & (kIgmpRowUsed | kIgmpRowOwner), kIgmpRowUsed);
  igmp_snoop_unlock();
  EXPECT_EQ(chip_ports(a), (std::vector<uint32_t>{2, 3}));

  // A second report from a member port joins nothing new; a new port joins.
  igmp_snoop_lock();
  ASSERT_EQ(igmpDB_group_learn(1, b, ports({3, 4})), 1);
  igmp_snoop_unlock();
  EXPECT_EQ(chip_ports(a), (std::vector<uint32_t>{2, 3, 4}));

  // Removing the owner moves the sibling's group into the owner's row.
  igmp_snoop_lock();
  igmpDB_group_remove(0);
  EXPECT_EQ(igmpDB_row(0).addr, b | kIgmpRowUsed | kIgmpRowOwner);
  EXPECT_EQ(igmpDB_row(1).addr, 0u);
  EXPECT_EQ(igmpDB_group_count(), 1u);
  igmp_snoop_unlock();
  EXPECT_EQ(chip_ports(a), (std::vector<uint32_t>{3, 4}));

  igmp_snoop_lock();
  igmpDB_group_remove(0);
  igmp_snoop_unlock();
  EXPECT_EQ(chip_ports(a), (std::vector<uint32_t>{999}));

  // The table is full at 128 groups.
  igmp_snoop_lock();
  for (uint32_t i = 0; i < kIgmpGroupRows; ++i) ASSERT_EQ(igmpDB_group_learn(1, ip(230, 0, 0, 1) + i, ports({2})), 1);
  EXPECT_EQ(igmpDB_group_learn(1, ip(231, 0, 0, 1), ports({2})), 0);
  igmp_snoop_unlock();
}

TEST_F(IgmpTest, ReportsSteerTheGroupAndBadFramesChangeNothing) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  // Before snooping knows the group, its traffic floods.
  send(1, data_to(1, kG1));
  EXPECT_EQ(host(2).take().size(), 1u);
  EXPECT_EQ(host(3).take().size(), 1u);

  struct Bad {
    const char* what;
    Bytes frame;
  };
  const Bytes good = report(2, kG1);
  std::vector<Bad> bad;
  bad.push_back({"truncated IP header", Bytes(good.begin(), good.begin() + 30)});
  Bytes f = good;
  f[14] = 0x4f;  // header length beyond the frame's IP data
  bad.push_back({"header length", f});
  f = good;
  f[36] ^= 0x55;
  bad.push_back({"IGMP checksum", f});
  f = good;
  f[24] ^= 0x55;
  bad.push_back({"IP checksum", f});
  bad.push_back({"unicast group", report(2, ip(10, 1, 1, 1))});
  bad.push_back({"unknown type", igmp_frame(2, 0x33, kG1, kG1)});
  bad.push_back({"IGMPv3 report", igmp_frame(2, 0x22, 0, ip(224, 0, 0, 22))});
  f = good;
  f[17] = 200;  // IP total length past the frame
  bad.push_back({"total length", f});
  for (const Bad& b : bad) {
    send(2, b.frame);
    igmp_snoop_lock();
    EXPECT_EQ(igmpDB_group_count(), 0u) << b.what;
    igmp_snoop_unlock();
  }

  send(2, good);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2}));
  clear_hosts();
  send(1, data_to(1, kG1));
  EXPECT_EQ(host(2).take().size(), 1u);
  EXPECT_EQ(host(3).take().size(), 0u);

  uint32_t group = 0;
  uint32_t vid = 0;
  IgmpPorts p{};
  ASSERT_EQ(igmpDB_group_get_by_index(0, &group, &vid, &p), 1);
  EXPECT_EQ(group, kG1);
  EXPECT_EQ(vid, 1u);
  EXPECT_TRUE(igmp_ports_test(p, 2));
  EXPECT_EQ(igmpDB_group_get_by_index(1, &group, &vid, &p), 0);
}

TEST_F(IgmpTest, LeavesWaitForTheLastMemberTimeUnlessAReportComesFirst) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  send(2, report(2, kG1));
  send(3, report(3, kG1));
  send(2, leave(2, kG1));
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2, 3}));
  send(2, report(2, kG1));  // cancels the pending leave
  seconds(3);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2, 3}));

  send(2, leave(2, kG1));
  seconds(1);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2, 3}));
  seconds(1);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{3}));

  // Immediate leave: the last member's leave removes the group at once.
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, 1);
  send(3, leave(3, kG1));
  EXPECT_TRUE(members(kG1).empty());
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{999}));
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, 0);

  // Last member values beyond 8 bits keep their whole time.
  igmp_param_set(IGMP_P_LMQ_INTERVAL, 200);
  igmp_param_set(IGMP_P_LMQ_COUNT, 20);
  send(2, report(2, kG1));
  send(2, leave(2, kG1));
  seconds(161);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
}

TEST_F(IgmpTest, SilentMembersAgeOutAtTheEndOfTheRound) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  send(2, report(2, kG1));
  EXPECT_EQ(igmp_querier_state().group_countdown, 260);
  seconds(259);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
  send(3, report(3, kG1));
  seconds(1);  // round 1 ends: both reported in it
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2, 3}));
  seconds(259);
  send(3, report(3, kG1));
  seconds(1);  // round 2 ends: port 2 was silent
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{3}));
  seconds(260);
  EXPECT_TRUE(members(kG1).empty());
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{999}));
}

TEST_F(IgmpTest, QuerierQueriesAfter15SecondsThenAtTheIntervalAndStepsDown) {
  igmp_param_set(IGMP_P_QUERIER, 0x10001);
  EXPECT_EQ(igmp_param_get(IGMP_P_QUERIER), 1u);
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  seconds(14);
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(1);
  std::vector<Bytes> frames = host(2).take();
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& q = frames[0];
  ASSERT_EQ(q.size(), 60u);
  EXPECT_TRUE(is_igmp(q, 0x11));
  EXPECT_EQ(q[22], 1);                                  // TTL
  EXPECT_EQ(igmp_inet_checksum(&q[14], 20), 0);         // IP header
  EXPECT_EQ(igmp_inet_checksum(&q[34], 8), 0);          // IGMP message
  EXPECT_EQ(q[35], 10);                                 // max response time
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 6), (Bytes{0x01, 0x00, 0x5e, 0, 0, 1}));
  clear_hosts();
  seconds(124);
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(1);
  EXPECT_EQ(count(1, 0x11), 1u);

  // Another querier (the switch has no address here) silences ours for
  // response interval + 5 seconds; the port becomes a router port.
  send(3, query(3));
  EXPECT_EQ(igmp_querier_state().active, 0u);
  IgmpPorts routers{};
  igmp_vlan_router_ports_get(1, &routers);
  EXPECT_TRUE(igmp_ports_test(routers, 3));
  clear_hosts();
  seconds(14);
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(1);
  EXPECT_EQ(count(1, 0x11), 1u);
}

TEST_F(IgmpTest, LearnedRouterPortsAgeStaticOnesSurviveDisable) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  send(3, query(3));
  send(2, report(2, kG1));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2, 3}));
  seconds(125);  // the query came within this period: port 3 stays
  IgmpPorts routers{};
  igmp_vlan_router_ports_get(1, &routers);
  EXPECT_TRUE(igmp_ports_test(routers, 3));
  seconds(125);  // a period without queries
  igmp_vlan_router_ports_get(0, &routers);
  EXPECT_TRUE(igmp_ports_empty(routers));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2}));

  igmp_router_ports() = ports({5});
  igmp_snooping_enable_set(0);
  igmp_snooping_enable_set(1);
  EXPECT_TRUE(igmp_ports_test(igmp_router_ports(), 5));
}

TEST_F(IgmpTest, ProxyForwardsOnlyNewGroupsAndAnswersGeneralQueries) {
  igmp_param_set(IGMP_P_PROXY, 1);
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  send(1, query(1));  // port 1 leads to the router
  clear_hosts();
  send(2, report(2, kG1));
  EXPECT_EQ(count(1, 0x16), 1u);
  send(3, report(3, kG1));
  EXPECT_EQ(count(1, 0x16), 0u);
  send(3, report(3, ip(239, 2, 2, 2)));
  EXPECT_EQ(count(1, 0x16), 1u);

  // A leave is not passed on; the leaving port gets a group-specific query.
  send(2, leave(2, kG1));
  EXPECT_EQ(count(1, 0x17), 0u);
  std::vector<Bytes> to2 = host(2).take();
  ASSERT_EQ(to2.size(), 1u);
  EXPECT_TRUE(is_igmp(to2[0], 0x11));
  seconds(2);
  EXPECT_EQ(count(1, 0x17), 0u);  // port 3 is still a member

  clear_hosts();
  send(1, query(1));
  seconds(1);
  EXPECT_EQ(count(1, 0x16), 2u);
}

TEST_F(IgmpTest, ItemDefaultsParametersAndRoundTrip) {
  EXPECT_EQ(igmp_param_get(IGMP_P_MEMBERSHIP), 255u);
  using namespace fake_medium;
  reset();
  ASSERT_EQ(igmpsnoop_serializer(SERIALIZE_OP_VERSION, nullptr), static_cast<int32_t>(0x88740001u));
  ASSERT_EQ(igmpsnoop_serializer(SERIALIZE_OP_SAVE, &io), 26);
  const Bytes factory = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x7d, 2, 10, 1, 2, 0, 0, 0, 0};
  EXPECT_EQ(bytes, factory);

  Bytes rec = factory;
  rec[0] = 0x04;  // static router port 2
  rec[16] = 0x01;
  rec[17] = 0x2c;  // query interval 300
  rec[22] = 1;
  reset();
  bytes = rec;
  ASSERT_EQ(igmpsnoop_serializer(SERIALIZE_OP_LOAD, &io), 26);
  EXPECT_TRUE(igmp_snooping_enabled());
  EXPECT_EQ(igmp_param_get(IGMP_P_QUERY_INTERVAL), 300u);
  reset();
  ASSERT_EQ(igmpsnoop_serializer(SERIALIZE_OP_SAVE, &io), 26);
  EXPECT_EQ(bytes, rec);
  EXPECT_EQ(igmpsnoop_serializer(SERIALIZE_OP_LOAD, nullptr), -1);

  // Static router ports join every group's entry.
  send(3, report(3, kG1));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2, 3}));
  reset();
  bytes = factory;
  ASSERT_EQ(igmpsnoop_serializer(SERIALIZE_OP_LOAD, &io), 26);
  EXPECT_FALSE(igmp_snooping_enabled());
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{999}));
}

}  // namespace
