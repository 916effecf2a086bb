// The management device over the chip model: hosts on front ports, the
// stack's side through the device table (frames the stack takes are caught
// by the receive sink, frames it sends go in through net_stack_output).
#include <gtest/gtest.h>

#include "tests/support/fresh_chip.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/net/mgmt_device.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/pkt.h"
#include "platform/net/net_device.h"
#include "platform/net/net_if.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"
#include "platform/wire/pair.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

constexpr Mac kSwitch = {0x00, 0x10, 0x18, 0x58, 0x36, 0x01};
constexpr Mac kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr Mac kHostA = {0x02, 0, 0, 0, 0, 0x0a};
constexpr Mac kHostB = {0x02, 0, 0, 0, 0, 0x0b};
constexpr uint16_t kArp = 0x0806;
constexpr uint16_t kIpv4 = 0x0800;
constexpr uint16_t kIpv6 = 0x86dd;
// User ports 1 and 2 are chip ports 1 and 2 on the product board.
constexpr int kPortA = 1;
constexpr int kPortB = 2;

Bytes frame(const Mac& da, const Mac& sa, uint16_t ethertype, std::optional<uint16_t> vid, Bytes payload) {
  Bytes f(da.begin(), da.end());
  f.insert(f.end(), sa.begin(), sa.end());
  if (vid) f.insert(f.end(), {0x81, 0x00, static_cast<uint8_t>(*vid >> 8), static_cast<uint8_t>(*vid)});
  f.push_back(static_cast<uint8_t>(ethertype >> 8));
  f.push_back(static_cast<uint8_t>(ethertype));
  f.insert(f.end(), payload.begin(), payload.end());
  if (f.size() < (vid ? 64u : 60u)) f.resize(vid ? 64 : 60, 0);
  return f;
}

// An IPv4 header (20 bytes) and 8 bytes of UDP or ICMP.
Bytes ip_payload(uint8_t proto, uint16_t sport = 0, uint16_t dport = 0) {
  Bytes p = {0x45, 0, 0, 28, 0, 0, 0, 0, 64, proto, 0, 0, 192, 0, 2, 7, 255, 255, 255, 255};
  p.insert(p.end(), {static_cast<uint8_t>(sport >> 8), static_cast<uint8_t>(sport), static_cast<uint8_t>(dport >> 8),
                     static_cast<uint8_t>(dport), 0, 8, 0, 0});
  return p;
}

Bytes arp_payload() { return Bytes{0x00, 0x01, 0x08, 0x00, 6, 4, 0, 1}; }

bool tagged(const Bytes& f) { return f.size() >= 18 && f[12] == 0x81 && f[13] == 0x00; }
uint16_t vid_of(const Bytes& f) { return static_cast<uint16_t>((f[14] & 0x0f) << 8 | f[15]); }

std::mutex g_mu;
std::vector<Bytes> g_stack_rx;

void sink(void*, const char* ifname, const uint8_t* f, size_t len) {
  if (std::strcmp(ifname, "eth1") != 0) return;
  std::lock_guard<std::mutex> lk(g_mu);
  g_stack_rx.emplace_back(f, f + len);
}

std::vector<Bytes> stack_rx() {
  bcmx_rx_drain();
  std::lock_guard<std::mutex> lk(g_mu);
  std::vector<Bytes> out;
  out.swap(g_stack_rx);
  return out;
}

uint16_t g_mgmt_vid = 1;
int mgmt_vlan(uint32_t* v) {
  *v = g_mgmt_vid;
  return 0;
}

class MgmtDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    netif_init();
    g_mgmt_vid = 1;
    mgmtif_vlan_sources_set(mgmt_vlan, nullptr);
    // VLAN 20: host B's port and the CPU, both tagged.
    ASSERT_EQ(bcm_vlan_create(0, 20), BCM_E_NONE);
    bcm_pbmp_t members;
    BCM_PBMP_PORT_ADD(members, kPortB);
    BCM_PBMP_PORT_ADD(members, BCM_CPU_PORT);
    ASSERT_EQ(bcm_vlan_port_add(0, 20, members, bcm_pbmp_t{}), BCM_E_NONE);
    a_ = std::make_unique<sim::Endpoint>(0, kPortA);
    b_ = std::make_unique<sim::Endpoint>(0, kPortB);
    net_stack_rx_sink_set(sink, nullptr);
    ASSERT_EQ(net_if_flags_set("eth1", true), 0);
    ASSERT_EQ(mgmtif_state(), 1);
    stack_rx();
  }

  void TearDown() override {
    net_if_flags_set("eth1", false);
    net_stack_rx_sink_set(nullptr, nullptr);
    mgmtif_vlan_sources_set(nullptr, nullptr);
    a_.reset();
    b_.reset();
    bcm_tx_drain();
    sim::chip_reset(0);
    board_info_reset();
    net_if_reset();
  }

  void from_stack(const Bytes& f) { ASSERT_EQ(net_stack_output("eth1", f.data(), f.size()), 0); }

  std::unique_ptr<sim::Endpoint> a_;
  std::unique_ptr<sim::Endpoint> b_;
};

