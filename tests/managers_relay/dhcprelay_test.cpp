// The DHCP relay: its option routines, a client's DISCOVER relayed to the
// server with option 82, the server's answer back into the relay VLANs
// without it, the frames it refuses, and the frame sender's port sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/config/mgmtvlan.h"
#include "core/net/netif.h"
#include "core/proto/igmp_util.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/loopdetect/loopdetect.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/net/net_if.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"
#include "tests/managers_relay/relay_support.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"

namespace {

const Bytes kOwnMac = {0x02, 0x10, 0x18, 0x00, 0x00, 0x26};
const Bytes kServerMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kClientMac = {0x02, 0xcc, 0x00, 0x00, 0x00, 0x07};
const Bytes kOwnIp = {192, 0, 2, 5};
const Bytes kServerIp = {192, 0, 2, 1};

// A DHCP message of 300 bytes with option 53 = type followed by extra options.
Bytes dhcp_message(uint8_t op, uint8_t type, const Bytes& chaddr, const Bytes& extra = {}) {
  Bytes m(300, 0);
  m[0] = op;
  m[1] = 1;
  m[2] = 6;
  m[3] = 2;  // hops
  m[4] = 0xde;
  m[5] = 0xad;
  m[6] = 0xbe;
  m[7] = 0xef;
  std::copy(chaddr.begin(), chaddr.end(), m.begin() + 28);
  const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 53, 1};
  std::copy(std::begin(cookie), std::end(cookie), m.begin() + 236);
  m[242] = type;
  std::copy(extra.begin(), extra.end(), m.begin() + 243);
  m[243 + extra.size()] = 255;
  return m;
}

// An untagged UDP frame around the message (checksums left zero: the relay
// does not check them).
Bytes udp_frame(const Bytes& dst, const Bytes& src, uint16_t sport, uint16_t dport, const Bytes& msg) {
  Bytes f(dst);
  f.insert(f.end(), src.begin(), src.end());
  f.insert(f.end(), {0x08, 0x00});
  const auto total = static_cast<uint16_t>(28 + msg.size());
  const auto udp = static_cast<uint16_t>(8 + msg.size());
  Bytes ip = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total), 0, 0, 0, 0, 64, 17, 0, 0,
              0,    0, 0,                                0,                          255, 255, 255, 255};
  f.insert(f.end(), ip.begin(), ip.end());
  f.insert(f.end(), {static_cast<uint8_t>(sport >> 8), static_cast<uint8_t>(sport), static_cast<uint8_t>(dport >> 8),
                     static_cast<uint8_t>(dport), static_cast<uint8_t>(udp >> 8), static_cast<uint8_t>(udp), 0, 0});
  f.insert(f.end(), msg.begin(), msg.end());
  return f;
}

Bytes broadcast() { return Bytes(6, 0xff); }

bool checksums_valid(const Bytes& f) {
  if (f.size() < 42 + 548) return false;
  if (igmp_inet_checksum(f.data() + 14, 20) != 0) return false;
  Bytes pseudo(f.begin() + 26, f.begin() + 34);
  pseudo.insert(pseudo.end(), {0, 17, f[38], f[39]});
  pseudo.insert(pseudo.end(), f.begin() + 34, f.begin() + 34 + 556);
  return igmp_inet_checksum(pseudo.data(), static_cast<int32_t>(pseudo.size())) == 0;
}

