// IGMP snooping on a freshly probed board, on the manual clock, with test
// hosts on the front ports of VLAN 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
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
#include "tests/igmp/igmp_frames.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/own_process.h"
#include "tests/support/wait_until.h"
#include "managers/trunk/trunkmgr.h"
#include "core/ports/upbmp.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

using igmp_frames::ip;

// An untagged IGMP frame from host h: type, group, IPv4 destination.
Bytes igmp_frame(uint8_t host, uint8_t type, uint32_t group, uint32_t dst, uint32_t src = 0) {
  return igmp_frames::frame(host, type, group, dst, src != 0 ? src : ip(198, 51, 100, host));
}

Bytes report(uint8_t host, uint32_t group) { return igmp_frame(host, 0x16, group, group); }
Bytes leave(uint8_t host, uint32_t group) { return igmp_frame(host, 0x17, group, ip(224, 0, 0, 2)); }
Bytes query(uint8_t host, uint32_t group = 0, uint32_t src = 0) {
  return igmp_frame(host, 0x11, group, group == 0 ? ip(224, 0, 0, 1) : group, src);
}

// An IGMPv3 report from host h (RFC 3376 4.2), sent as Linux sends it: to
// 224.0.0.22 with the Router Alert option. records: type, group, sources.
struct V3Record {
  uint8_t type;
  uint32_t group;
  uint16_t sources = 0;
};
Bytes v3_report(uint8_t host, const std::vector<V3Record>& records, uint16_t claimed = 0) {
  const uint32_t dst = ip(224, 0, 0, 22);
  Bytes f(14, 0);
  f[0] = 0x01;
  f[2] = 0x5e;
  f[5] = 0x16;
  f[6] = 0x02;
  f[11] = host;
  f[12] = 0x08;
  Bytes msg(8, 0);
  msg[0] = 0x22;
  const uint16_t n = claimed != 0 ? claimed : static_cast<uint16_t>(records.size());
  msg[6] = static_cast<uint8_t>(n >> 8);
  msg[7] = static_cast<uint8_t>(n);
  for (const V3Record& r : records) {
    Bytes rec(8 + 4 * size_t{r.sources}, 0);
    rec[0] = r.type;
    rec[2] = static_cast<uint8_t>(r.sources >> 8);
    rec[3] = static_cast<uint8_t>(r.sources);
    put32(&rec[4], r.group);
    for (uint16_t i = 0; i < r.sources; ++i) put32(&rec[8 + 4 * size_t{i}], ip(198, 51, 100, 200));
    msg.insert(msg.end(), rec.begin(), rec.end());
  }
  const uint16_t c = igmp_inet_checksum(msg.data(), static_cast<int32_t>(msg.size()));
  std::memcpy(&msg[2], &c, 2);
  Bytes iph(24, 0);
  iph[0] = 0x46;
  const size_t total = iph.size() + msg.size();
  iph[2] = static_cast<uint8_t>(total >> 8);
  iph[3] = static_cast<uint8_t>(total);
  iph[8] = 1;
  iph[9] = 2;
  put32(&iph[12], ip(198, 51, 100, host));
  put32(&iph[16], dst);
  iph[20] = 0x94;
  iph[21] = 0x04;
  const uint16_t hc = igmp_inet_checksum(iph.data(), 24);
  std::memcpy(&iph[10], &hc, 2);
  f.insert(f.end(), iph.begin(), iph.end());
  f.insert(f.end(), msg.begin(), msg.end());
  if (f.size() < 60) f.resize(60, 0);
  return f;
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
  if (f.size() < l3 + 28 || f[l3 - 2] != 0x08 || f[l3 - 1] != 0 || f[l3 + 9] != 2) return false;
  const size_t ihl = (f[l3] & 0x0fu) * 4u;
  return f.size() > l3 + ihl && f[l3 + ihl] == type;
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
    // No router port another test learnt.
    igmp_snoop_lock();
    igmp_vlan_table_free_all();
    igmp_snoop_unlock();
  }
  void TearDown() override {
    // Router ports learnt here stay out of the next test's VLAN row.
    igmp_snoop_lock();
    igmp_vlan_flush(1);
    igmp_vlan_remove(1);
    igmp_snoop_unlock();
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
  EXPECT_EQ(q[35], 100);                                // max response time, tenths (RFC 2236)
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 6), (Bytes{0x01, 0x00, 0x5e, 0, 0, 1}));
  clear_hosts();
  seconds(124);
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(1);
  EXPECT_EQ(count(1, 0x11), 1u);

  // Another querier (the switch has no address here) wins: ours stays
  // silent while it keeps querying, and takes over the other querier
  // present interval (2 x 125 + 10 / 2 s, RFC 2236 8.5) after its last
  // query. The port becomes a router port.
  send(3, query(3));
  EXPECT_EQ(igmp_querier_state().active, 0u);
  IgmpPorts routers{};
  igmp_vlan_router_ports_get(1, &routers);
  EXPECT_TRUE(igmp_ports_test(routers, 3));
  clear_hosts();
  for (int i = 0; i < 3; ++i) {
    seconds(125);
    send(3, query(3));
    clear_hosts();  // the other querier's query, flooded
  }
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(254);
  EXPECT_EQ(count(1, 0x11), 0u);
  seconds(1);
  EXPECT_EQ(count(1, 0x11), 1u);
  EXPECT_EQ(igmp_querier_state().active, 1u);

  // The Max Resp Time byte saturates at 25.5 s.
  igmp_param_set(IGMP_P_RESPONSE_INTERVAL, 30);
  clear_hosts();
  seconds(125);
  frames = host(2).take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][35], 255);
}

