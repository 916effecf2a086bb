// The remote groups of the LLDP back end: what neighbours on front ports
// sent, read through the bus by time mark, port index, remote index and
// sub-index.
#include <array>
#include <vector>

#include "tests/snmp_lldp_backend/lldp_backend_fixture.h"

namespace {

using LldpRemote = LldpBackendTest;

constexpr uint32_t kPort = 2;  // user port 3

Bytes man_addr(std::initializer_list<uint8_t> ipv4, uint8_t if_number) {
  Bytes info{5, 1};
  info.insert(info.end(), ipv4);
  info.insert(info.end(), {2, 0, 0, 0, if_number, 3, 0x2b, 0x06, 0x01});  // OID 1.3.6.1
  return tlv(8, info);
}

Bytes med_inventory(uint8_t subtype, const std::string& s) { return org(kOuiMed, subtype, text(s)); }

// A neighbour that sends a bit of everything.
Bytes rich_lldpdu() {
  return lldpdu(
      {
          tlv(4, text("uplink")),
          tlv(5, text("peer")),
          tlv(6, text("Linux peer 6.1")),
          tlv(7, {0x00, 0x14, 0x00, 0x10}),  // bridge and router; router enabled
          man_addr({192, 0, 2, 5}, 4),
          man_addr({198, 51, 100, 7}, 9),
          tlv(50, {1, 2, 3}),
          tlv(40, {9}),
          org(kOui8021, 1, {0x00, 0x14}),                                // PVID 20
          org(kOui8021, 2, {0x06, 0x00, 0x1e}),                          // PPVID 30 supported, enabled
          org(kOui8021, 3, cat({Bytes{0x00, 0x14, 5}, text("voice")})),  // VLAN 20 "voice"
          org(kOui8021, 3, cat({Bytes{0x00, 0x0a, 4}, text("mgmt")})),   // VLAN 10 "mgmt"
          org(kOui8021, 4, cat({Bytes{4}, text("RSTP")})),
          org(kOui8023, 1, {0x03, 0x6c, 0x01, 0x00, 0x10}),  // autoneg on, MAU 16
          org(kOui8023, 3, {0x03, 0x00, 0x00, 0x00, 0x05}),  // aggregated, port 5
          org(kOui8023, 4, {0x05, 0xee}),                    // 1518
          org(kOuiMed, 1, {0x00, 0x33, 3}),                  // class 3
          org(kOuiMed, 2, {1, 0x40, 0xc9, 0x6e}),            // voice, tagged, VLAN 100, 5, 46
          org(kOuiMed, 3, {2, 5, 2, 'B', 'R', 0, 0}),        // civic address
          med_inventory(5, "HW1"),
          med_inventory(6, "FW2"),
          med_inventory(7, "SW3"),
          med_inventory(8, "SN4"),
          med_inventory(9, "Maker"),
          med_inventory(10, "Phone"),
          med_inventory(11, "A-6"),
      },
      9);
}

TEST_F(LldpRemote, PortListNamesEveryNeighbour) {
  sim::Endpoint& a = plug(kPort + 1);
  sim::Endpoint& b = plug(7);
  SnmpLldpRequest r = remote(7, 37, 0);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.data[0] | r.data[1], 0);  // no neighbour: count 0
  send(b, lldpdu({}, 7));
  send(a, lldpdu({}, 3));
  r = remote(7, 37, 0);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.value, 0u);  // the time mark of the next walk
  int16_t count = 0;
  std::memcpy(&count, r.data, sizeof count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(Bytes(r.data + 2, r.data + 6), (Bytes{2, 0, 6, 0}));  // port order, remote index 0
  EXPECT_TRUE(clean_after(r, 6));
}