TEST(DhcpOptions, WalksStayWithinTheArea) {
  struct Case {
    const char* what;
    Bytes area;
    uint8_t code;
    int find_at;  // data offset, -1 absent
    int end_at;
  };
  const Case cases[] = {
      {"pads then option then end", {0, 0, 53, 1, 5, 255}, 53, 4, 5},
      {"end before the option", {255, 53, 1, 5}, 53, -1, 0},
      {"length past the end", {12, 9, 'a', 'b'}, 12, -1, -1},
      {"length byte missing", {53}, 53, -1, -1},
      {"no end option", {53, 1, 5, 0, 0}, 53, 4 - 2, -1},
      {"empty", {}, 53, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* d = dhcp_option_find(c.area.data(), c.area.size(), c.code);
    EXPECT_EQ(d == nullptr ? -1 : static_cast<int>(d - c.area.data()), c.find_at);
    EXPECT_EQ(dhcp_option_end(c.area.data(), c.area.size()), c.end_at);
  }

  Bytes area = {53, 1, 1, 82, 2, 9, 9, 12, 1, 'x', 255, 0, 0, 0, 0, 0};
  ASSERT_EQ(dhcp_option_cut(area.data(), area.size(), 82), 0);
  EXPECT_EQ(area, (Bytes{53, 1, 1, 255, 0, 0, 0, 0, 1, 'x', 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dhcp_option_cut(area.data(), area.size(), 82), -1);
  const uint8_t data[] = {7, 7};
  ASSERT_EQ(dhcp_option_append(area.data(), area.size(), 61, 2, data), 0);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 8), (Bytes{53, 1, 1, 61, 2, 7, 7, 255}));
  // No room for 16 more bytes and an end.
  const uint8_t big[16] = {};
  EXPECT_EQ(dhcp_option_append(area.data(), area.size(), 82, 16, big), -1);
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    fresh_vlans_8021q();
    trunkmgr_init();
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    Bmp m{7, 9};
    Bmp u;
    ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
    mgmtvlan_set(1);
    for (int p = 1; p <= 26; ++p) bcmx_port_stp_set(lport_of(p), BCM_STG_STP_FORWARD);
    ASSERT_EQ(nvram_set("et1macaddr", "02:10:18:00:00:26"), 0);
    net_if_reset();
    netif_init();
    netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0");
    const uint16_t vlans[kDhcpRelayVlans] = {10};
    dhcprelay_set_vlans(vlans);
    ASSERT_EQ(dhcprelay_set_server("192.0.2.1"), 0);
    dhcprelay_set_enable(1);
  }
  void TearDown() override {
    dhcprelay_set_enable(0);
    dhcprelay_stop();
    clk_advance_us(4000000);  // the thread's next pass ends it
    bcm_tx_drain();
    const uint16_t none[kDhcpRelayVlans] = {};
    dhcprelay_set_vlans(none);
    dhcprelay_set_server("0.0.0.0");
    clk_manual_enable(false);
    wss_vlanmgr_reset();
    net_if_reset();
    nvram_unset("et1macaddr");
  }
  // Starts the relay and answers its ARP request from port 1.
  void start_and_resolve(sim::Endpoint& server, std::initializer_list<sim::Endpoint*> others = {}) {
    dhcprelay_start();
    clk_advance_us(1000);
    bcm_tx_drain();
    auto out = server.take();
    ASSERT_FALSE(out.empty());
    const Bytes& arp = out.front();
    const Bytes want_head = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x10, 0x18, 0x00, 0x00, 0x26, 0x08, 0x06,
                             0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
    EXPECT_EQ(Bytes(arp.begin(), arp.begin() + 22), want_head);
    EXPECT_EQ(Bytes(arp.begin() + 28, arp.begin() + 32), kOwnIp);
    EXPECT_EQ(Bytes(arp.begin() + 38, arp.begin() + 42), kServerIp);
    EXPECT_EQ(dhcprelay_server_mac_known(), 0);
    Bytes reply = kOwnMac;
    reply.insert(reply.end(), kServerMac.begin(), kServerMac.end());
    reply.insert(reply.end(), {0x08, 0x06, 0, 1, 8, 0, 6, 4, 0, 2});
    reply.insert(reply.end(), kServerMac.begin(), kServerMac.end());
    reply.insert(reply.end(), kServerIp.begin(), kServerIp.end());
    reply.insert(reply.end(), kOwnMac.begin(), kOwnMac.end());
    reply.insert(reply.end(), kOwnIp.begin(), kOwnIp.end());
    EXPECT_EQ(deliver(dhcprelay_rx, with_tag(reply, 1), 1), BCM_RX_HANDLED);
    EXPECT_EQ(dhcprelay_server_mac_known(), 1);
    bcm_tx_drain();
    for (sim::Endpoint* ep : others) ep->clear();
  }
};