TEST_F(MgmtDevice, BroadcastFromTheStackLeavesInTheManagementVlan) {
  from_stack(frame(kBcast, kSwitch, kArp, std::nullopt, arp_payload()));
  auto at_a = a_->take();
  ASSERT_EQ(at_a.size(), 1u);
  EXPECT_FALSE(tagged(at_a[0]));  // VLAN 1 is untagged on the front ports
  EXPECT_TRUE(b_->take().size() == 1);

  g_mgmt_vid = 20;
  net_if_flags_set("eth1", false);
  net_if_flags_set("eth1", true);  // the VLAN is read at start
  from_stack(frame(kBcast, kSwitch, kArp, std::nullopt, arp_payload()));
  EXPECT_TRUE(a_->take().empty());
  auto at_b = b_->take();
  ASSERT_EQ(at_b.size(), 1u);
  ASSERT_TRUE(tagged(at_b[0]));
  EXPECT_EQ(vid_of(at_b[0]), 20);
}

TEST_F(MgmtDevice, ReplyGoesBackInTheVlanThePeerWasHeardIn) {
  // A DHCP reply from host B in VLAN 20 reaches the stack without its tag
  // and its CRC.
  const Bytes offer = frame(kBcast, kHostB, kIpv4, 20, ip_payload(17, 67, 68));
  b_->send(offer);
  auto got = stack_rx();
  ASSERT_EQ(got.size(), 1u);
  Bytes untagged(offer.begin(), offer.begin() + 12);
  untagged.insert(untagged.end(), offer.begin() + 16, offer.end());
  EXPECT_EQ(got[0], untagged);
  EXPECT_EQ(mgmtif_cache_lookup(kHostB.data()), 20);

  from_stack(frame(kHostB, kSwitch, kIpv4, std::nullopt, ip_payload(17, 68, 67)));
  auto at_b = b_->take();
  ASSERT_EQ(at_b.size(), 1u);
  ASSERT_TRUE(tagged(at_b[0]));
  EXPECT_EQ(vid_of(at_b[0]), 20);
  EXPECT_TRUE(a_->take().empty());
}

TEST_F(MgmtDevice, UnicastToAPeerNeverHeardIsNotSent) {
  BcmTxStats before;
  bcm_tx_stats_get(&before);
  from_stack(frame(kHostA, kSwitch, kIpv4, std::nullopt, ip_payload(1)));
  BcmTxStats after;
  bcm_tx_stats_get(&after);
  EXPECT_EQ(after.sent, before.sent);
  EXPECT_TRUE(a_->take().empty());
  EXPECT_TRUE(b_->take().empty());
  // The stack's frame is still completed.
  EXPECT_EQ(net_device_stats("eth1").tx_done, net_device_stats("eth1").tx_frames);

  // Once heard (host A answers an ARP in VLAN 1), it is reachable untagged.
  a_->send(frame(kSwitch, kHostA, kArp, std::nullopt, arp_payload()));
  ASSERT_EQ(stack_rx().size(), 1u);
  from_stack(frame(kHostA, kSwitch, kIpv4, std::nullopt, ip_payload(1)));
  auto at_a = a_->take();
  ASSERT_EQ(at_a.size(), 1u);
  EXPECT_FALSE(tagged(at_a[0]));
}

TEST_F(MgmtDevice, FramesOfOtherVlansAreFiltered) {
  struct Case {
    const char* what;
    uint16_t ethertype;
    Bytes payload;
    bool delivered;
  };
  const Case cases[] = {
      {"ARP", kArp, arp_payload(), false},
      {"DHCP reply", kIpv4, ip_payload(17, 67, 68), true},
      {"DHCP request", kIpv4, ip_payload(17, 68, 67), true},
      {"other UDP", kIpv4, ip_payload(17, 53, 68), false},
      {"ping", kIpv4, ip_payload(1), false},
      {"IPv6", kIpv6, Bytes(40, 0x60), true},
  };
  for (const Case& c : cases) {
    b_->send(frame(kBcast, kHostB, c.ethertype, 20, c.payload));
    EXPECT_EQ(stack_rx().size(), c.delivered ? 1u : 0u) << c.what << " in VLAN 20";
  }
  // In the management VLAN an ARP goes through.
  a_->send(frame(kBcast, kHostA, kArp, std::nullopt, arp_payload()));
  EXPECT_EQ(stack_rx().size(), 1u);
}