TEST_F(IgmpTest, QuerierAsksTheLeavingPortForOtherMembers) {
  igmp_param_set(IGMP_P_QUERIER, 1);
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  seconds(15);  // the switch is the querier now
  ASSERT_EQ(igmp_querier_state().active, 1u);
  send(2, report(2, kG1));
  clear_hosts();

  // One member behind port 2 leaves: group-specific queries (RFC 2236 3)
  // to port 2 alone, last member query count of them one interval apart.
  send(2, leave(2, kG1));
  std::vector<Bytes> to2 = host(2).take();
  ASSERT_EQ(to2.size(), 1u);
  const Bytes& q = to2[0];
  EXPECT_TRUE(is_igmp(q, 0x11));
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 6), (Bytes{0x01, 0x00, 0x5e, 0x01, 0x01, 0x01}));
  EXPECT_EQ(Bytes(q.begin() + 30, q.begin() + 34), (Bytes{239, 1, 1, 1}));  // to the group
  EXPECT_EQ(Bytes(q.begin() + 38, q.begin() + 42), (Bytes{239, 1, 1, 1}));
  EXPECT_EQ(q[35], 10);  // last member query interval 1 s in tenths
  EXPECT_EQ(igmp_inet_checksum(&q[34], 8), 0);
  EXPECT_EQ(count(3, 0x11), 0u);
  seconds(1);
  EXPECT_EQ(count(2, 0x11), 1u);
  // The other member answers: port 2 keeps the group without a gap.
  send(2, report(2, kG1));
  seconds(3);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
  EXPECT_EQ(count(2, 0x11), 0u);

  // Nobody answers: the port leaves after count x interval.
  send(2, leave(2, kG1));
  seconds(1);
  EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
  seconds(1);
  EXPECT_TRUE(members(kG1).empty());
  EXPECT_EQ(count(2, 0x11), 2u);

  // Not the querier (another one won): the elected querier asks, not us.
  send(2, report(2, kG1));
  send(3, query(3));
  clear_hosts();
  send(2, leave(2, kG1));
  seconds(1);
  EXPECT_EQ(count(2, 0x11), 0u);
}