TEST_F(Relay, DiscoverFromVlan10ReachesTheServerWithOption82) {
  sim::Endpoint server(0, lport_of(1));
  sim::Endpoint client(0, lport_of(7));
  start_and_resolve(server);
  const Bytes before_arp = with_tag(udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 1, kClientMac)), 10);
  EXPECT_EQ(deliver(dhcprelay_rx, before_arp, 7), BCM_RX_HANDLED);
  bcm_tx_drain();
  const auto out = server.take();
  ASSERT_EQ(out.size(), 1u);
  const Bytes& f = out[0];
  ASSERT_EQ(f.size(), 590u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kServerMac);
  EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), kOwnMac);
  const Bytes ip_head = {0x08, 0x00, 0x45, 0x00, 0x02, 0x40, 0, 0, 0, 0, 64, 17};
  EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 24), ip_head);
  EXPECT_EQ(Bytes(f.begin() + 26, f.begin() + 30), kOwnIp);
  EXPECT_EQ(Bytes(f.begin() + 30, f.begin() + 34), kServerIp);
  EXPECT_EQ(Bytes(f.begin() + 34, f.begin() + 40), (Bytes{0, 68, 0, 67, 0x02, 0x2c}));
  EXPECT_TRUE(checksums_valid(f));
  const uint8_t* m = f.data() + 42;
  EXPECT_EQ(m[3], 3);  // hops + 1
  EXPECT_EQ(Bytes(m + 24, m + 28), kOwnIp);
  EXPECT_EQ(Bytes(m + 28, m + 34), kClientMac);
  Bytes want = {53, 1, 1, 82, 18, 1, 6, 0, 4, 0, 10, 1, 7, 2, 8, 0, 6};
  want.insert(want.end(), kClientMac.begin(), kClientMac.end());
  want.push_back(255);
  EXPECT_EQ(Bytes(m + 240, m + 240 + want.size()), want);
}

// The answer goes out, without option 82, only on the VLAN and port that the
// request's option 82 named: no other host of the relay VLANs sees it.
TEST_F(Relay, OfferWithOurOption82GoesBackToTheClientsPortWithoutIt) {
  sim::Endpoint server(0, lport_of(1));
  sim::Endpoint client(0, lport_of(7));
  sim::Endpoint other(0, lport_of(9));
  sim::Endpoint mgmt_only(0, lport_of(2));
  start_and_resolve(server, {&client, &other, &mgmt_only});
  for (const auto& [to, away] : {std::pair{&client, &other}, std::pair{&other, &client}}) {
    const uint8_t port = to == &client ? 7 : 9;
    SCOPED_TRACE(testing::Message() << "client on port " << int{port});
    uint8_t ours[18];
    dhcprelay_option82_build(10, port, kClientMac.data(), ours);
    Bytes opts = {82, 18};
    opts.insert(opts.end(), ours, ours + 18);
    opts.insert(opts.end(), {12, 2, 'h', 'x'});  // after 82: dropped with it
    Bytes offer = dhcp_message(2, 2, kClientMac, opts);
    offer[16] = 198;  // yiaddr
    EXPECT_EQ(deliver(dhcprelay_rx, with_tag(udp_frame(kOwnMac, kServerMac, 67, 67, offer), 1), 1), BCM_RX_HANDLED);
    bcm_tx_drain();
    const auto out = to->take();
    ASSERT_EQ(out.size(), 1u);
    const Bytes& f = out[0];
    ASSERT_EQ(f.size(), 594u);  // tagged in VLAN 10
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), broadcast());
    EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 16), (Bytes{0x81, 0x00, 0x00, 0x0a}));
    const Bytes untagged = [&] {
      Bytes u(f.begin(), f.begin() + 12);
      u.insert(u.end(), f.begin() + 16, f.end());
      return u;
    }();
    EXPECT_TRUE(checksums_valid(untagged));
    EXPECT_EQ(Bytes(untagged.begin() + 30, untagged.begin() + 34), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(Bytes(untagged.begin() + 34, untagged.begin() + 38), (Bytes{0, 67, 0, 68}));
    const uint8_t* m = untagged.data() + 42;
    EXPECT_EQ(m[3], 2);  // hops unchanged
    EXPECT_EQ(m[16], 198);
    EXPECT_EQ(Bytes(m + 240, m + 248), (Bytes{53, 1, 2, 255, 0, 0, 0, 0}));
    EXPECT_EQ(away->count(), 0u);
    EXPECT_EQ(mgmt_only.count(), 0u);
  }
}