// Hands the bytes to the running device's hook as the kit would.
int hook(Bytes& data) {
  bcm_pkt_t pkt;
  bcm_pkt_one_buf_setup(&pkt, data.data(), static_cast<int>(data.size()));
  return mgmtif_rx_hook(0, &pkt, mgmtif_record());
}

TEST_F(MgmtDevice, HookReadsNoFurtherThanTheFrame) {
  bool found = false;
  for (const auto& r : bcmx_rx_registrations())
    found = found || (r.name == "ECOSEND" && r.priority == 100 && r.flags == 0xc0ff);
  ASSERT_TRUE(found);

  // Frames handed straight to the hook, each exactly as long as its buffer
  // (the sanitizer catches any read past the end). Runts are taken and
  // dropped.
  for (size_t len : {1u, 13u, 17u, 21u}) {
    Bytes runt(len, 0xff);
    EXPECT_EQ(hook(runt), BCM_RX_HANDLED) << len;
  }
  // A tagged IPv4 frame of another VLAN cut before its UDP ports cannot be
  // judged as DHCP: dropped.
  Bytes cut = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0, 0x0b, 0x81, 0x00, 0x00, 20, 0x08, 0x00,
               0x45, 0,    0,    20,   0,    0,    0, 0, 64, 17};
  EXPECT_EQ(hook(cut), BCM_RX_HANDLED);
  EXPECT_TRUE(stack_rx().empty());
  // Untagged frames (the kit always tags, but the device judges them too):
  // bytes 14-15 read as a tag. ARP's hardware type 0x0001 reads as VLAN 1;
  // an IPv4 header's 0x4500 as VLAN 0x500, where a ping is dropped.
  Bytes arp = frame(kBcast, kHostA, kArp, std::nullopt, arp_payload());
  arp.resize(arp.size() + 4);  // the CRC's place
  EXPECT_EQ(hook(arp), BCM_RX_HANDLED);
  auto got = stack_rx();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), arp.size() - 4);
  Bytes ping = frame(kBcast, kHostA, kIpv4, std::nullopt, ip_payload(1));
  ping.resize(ping.size() + 4);
  EXPECT_EQ(hook(ping), BCM_RX_HANDLED);
  EXPECT_TRUE(stack_rx().empty());
}

TEST_F(MgmtDevice, TaggedFrameFromTheStackIsSentUnchanged) {
  from_stack(frame(kBcast, kSwitch, kIpv6, 20, Bytes(40, 0x60)));
  auto at_b = b_->take();
  ASSERT_EQ(at_b.size(), 1u);
  ASSERT_TRUE(tagged(at_b[0]));
  EXPECT_EQ(vid_of(at_b[0]), 20);
  EXPECT_TRUE(a_->take().empty());
}

TEST_F(MgmtDevice, SwitchMacDeliversToTheCpuInEveryPvidWhileStarted) {
  bcmx_l2_addr_t e;
  ASSERT_EQ(bcmx_l2_addr_get(kSwitch.data(), 1, &e), BCM_E_NONE);
  EXPECT_EQ(e.lport, bcmx_lport_local_cpu_get(0));
  EXPECT_EQ(e.flags & 0x4020u, 0x4020u);

  bcmx_l2_addr_t made;
  ASSERT_EQ(mgmtif_make_l2_entry(0x10014, &made), 1);
  EXPECT_EQ(made.vid, 20);
  EXPECT_EQ(std::memcmp(made.mac, kSwitch.data(), 6), 0);
  EXPECT_EQ(made.lport, bcmx_lport_local_cpu_get(0));
  EXPECT_EQ(made.cos_dst, 7);

  net_if_flags_set("eth1", false);
  EXPECT_EQ(mgmtif_state(), 0);
  EXPECT_NE(bcmx_l2_addr_get(kSwitch.data(), 1, &e), BCM_E_NONE);
  // A stopped device leaves frames to the kit.
  a_->send(frame(kBcast, kHostA, kArp, std::nullopt, arp_payload()));
  EXPECT_TRUE(stack_rx().empty());
}

TEST_F(MgmtDevice, OversizedStackFrameIsLostNotOverrun) {
  Bytes big = frame(kBcast, kSwitch, kIpv4, std::nullopt, Bytes(1600, 0x11));
  from_stack(big);
  EXPECT_TRUE(a_->take().empty());
  from_stack(frame(kBcast, kSwitch, kIpv4, std::nullopt, Bytes(1500, 0x22)));
  EXPECT_EQ(a_->take().size(), 1u);
}

}  // namespace