TEST_F(LldpRemote, RemoteSystemsTable) {
  sim::Endpoint& ep = plug(kPort + 1);
  send(ep, rich_lldpdu());
  struct Case {
    uint32_t code;
    uint32_t value;
  };
  for (const Case& c : std::vector<Case>{{38, 4}, {40, 5}, {45, 0x28}, {46, 0x08}, {47, 2}, {53, 2}}) {
    const SnmpLldpRequest r = remote(7, c.code, kPort);
    EXPECT_EQ(r.result, 0) << c.code;
    EXPECT_EQ(r.value, c.value) << c.code;
  }
  SnmpLldpRequest r = remote(7, 39, kPort);
  EXPECT_EQ(bytes(r), (Bytes{0x02, 0x10, 0x18, 0x00, 0x00, 9}));
  EXPECT_TRUE(clean_after(r, 6));
  r = remote(7, 41, kPort);
  EXPECT_EQ(str(r), "eth0");
  EXPECT_EQ(r.value, 4u);
  EXPECT_EQ(str(remote(7, 42, kPort)), "uplink");
  EXPECT_EQ(str(remote(7, 43, kPort)), "Linux peer 6.1");  // description
  EXPECT_EQ(str(remote(7, 44, kPort)), "peer");            // name
  EXPECT_TRUE(clean_after(remote(7, 44, kPort), 4));

  // Management addresses by sub-index, in the order of their instances
  // (subtype, then the address octets).
  r = remote(7, 49, kPort, 0);
  EXPECT_EQ(bytes(r), (Bytes{192, 0, 2, 5}));
  r = remote(7, 49, kPort, 1);
  EXPECT_EQ(bytes(r), (Bytes{198, 51, 100, 7}));
  EXPECT_EQ(remote(7, 48, kPort, 1).value, 1u);
  EXPECT_EQ(remote(7, 50, kPort, 1).value, 2u);
  EXPECT_EQ(remote(7, 51, kPort, 1).value, 9u);
  EXPECT_EQ(bytes(remote(7, 52, kPort, 1)), (Bytes{0x2b, 0x06, 0x01}));
  EXPECT_EQ(remote(7, 49, kPort, 2).result, -7);

  // Unknown TLVs: type and content, in the order of their types.
  EXPECT_EQ(remote(7, 54, kPort, 0).value, 40u);
  EXPECT_EQ(bytes(remote(7, 55, kPort, 0)), (Bytes{9}));
  EXPECT_EQ(remote(7, 54, kPort, 1).value, 50u);
  EXPECT_EQ(bytes(remote(7, 55, kPort, 1)), (Bytes{1, 2, 3}));
  EXPECT_EQ(remote(7, 55, kPort, 2).result, -7);
  r = remote(7, 56, kPort);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.value, 0u);
}

TEST_F(LldpRemote, ExtensionData) {
  sim::Endpoint& ep = plug(kPort + 1);
  send(ep, rich_lldpdu());
  struct Case {
    uint32_t group, code, sub, value;
  };
  const std::vector<Case> cases = {
      // 802.1: PVID, protocol VLAN (flags 1 set), VLAN names, protocols.
      {20, 156, 0, 20},
      {20, 157, 0, 1},
      {20, 158, 0, 30},
      {20, 159, 0, 1},
      {20, 160, 0, 1},
      {20, 161, 0, 2},
      {20, 162, 0, 10},
      {20, 162, 1, 20},
      {20, 164, 0, 1},
      // 802.3: MAC/PHY, power absent below, aggregation, frame size.
      {23, 129, 0, 1},
      {23, 130, 0, 1},
      {23, 132, 0, 16},
      {23, 139, 0, 0xc0},
      {23, 140, 0, 5},
      {23, 141, 0, 1518},
      // LLDP-MED: capabilities in BITS order, class, policy, location, power.
      {16, 88, 0, 0xcc},
      {16, 90, 0, 3},
      {16, 91, 0, 1},
      {16, 92, 0, 1},
      {16, 93, 0, 100},
      {16, 94, 0, 5},
      {16, 95, 0, 46},
      {16, 96, 0, 2},
      {16, 97, 0, 1},
      {16, 105, 0, 2},
      {16, 107, 0, 3},
  };
  for (const Case& c : cases) {
    const SnmpLldpRequest r = remote(c.group, c.code, kPort, c.sub);
    EXPECT_EQ(r.result, 0) << c.group << "/" << c.code;
    EXPECT_EQ(r.value, c.value) << c.group << "/" << c.code;
  }
  EXPECT_EQ(str(remote(20, 163, kPort, 0)), "mgmt");
  EXPECT_EQ(str(remote(20, 163, kPort, 1)), "voice");
  EXPECT_EQ(bytes(remote(20, 165, kPort)), text("RSTP"));
  EXPECT_EQ(bytes(remote(23, 131, kPort)), (Bytes{0x6c, 0x01}));
  EXPECT_EQ(remote(23, 133, kPort).result, -7);  // no power TLV came
  EXPECT_EQ(remote(16, 108, kPort).result, -7);  // no power TLV came
  // The location's own length: the civic address counts its octets.
  SnmpLldpRequest loc = remote(16, 106, kPort);
  EXPECT_EQ(bytes(loc), (Bytes{5, 2, 'B', 'R', 0, 0}));
  EXPECT_TRUE(clean_after(loc, 6));
  const std::vector<std::string> inventory = {"HW1", "FW2", "SW3", "SN4", "Maker", "Phone", "A-6"};
  for (uint32_t i = 0; i < inventory.size(); ++i) {
    const SnmpLldpRequest r = remote(16, 98 + i, kPort);
    EXPECT_EQ(str(r), inventory[i]);
    EXPECT_EQ(r.value, inventory[i].size());
  }
}