TEST_F(Relay, FramesThatAreNotRelayed) {
  sim::Endpoint server(0, lport_of(1));
  sim::Endpoint client(0, lport_of(7));
  start_and_resolve(server, {&client});
  uint8_t info[18];
  auto opt82 = [&](uint16_t vid, uint8_t port, const Bytes& mac, uint8_t len = 18) {
    dhcprelay_option82_build(vid, port, mac.data(), info);
    Bytes o = {82, len};
    o.reserve(2 + 18);
    o.insert(o.end(), info, info + 18);
    return o;
  };
  const Bytes other_mac = {0x02, 0xcc, 0, 0, 0, 9};
  Bytes past_end = dhcp_message(1, 1, kClientMac);
  past_end[243] = 12;
  past_end[244] = 250;  // runs past the option area
  // Options up to offset 530 of 548: 17 bytes after the end option.
  Bytes no_room = dhcp_message(1, 1, kClientMac);
  no_room.resize(548, 0);
  no_room[243] = 12;
  no_room[244] = 255;
  no_room[500] = 12;
  no_room[501] = 28;
  no_room[530] = 255;
  Bytes non_ipv4 = udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 1, kClientMac));
  non_ipv4[12] = 0x86;
  non_ipv4[13] = 0xdd;
  Bytes short_frame = udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 1, kClientMac));
  short_frame.resize(50);
  Bytes udp_len_short = udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 1, kClientMac));
  udp_len_short[38] = 0;
  udp_len_short[39] = 40;  // the UDP length leaves no room for chaddr

  struct Case {
    const char* what;
    Bytes frame;
    uint16_t vid;
    int port;
    int result;
  };
  const Case cases[] = {
      {"DISCOVER broadcast in the management VLAN",
       udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 1, kClientMac)), 1, 7, BCM_RX_NOT_HANDLED},
      {"the switch's own client", udp_frame(broadcast(), kOwnMac, 68, 67, dhcp_message(1, 1, kOwnMac)), 10, 7,
       BCM_RX_NOT_HANDLED},
      {"DHCPINFORM", udp_frame(broadcast(), kClientMac, 68, 67, dhcp_message(1, 8, kClientMac)), 10, 7,
       BCM_RX_HANDLED},
      {"OFFER without option 82", udp_frame(kOwnMac, kServerMac, 67, 67, dhcp_message(2, 2, kClientMac)), 1, 1,
       BCM_RX_HANDLED},
      {"OFFER with another client's MAC in option 82",
       udp_frame(kOwnMac, kServerMac, 67, 67, dhcp_message(2, 2, kClientMac, opt82(10, 7, other_mac))), 1, 1,
       BCM_RX_HANDLED},
      {"OFFER naming a VLAN that is not relayed",
       udp_frame(kOwnMac, kServerMac, 67, 67, dhcp_message(2, 2, kClientMac, opt82(20, 7, kClientMac))), 1, 1,
       BCM_RX_HANDLED},
      {"OFFER naming no user port",
       udp_frame(kOwnMac, kServerMac, 67, 67, dhcp_message(2, 2, kClientMac, opt82(10, 99, kClientMac))), 1, 1,
       BCM_RX_HANDLED},
      {"OFFER with option 82 of a wrong length",
       udp_frame(kOwnMac, kServerMac, 67, 67, dhcp_message(2, 2, kClientMac, opt82(10, 7, kClientMac, 17))), 1, 1,
       BCM_RX_HANDLED},
      {"option length past the end", udp_frame(broadcast(), kClientMac, 68, 67, past_end), 10, 7, BCM_RX_HANDLED},
      {"no room for option 82", udp_frame(broadcast(), kClientMac, 68, 67, no_room), 10, 7, BCM_RX_HANDLED},
      {"not IPv4", non_ipv4, 10, 7, BCM_RX_NOT_HANDLED},
      {"shorter than the headers", short_frame, 10, 7, BCM_RX_NOT_HANDLED},
      {"UDP length shorter than the message", udp_len_short, 10, 7, BCM_RX_NOT_HANDLED},
      {"a bare tag", Bytes(6, 0xff), 10, 7, BCM_RX_NOT_HANDLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes frame = c.frame.size() >= 12 ? with_tag(c.frame.size() >= 14 ? c.frame : Bytes(12, 0xff), c.vid) : c.frame;
    EXPECT_EQ(deliver(dhcprelay_rx, frame, c.port), c.result);
    bcm_tx_drain();
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(client.count(), 0u);
  }
}

