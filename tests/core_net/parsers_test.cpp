// Address parsers, the MAC-to-VLAN cache and the DHCP client's messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/net/addr_parse.h"
#include "core/net/mgmt_device.h"
#include "platform/net/dhcp_msg.h"

namespace {

TEST(AddrParse, MacAddresses) {
  struct Case {
    const char* text;
    int rc;
    std::array<uint8_t, 6> mac;
  };
  const Case cases[] = {
      {"0:1:2:a:B:ff", 0, {0, 1, 2, 0xa, 0xb, 0xff}},
      {"00-10-18-58-36-01", 0, {0x00, 0x10, 0x18, 0x58, 0x36, 0x01}},
      {"001018583601", -1, {}},          // no separators
      {"00:10:18:58:36:01:", -1, {}},    // a separator after the sixth group
      {"00-10:18-58-36-01", -1, {}},     // mixed separators
      {"00:10:18:58:36", -1, {}},        // five groups
      {"00:10:18:58:36:012", -1, {}},    // three digits
      {"00:10:18:58:36:0g", -1, {}},
      {"", -1, {}},
      {nullptr, -1, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[6] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(mac_from_string(c.text, out), c.rc) << (c.text ? c.text : "null");
    if (c.rc == 0) {
      EXPECT_EQ(std::memcmp(out, c.mac.data(), 6), 0) << c.text;
    } else {
      EXPECT_EQ(out[0], 0xee) << "a refused text leaves out alone";
    }
  }
  EXPECT_EQ(mac_from_string("00:10:18:58:36:01", nullptr), -1);
}

TEST(AddrParse, Ipv4Addresses) {
  struct Case {
    const char* text;
    int loose;
    int strict;
  };
  const Case cases[] = {
      {"10.0.0.26", 0, 0},
      {"0.1.2.3", -1, 0},       // first field 0
      {"1.2.3.0", -1, 0},       // last field 0
      {"255.1.1.1", -1, 0},     // first field 255
      {"1.2.3.255", -1, 0},     // last field 255
      {"0.0.0.0", -1, 0},
      {"255.255.255.255", -1, 0},
      {"1.02.3.4", 0, -1},      // a leading zero
      {"01.2.3.4", 0, -1},
      {"1.2.3", -1, -1},        // three fields
      {"1.2.3.4.5", -1, -1},
      {"1..3.4", -1, -1},
      {".1.2.3", -1, -1},
      {"1.2.3.", -1, -1},
      {"1.2.3.256", -1, -1},
      {"1.2.3.4000000000000000000000", -1, -1},
      {"1.2.3.4 ", -1, -1},
      {"a.b.c.d", -1, -1},
      {"", -1, -1},
      {nullptr, -1, -1},
  };
  for (const Case& c : cases) {
    const char* name = c.text ? c.text : "null";
    EXPECT_EQ(ip_from_string(c.text, nullptr), c.loose) << name;
    EXPECT_EQ(ip_from_string_strict(c.text, nullptr), c.strict) << name;
  }
  uint8_t out[4] = {};
  ASSERT_EQ(ip_from_string("192.0.2.7", out), 0);
  EXPECT_EQ(out[0], 192);
  EXPECT_EQ(out[3], 7);
}

// ---- MAC-to-VLAN cache ----------------------------------------------------------

std::array<uint8_t, 6> mac_n(int n) {
  return {0x02, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

TEST(MacVlanCache, FillsInOrderThenReplacesRoundRobin) {
  MacVlanCache c;
  EXPECT_EQ(c.lookup(mac_n(1).data()), kMacVlanUnknown);
  for (int i = 0; i < kMacVlanEntries; ++i) c.learn(mac_n(i).data(), static_cast<uint16_t>(10 + i % 100));
  EXPECT_EQ(c.lookup(mac_n(255).data()), 10 + 55);
  // Heard again in another VLAN: the entry moves, nothing is replaced.
  c.learn(mac_n(3).data(), 42);
  EXPECT_EQ(c.lookup(mac_n(3).data()), 42);
  EXPECT_EQ(c.cursor(), 0u);

  c.learn(mac_n(1000).data(), 7);  // the 257th MAC overwrites entry 0
  EXPECT_EQ(std::memcmp(c.entry(0).mac, mac_n(1000).data(), 6), 0);
  EXPECT_EQ(c.lookup(mac_n(0).data()), kMacVlanUnknown);
  c.learn(mac_n(1001).data(), 8);  // the next one entry 1
  EXPECT_EQ(std::memcmp(c.entry(1).mac, mac_n(1001).data(), 6), 0);
  EXPECT_EQ(c.lookup(mac_n(1001).data()), 8);
  EXPECT_EQ(c.cursor(), 2u);

  c.clear();
  EXPECT_EQ(c.lookup(mac_n(1001).data()), kMacVlanUnknown);
  EXPECT_EQ(c.cursor(), 2u);  // survives the clear
  c.learn(mac_n(5).data(), 9);
  EXPECT_EQ(c.entry(0).valid, 1);
  EXPECT_EQ(c.lookup(mac_n(5).data()), 9);
}

// ---- DHCP messages --------------------------------------------------------------------

std::vector<uint8_t> option_of(const uint8_t* msg, size_t len, uint8_t tag) {
  size_t i = kBootpHeaderLen + 4;
  while (i + 1 < len && msg[i] != TAG_END) {
    if (msg[i] == TAG_PAD) {
      ++i;
      continue;
    }
    if (msg[i] == tag) return {msg + i + 2, msg + i + 2 + msg[i + 1]};
    i += 2 + msg[i + 1];
  }
  return {};
}

TEST(DhcpMsg, RequestListAndMessageSize) {
  DhcpClientMsg m;
  m.xid = 0x11223344;
  std::memcpy(m.mac, mac_n(9).data(), 6);
  uint8_t out[kDhcpClientMsgLen];
  for (bool bootp : {false, true}) {
    m.bootp_options = bootp;
    ASSERT_EQ(dhcp_build(m, out, sizeof out), kDhcpClientMsgLen);
    EXPECT_EQ(out[0], BOOTREQUEST);
    EXPECT_EQ(out[10] & 0x80, 0x80);  // answers by broadcast
    EXPECT_EQ(std::memcmp(out + 28, m.mac, 6), 0);
    std::vector<uint8_t> want = {54, 51, 58, 59, 1, 3, 6, 15, 28};
    if (bootp) want.insert(want.end(), {66, 67});
    EXPECT_EQ(option_of(out, sizeof out, TAG_DHCP_PARM_REQ_LIST), want);
    EXPECT_EQ(option_of(out, sizeof out, TAG_DHCP_MAX_MSGSZ), (std::vector<uint8_t>{0x02, 0x40}));
    EXPECT_EQ(option_of(out, sizeof out, TAG_DHCP_MESS_TYPE), std::vector<uint8_t>{DHCPDISCOVER});
  }
  EXPECT_EQ(dhcp_build(m, out, 100), 0u);
}

std::vector<uint8_t> reply(uint32_t xid, const uint8_t* mac, std::vector<uint8_t> options) {
  std::vector<uint8_t> r(kBootpHeaderLen, 0);
  r[0] = BOOTREPLY;
  r[1] = 1;
  r[2] = 6;
  std::memcpy(r.data() + 4, &xid, 4);
  const uint32_t yi = inet_addr("192.0.2.100");
  std::memcpy(r.data() + 16, &yi, 4);
  std::memcpy(r.data() + 28, mac, 6);
  r.insert(r.end(), std::begin(kBootpMagic), std::end(kBootpMagic));
  r.insert(r.end(), options.begin(), options.end());
  return r;
}

TEST(DhcpMsg, ReplyChecks) {
  const auto mac = mac_n(9);
  const uint32_t xid = 0x55667788;
  DhcpReply r;
  auto good = reply(xid, mac.data(), {53, 1, 5, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255});
  ASSERT_TRUE(dhcp_parse_reply(good.data(), good.size(), xid, mac.data(), &r));
  EXPECT_EQ(r.type, DHCPACK);
  EXPECT_TRUE(r.has_lease);
  EXPECT_EQ(r.lease_time, 3600u);
  EXPECT_EQ(r.server_id, inet_addr("192.0.2.1"));

  EXPECT_FALSE(dhcp_parse_reply(good.data(), good.size(), xid + 1, mac.data(), &r));  // another transaction
  EXPECT_FALSE(dhcp_parse_reply(good.data(), kBootpHeaderLen + 2, xid, mac.data(), &r));  // short
  auto other = mac_n(10);
  EXPECT_FALSE(dhcp_parse_reply(good.data(), good.size(), xid, other.data(), &r));
  auto bad_len = reply(xid, mac.data(), {53, 1, 5, 3, 40, 1, 2});  // option runs past the end
  EXPECT_FALSE(dhcp_parse_reply(bad_len.data(), bad_len.size(), xid, mac.data(), &r));
  auto cut = reply(xid, mac.data(), {53});  // a code without its length
  EXPECT_FALSE(dhcp_parse_reply(cut.data(), cut.size(), xid, mac.data(), &r));
  auto bootp = reply(xid, mac.data(), {1, 4, 255, 255, 255, 0});  // a plain BOOTP answer, no END
  ASSERT_TRUE(dhcp_parse_reply(bootp.data(), bootp.size(), xid, mac.data(), &r));
  EXPECT_EQ(r.type, 0);
}

TEST(DhcpMsg, LeaseRecordLeadsWithTheRequestAndTheLease) {
  const auto mac = mac_n(9);
  DhcpReply r;
  auto ack = reply(1, mac.data(), {53, 1, 5, 1, 4, 255, 255, 0, 0, 51, 4, 0, 0, 0, 100, 3, 4, 192, 0, 2, 1, 255});
  ASSERT_TRUE(dhcp_parse_reply(ack.data(), ack.size(), 1, mac.data(), &r));
  bootp rec;
  dhcp_lease_record(r, &rec);
  const uint8_t head[] = {99, 130, 83, 99, 53, 1, 3, 51, 4, 0, 0, 0, 100};
  EXPECT_EQ(std::memcmp(rec.bp_vend, head, sizeof head), 0);
  size_t len = 0;
  const uint8_t* mask = bootp_option_find(&rec, TAG_SUBNET_MASK, &len);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask[2], 0);
  EXPECT_NE(bootp_option_find(&rec, TAG_GATEWAY, &len), nullptr);
  EXPECT_EQ(rec.bp_yiaddr, inet_addr("192.0.2.100"));
}

}  // namespace