// The group-specific queries after a leave keep the last member query
// interval between them and the port leaves count x interval after the
// leave, wherever the leave falls between two ticks of the one-second timer.
TEST_F(IgmpTest, GroupSpecificQueriesKeepTheirIntervalWhereverTheLeaveFalls) {
  igmp_param_set(IGMP_P_QUERIER, 1);
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  seconds(15);
  ASSERT_EQ(igmp_querier_state().active, 1u);
  const auto asked = [&] {
    size_t n = 0;
    for (const auto& f : host(2).take()) {
      n += is_igmp(f, 0x11) && f.size() >= 42 && Bytes(f.begin() + 38, f.begin() + 42) == (Bytes{239, 1, 1, 1});
    }
    return n;
  };
  const auto ms = [](uint64_t n) {
    clk_advance_us(n * 1000);
    bcm_tx_drain();
  };
  struct Case {
    uint32_t interval;
    uint32_t count;
    uint64_t phase_ms;  // where the leave falls after a whole second
  };
  for (const Case& c : {Case{1, 2, 100}, Case{1, 2, 900}, Case{2, 3, 500}}) {
    SCOPED_TRACE(testing::Message() << c.interval << " s x " << c.count << ", phase " << c.phase_ms);
    igmp_param_set(IGMP_P_LMQ_INTERVAL, c.interval);
    igmp_param_set(IGMP_P_LMQ_COUNT, c.count);
    send(2, report(2, kG1));
    seconds(1);
    ms(c.phase_ms);
    clear_hosts();
    send(2, leave(2, kG1));  // handled now; the clock is 20 ms on
    EXPECT_EQ(asked(), 1u);
    const uint64_t step = c.interval * 1000;
    for (uint32_t k = 1; k < c.count; ++k) {
      ms(step - 40);  // 20 ms before the query is due
      EXPECT_EQ(asked(), 0u) << "query " << k;
      ms(40);
      EXPECT_EQ(asked(), 1u) << "query " << k;
    }
    ms(step - 40);
    EXPECT_EQ(members(kG1), (std::vector<uint32_t>{2}));
    ms(40);
    EXPECT_TRUE(members(kG1).empty());
    EXPECT_EQ(asked(), 0u);
  }
}

TEST_F(IgmpTest, Igmpv3ReportsJoinAndLeaveTheirGroups) {
  ASSERT_EQ(igmp_snooping_enable_set(1), 0);
  send(1, query(1));  // port 1 leads to the router
  const uint32_t g2 = ip(239, 2, 2, 2);
  const uint32_t g3 = ip(239, 3, 3, 3);
  clear_hosts();

  struct Case {
    const char* what;
    std::vector<V3Record> records;
    std::vector<uint32_t> g1, g2;  // members afterwards
  };
  const std::vector<Case> cases = {
      {"TO_EX {} joins", {{4, kG1}}, {2}, {}},
      {"IS_EX {} joins, two records", {{2, kG1}, {2, g2}}, {2}, {2}},
      {"BLOCK changes nothing", {{6, kG1, 1}}, {2}, {2}},
      {"IS_IN {} changes nothing", {{1, kG1}}, {2}, {2}},
      {"link-local and unicast groups are not learned", {{4, ip(224, 0, 0, 251)}, {4, ip(10, 1, 1, 1)}}, {2}, {2}},
  };
  for (const Case& c : cases) {
    send(2, v3_report(2, c.records));
    EXPECT_EQ(members(kG1), c.g1) << c.what;
    EXPECT_EQ(members(g2), c.g2) << c.what;
  }
  igmp_snoop_lock();
  EXPECT_EQ(igmpDB_group_count(), 2u);
  igmp_snoop_unlock();
  // Reports go to the router port only; the group's data to its member.
  EXPECT_GE(count(1, 0x22), 1u);
  EXPECT_EQ(count(3, 0x22), 0u);
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{1, 2}));
  clear_hosts();
  send(1, data_to(1, kG1));
  EXPECT_EQ(host(2).take().size(), 1u);
  EXPECT_EQ(host(3).take().size(), 0u);

  // ALLOW with sources joins; TO_IN {} is a leave, cancelled by a join
  // before the last-member time runs out.
  send(3, v3_report(3, {{5, g3, 2}}));
  EXPECT_EQ(members(g3), (std::vector<uint32_t>{3}));
  send(3, v3_report(3, {{3, g3}}));
  EXPECT_EQ(members(g3), (std::vector<uint32_t>{3}));
  send(3, v3_report(3, {{2, g3}}));
  seconds(3);
  EXPECT_EQ(members(g3), (std::vector<uint32_t>{3}));
  send(3, v3_report(3, {{3, g3}}));
  seconds(2);
  EXPECT_TRUE(members(g3).empty());
  EXPECT_EQ(chip_ports(g3), (std::vector<uint32_t>{999}));

  // A record count past the message: the whole records are read, the
  // rest ignored; a source count past the end ends the walk too.
  send(3, v3_report(3, {{4, g3}}, 40));
  EXPECT_EQ(members(g3), (std::vector<uint32_t>{3}));
  Bytes f = v3_report(3, {{4, ip(239, 4, 4, 4), 1}});
  f[14 + 24 + 8 + 3] = 9;  // nine sources claimed, one present
  const uint16_t zero = 0;
  std::memcpy(&f[14 + 24 + 2], &zero, 2);
  const uint16_t c = igmp_inet_checksum(&f[14 + 24], 20);
  std::memcpy(&f[14 + 24 + 2], &c, 2);
  send(3, f);
  EXPECT_TRUE(members(ip(239, 4, 4, 4)).empty());

  // Immediate leave takes the port out at once.
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, 1);
  send(2, v3_report(2, {{3, g2}}));
  EXPECT_TRUE(members(g2).empty());
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, 0);

  // One report with more records than the group table has rows fills it.
  std::vector<V3Record> many;
  for (uint32_t i = 0; i < kIgmpGroupRows + 20; ++i) many.push_back({4, ip(230, 0, 1, 0) + i});
  send(2, v3_report(2, many));
  igmp_snoop_lock();
  EXPECT_EQ(igmpDB_group_count(), kIgmpGroupRows);
  igmp_snoop_unlock();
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

  // A static router port set at run time applies at once: to the known
  // group's entry and to unknown groups, which then reach it alone; taken
  // away, unknown groups flood again.
  const uint32_t unknown = ip(239, 9, 9, 9);
  igmp_router_ports_set(ports({3}));
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2, 3}));
  clear_hosts();
  send(1, data_to(1, unknown));
  EXPECT_EQ(host(2).take().size(), 0u);
  EXPECT_EQ(host(3).take().size(), 1u);
  igmp_router_ports_set(IgmpPorts{});
  EXPECT_EQ(chip_ports(kG1), (std::vector<uint32_t>{2}));
  send(1, data_to(1, unknown));
  EXPECT_EQ(host(2).take().size(), 1u);
  EXPECT_EQ(host(3).take().size(), 1u);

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