TEST_F(Relay, FrameSenderPortSets) {
  Bytes frame = udp_frame(broadcast(), kOwnMac, 68, 67, Bytes(100, 0));
  Bmp m{7, 9, 11};
  Bmp u;
  // Port 11 is a tagged member of the management VLAN too, port 3 is blocked.
  ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
  const uint16_t only_mgmt[kDhcpRelayVlans] = {1};
  sim::Endpoint p2(0, lport_of(2));
  sim::Endpoint p3(0, lport_of(3));
  sim::Endpoint p7(0, lport_of(7));
  bcmx_port_stp_set(lport_of(3), BCM_STG_STP_BLOCK);
  dhcprelay_frame_send(DHCPRELAY_TO_MGMT_VLAN, frame.data(), static_cast<uint32_t>(frame.size()));
  bcm_tx_drain();
  EXPECT_EQ(p2.take().at(0), frame);  // untagged member
  EXPECT_EQ(p3.count(), 0u);          // blocked
  EXPECT_EQ(p7.count(), 1u);          // untagged in VLAN 1 as well
  p7.clear();
  dhcprelay_set_vlans(only_mgmt);
  dhcprelay_frame_send(DHCPRELAY_TO_RELAY_VLANS, frame.data(), static_cast<uint32_t>(frame.size()));
  bcm_tx_drain();
  EXPECT_EQ(p2.count() + p7.count(), 0u);

  // The BOOTP request leaves every forwarding port.
  ASSERT_EQ(dhcprelay_bootp_request_send(), 0);
  bcm_tx_drain();
  const auto out = p2.take();
  ASSERT_EQ(out.size(), 1u);
  const Bytes& b = out[0];
  EXPECT_TRUE(igmp_inet_checksum(b.data() + 14, 20) == 0);
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), (Bytes{0x01, 0x48, 0x00, 0x02}));
  const uint8_t* msg = b.data() + 42;
  EXPECT_EQ(Bytes(msg + 4, msg + 8), (Bytes{'1', '2', '3', '4'}));
  EXPECT_EQ(Bytes(msg + 28, msg + 34), kOwnMac);
  const Bytes opts = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 55, 11, 54, 51, 58, 59, 66, 67, 1, 3, 6, 15, 28, 57, 2, 2, 0x40, 255};
  EXPECT_EQ(Bytes(msg + 236, msg + 236 + opts.size()), opts);
  EXPECT_EQ(p3.count(), 0u);
}

}  // namespace