// Time mark 0 takes every entry; another only entries stored after it, in
// the port list and in every object alike.
TEST_F(LldpRemote, TimeMarkFilter) {
  sim::Endpoint& ep = plug(kPort + 1);
  advance_ms(5000);
  send(ep, lldpdu({tlv(5, text("peer"))}, 9));
  const uint32_t mark = g_lldp.table[kPort].slot.time_mark;
  ASSERT_GE(mark, 2u);
  struct Case {
    uint32_t time_mark;
    bool seen;
  };
  for (const Case& c : std::vector<Case>{{0, true}, {mark - 1, true}, {mark, false}, {mark + 100, false}}) {
    const SnmpLldpRequest list = remote(7, 37, 0, 0, c.time_mark);
    ASSERT_EQ(list.result, 0);
    EXPECT_EQ(list.data[0], c.seen ? 1 : 0) << c.time_mark;
    for (const auto& [group, code] : std::vector<std::pair<uint32_t, uint32_t>>{{7, 44}, {7, 47}, {20, 161}}) {
      const SnmpLldpRequest r = remote(group, code, kPort, 0, c.time_mark);
      if (c.seen && group == 7) {
        EXPECT_EQ(r.result, 0) << c.time_mark << " " << code;
      } else if (!c.seen) {
        EXPECT_EQ(r.result, -7) << c.time_mark << " " << code;
        EXPECT_EQ(r.data[0], kStale);
      }
    }
  }
}

TEST_F(LldpRemote, IndexesOutsideTheTable) {
  sim::Endpoint& ep = plug(kPort + 1);
  send(ep, rich_lldpdu());
  struct Case {
    uint32_t port, index, sub;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {kPort, 0, 0, 0},      {kPort, 1, 0, -4},           {kPort, 0x80000000u, 0, -4},  // one neighbour per port
      {kPort + 1, 0, 0, -7}, {0x10000 + kPort, 0, 0, -4}, {200, 0, 0, -4},
  };
  for (const Case& c : cases) {
    for (const auto& [group, code] :
         std::vector<std::pair<uint32_t, uint32_t>>{{7, 38}, {16, 90}, {20, 156}, {23, 141}}) {
      const SnmpLldpRequest r = remote(group, code, c.port, c.sub, 0, c.index);
      EXPECT_EQ(r.result, c.result) << code << " port " << c.port << " index " << c.index;
    }
  }
  // Sub-indexes past the entry's lists, or too wide for the engine.
  for (const auto& [group, code] :
       std::vector<std::pair<uint32_t, uint32_t>>{{7, 48}, {7, 54}, {16, 92}, {20, 158}, {20, 162}, {20, 165}}) {
    EXPECT_EQ(remote(group, code, kPort, 5).result, -7) << code;
    EXPECT_EQ(remote(group, code, kPort, 0xffffffff).result, code == 48 || code == 54 ? -7 : -4) << code;
  }
  EXPECT_EQ(remote(20, 162, kPort, 0x10000).result, -4);
  EXPECT_EQ(remote(16, 92, kPort, 0x10000).result, -4);
}

// Identifiers by subtype: a MAC address 6 octets, a network address its
// family octet and address, others text, subtype 0 and above 7 nothing.
TEST_F(LldpRemote, IdentifierForms) {
  sim::Endpoint& ep = plug(kPort + 1);
  struct Case {
    Bytes chassis;  // subtype and id
    Bytes port;
    Bytes chassis_answer;
    Bytes port_answer;
  };
  const Bytes mac{0x02, 0x10, 0x18, 0, 0, 1};
  const std::vector<Case> cases = {
      {cat({Bytes{4}, mac}), cat({Bytes{3}, mac}), mac, mac},
      {Bytes{5, 1, 192, 0, 2, 9}, Bytes{4, 1, 198, 51, 100, 1}, Bytes{1, 192, 0, 2, 9}, Bytes{1, 198, 51, 100, 1}},
      {cat({Bytes{7}, text("box")}), cat({Bytes{5}, text("ge-0/0/1")}), text("box"), text("ge-0/0/1")},
      {cat({Bytes{0}, text("zero")}), cat({Bytes{8}, text("eight")}), Bytes{}, Bytes{}},
  };
  constexpr uint16_t ttl_seconds = 100;
  for (const Case& c : cases) {
    // A new MSAP replaces the old one only once it is gone: shut it down.
    send(ep, cat({tlv(1, c.chassis), tlv(2, c.port), ttl(ttl_seconds), end_tlv()}));
    SnmpLldpRequest r = remote(7, 39, kPort);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(bytes(r), c.chassis_answer);
    EXPECT_TRUE(clean_after(r, r.value));
    r = remote(7, 41, kPort);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(bytes(r), c.port_answer);
    EXPECT_TRUE(clean_after(r, r.value));
    send(ep, cat({tlv(1, c.chassis), tlv(2, c.port), ttl(0), end_tlv()}));
    ASSERT_EQ(remote(7, 38, kPort).result, -7);
  }
}

}  // namespace