// Snooping stopped while the trunk manager tells its handlers of a change:
// the trunk manager holds its handler lock while IGMP's handler waits for
// the IGMP lock, so stopping must not wait for the handler lock while it
// holds the IGMP lock (a restore's put-back stopped there for good).
namespace {

sal_sem_t g_gate = nullptr;
std::atomic<bool> g_told{false};
std::atomic<bool> g_stopped{false};

void gate_handler(trunkmgr_cb_record*) {
  g_told = true;
  sal_sem_take(g_gate, sal_sem_FOREVER);
}

}  // namespace

TEST_F(IgmpTest, StoppingWhileATrunkChangeIsToldEnds) {
  expect_in_own_process([] {
    if (trunkmgr_init() != 0) return std::string("no trunk manager\n");
    g_gate = sal_sem_create("gate", 1, 0);
    // Told before IGMP's handler: the trunk manager holds its lock meanwhile.
    trunkmgr_handler_register(gate_handler);
    if (igmp_snooping_enable_set(1) != 0) return std::string("snooping not started\n");
    UserPortBitmap members{};
    upbmp_alloc(&members, 26);
    upbmp_add(&members, 5);
    upbmp_add(&members, 6);
    trunkmgr_set(0, &members);
    upbmp_free(&members);
    if (!test_wait::wait_until([] { return g_told.load(); })) return std::string("the change was not told\n");
    OsThread* stop = os_thread_create("stop", 50, 65536, [](void*) {
      igmp_snooping_enable_set(0);
      g_stopped = true;
    }, nullptr);
    os_thread_resume(stop);
    // The stop waits where it waits; then IGMP's handler is told.
    clk_advance_us(0);
    sal_sem_give(g_gate);
    const bool ended = test_wait::wait_until([] { return g_stopped.load(); }, std::chrono::milliseconds(10000));
    return std::string(ended ? "" : "stopping snooping and the trunk change waited for each other\n");
  });
}