namespace {

// The two items' records: what SAVE writes LOAD takes back, starting and
// stopping what it names.
TEST(RelayItems, RecordsRoundTripAndStartWhatTheyName) {
  fresh_vlans_8021q();
  clk_manual_enable(true);
  fake_medium::reset();
  const uint16_t vlans[kDhcpRelayVlans] = {10, 20};
  dhcprelay_set_vlans(vlans);
  dhcprelay_set_server("192.0.2.1");
  dhcprelay_set_enable(1);
  ASSERT_EQ(dhcprelayinfo_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 36);
  ASSERT_EQ(fake_medium::bytes.size(), 36u);
  EXPECT_EQ(Bytes(fake_medium::bytes.begin() + 4, fake_medium::bytes.begin() + 14), (Bytes{'1', '9', '2', '.', '0', '.', '2', '.', '1', 0}));
  EXPECT_EQ(Bytes(fake_medium::bytes.begin() + 20, fake_medium::bytes.begin() + 24), (Bytes{10, 0, 20, 0}));
  const uint16_t none[kDhcpRelayVlans] = {};
  dhcprelay_set_vlans(none);
  dhcprelay_set_enable(0);
  fake_medium::rewind();
  ASSERT_EQ(dhcprelayinfo_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 36);
  uint16_t got[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(got);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 20);
  uint32_t enabled = 0;
  dhcprelay_get_enable(&enabled);
  EXPECT_EQ(enabled, 1u);
  const auto hooks = bcmx_rx_registrations();
  EXPECT_TRUE(std::any_of(hooks.begin(), hooks.end(), [](const auto& h) { return h.name == "dhcp_relay" && h.priority == 164; }));
  // A record with the relay off stops it and clears the settings.
  fake_medium::reset();
  fake_medium::bytes.resize(36, 0);
  ASSERT_EQ(dhcprelayinfo_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 36);
  dhcprelay_get_enable(&enabled);
  EXPECT_EQ(enabled, 0u);
  dhcprelay_get_vlans(got);
  EXPECT_EQ(got[0], 0);
  // The VLAN list is kept with the relay off: what save writes loads back,
  // the relay stays off and the CPU port listens on the list's VLANs.
  ASSERT_EQ(wss_vlanmgr_create(30), 0);
  const uint16_t off_list[kDhcpRelayVlans] = {30};
  dhcprelay_set_vlans(off_list);
  fake_medium::reset();
  ASSERT_EQ(dhcprelayinfo_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 36);
  dhcprelay_set_vlans(none);
  cpuport_vlan_remove(30);
  fake_medium::rewind();
  ASSERT_EQ(dhcprelayinfo_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 36);
  dhcprelay_get_vlans(got);
  EXPECT_EQ(got[0], 30);
  dhcprelay_get_enable(&enabled);
  EXPECT_EQ(enabled, 0u);
  bcm_pbmp_t members, untagged;
  ASSERT_EQ(bcm_vlan_port_get(0, 30, &members, &untagged), BCM_E_NONE);
  EXPECT_TRUE(BCM_PBMP_MEMBER(members, sim::kCpuPort));
  dhcprelay_set_vlans(none);
  clk_advance_us(4000000);

  fake_medium::reset();
  fake_medium::bytes = {1, 30, 0};
  ASSERT_EQ(loop_detect_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 3);
  EXPECT_EQ(loopdetect_running(), 1u);
  fake_medium::bytes.clear();
  ASSERT_EQ(loop_detect_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 3);
  EXPECT_EQ(fake_medium::bytes, (Bytes{1, 30, 0}));
  fake_medium::bytes = {0, 0, 0};
  fake_medium::rewind();
  ASSERT_EQ(loop_detect_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 3);
  EXPECT_EQ(loopdetect_running(), 0u);
  uint32_t recovery = 9;
  loopdetect_recovery_time_get(&recovery);
  EXPECT_EQ(recovery, 0u);
  clk_manual_enable(false);
  wss_vlanmgr_reset();
}

}  // namespace
