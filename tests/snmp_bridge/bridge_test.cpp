// The bridge back end's dispatcher and status byte, the port lists, the
// fixed answers of every module, and the address-table, static-entry,
// multicast, ageing and priority objects against the running managers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/net/netif.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_port.h"
#include "tests/snmp_bridge/bridge_fixture.h"

namespace {

constexpr uint8_t kMacA[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
constexpr uint8_t kMacB[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0b};
constexpr uint8_t kGroup[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x07};

// ---- port lists ------------------------------------------------------------------

// The product board (26 user ports) for the bitmaps.
class PortLists : public ::testing::Test {
 protected:
  void SetUp() override { board_map_kt4780vx(); }
  void TearDown() override { board_info_reset(); }
};

TEST_F(PortLists, MostSignificantBitIsTheLowestPort) {
  EXPECT_EQ(portlist_len(26), 4u);
  EXPECT_EQ(portlist_len(8), 1u);
  EXPECT_EQ(portlist_len(0), 0u);

  std::array<uint8_t, 5> list{};
  for (int p : {1, 8, 9, 25, 26}) portlist_set_bit(list.data(), p - 1);
  portlist_set_bit(list.data(), -1);  // ignored
  EXPECT_EQ(list, (std::array<uint8_t, 5>{0x81, 0x80, 0x00, 0xc0, 0x00}));

  Bmp bmp;
  UserPortBitmap& b = bmp.b;
  ASSERT_EQ(portlist_to_upbmp(list.data(), &b, 26), 0);
  for (int p = 1; p <= 26; ++p) {
    const bool want = p == 1 || p == 8 || p == 9 || p == 25 || p == 26;
    EXPECT_EQ(upbmp_test(&b, p), want ? 1 : 0) << p;
  }
  // Back: the unused low-order bits of the last byte stay 0, the byte after
  // the list is not written.
  std::array<uint8_t, 5> back;
  back.fill(0x5a);
  upbmp_to_portlist(&b, back.data(), 4, 26);
  EXPECT_EQ(back, (std::array<uint8_t, 5>{0x81, 0x80, 0x00, 0xc0, 0x5a}));

  // Bits of positions N and above are not read; an empty list empties the map.
  const std::array<uint8_t, 4> all{0xff, 0xff, 0xff, 0xff};
  ASSERT_EQ(portlist_to_upbmp(all.data(), &b, 26), 0);
  int n = 0;
  for (int p = 1; p <= 40; ++p) n += upbmp_test(&b, p);
  EXPECT_EQ(n, 26);
  const std::array<uint8_t, 4> none{};
  ASSERT_EQ(portlist_to_upbmp(none.data(), &b, 26), 0);
  for (int p = 1; p <= 26; ++p) EXPECT_EQ(upbmp_test(&b, p), 0);
  EXPECT_EQ(portlist_to_upbmp(nullptr, &b, 26), -4);

  // A map smaller than the list: the first port it cannot hold ends it.
  UserPortBitmap small;
  ASSERT_EQ(upbmp_alloc(&small, 8), 0);
  EXPECT_EQ(portlist_to_upbmp(all.data(), &small, 26), -18);
  EXPECT_EQ(small.bytes[1], 0xff);  // ports 8..15 went in, 16 did not fit
  upbmp_free(&small);
}

// ---- dispatcher ----------------------------------------------------------------------

TEST_F(BridgeTest, StatusByteRules) {
  EXPECT_EQ(snmpapp_bridge_mib_handler(1, 7, nullptr, nullptr), 1);

  // Module ids 12 and up fail without a module.
  for (uint32_t module : {12u, 13u, 255u, 0xffffffffu}) {
    SnmpBridgeRequest r = ask(module, 1);
    EXPECT_EQ(r.status, 1) << module;
  }
  // A stale failure is cleared by an answer; a failure zeroes the value
  // word and the first data byte.
  SnmpBridgeRequest r = ask(kBridgeModDot1dBase, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 26u);
  r.code = 3;
  r.index = 99;
  r.value = 1234;
  r.data[0] = 0x77;
  r.data[1] = 0x66;
  call(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.data[0], 0);
  EXPECT_EQ(r.data[1], 0x66);

  // A code outside the module's range is answered and changes nothing.
  r = SnmpBridgeRequest{};
  r.module = kBridgeModDot1dGarp;
  r.code = 76;
  r.value = 4242;
  r.status = 1;
  call(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 4242u);
}

TEST_F(BridgeTest, LldpBlocksPassUntouched) {
  // The LLDP blocks share the channel: their object code sits where the
  // bridge block has its operation. A set with a long text (the MED
  // location) keeps every byte for the LLDP handler that runs next.
  SnmpLldpRequest l{};
  l.group = 13;  // local MED location
  l.code = 80;
  l.set = 1;
  l.value = 60;
  for (size_t i = 0; i < sizeof l.data; ++i) l.data[i] = static_cast<uint8_t>(i * 7 + 1);
  const SnmpLldpRequest before = l;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &l);
  EXPECT_EQ(std::memcmp(&before, &l, sizeof l), 0);

  for (uint32_t group = 1; group <= 11; ++group) {
    SnmpLldpRequest g{};
    g.group = group;
    g.code = 2 + group;
    g.set = 1;
    std::memset(g.data, 0xa5, sizeof g.data);
    const SnmpLldpRequest keep = g;
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &g);
    EXPECT_EQ(std::memcmp(&keep, &g, sizeof g), 0) << group;
  }
}

// ---- fixed answers ------------------------------------------------------------------

struct Fixed {
  uint32_t module;
  uint32_t code;
  uint32_t index;
  uint32_t value;
};

TEST_F(BridgeTest, FixedAnswersOfEveryModule) {
  static constexpr Fixed kCases[] = {
      {0, 1, 0, 26},      {0, 2, 0, 2},       {0, 3, 5, 5},      {0, 4, 26, 26},    {0, 5, 3, 0},
      {1, 8, 0, 0x52},    {1, 9, 0, 1},       {1, 10, 0, 2},     {1, 11, 4, 7},     {2, 12, 1, 20},
      {2, 13, 1, 60},     {2, 14, 1, 1000},   {3, 15, 1, 2},     {3, 16, 1, 0},     {4, 22, 6, 6},
      {6, 33, 0, 3},      {6, 45, 0, 1},      {6, 50, 9, 9},     {7, 66, 0, 0},
      {7, 71, 3, 3},      {8, 76, 0, 1},      {8, 77, 0, 4094},  {8, 78, 0, 4095},  {8, 79, 0, 1},
      {8, 80, 0, 2},      {10, 92, 0, 1},     {11, 108, 0, 0},   {11, 109, 0, 2},   {11, 110, 0, 0},
      {11, 111, 7, 7},    {11, 112, 0, 1},    {11, 115, 0, 2},   {11, 116, 0, 0},   {11, 125, 3, 2},
      {11, 126, 3, 0},    {11, 128, 3, 0},    {11, 133, 3, 0},   {11, 139, 3, 0},   {11, 140, 0, 2},
      {11, 106, 0, 0},    {11, 107, 0, 2},    {11, 142, 0, 1},   {11, 141, 0, 1},   {11, 121, 0, 1},
      {11, 121, 1, 3},    {11, 122, 4, 1},    {11, 123, 4, 1},
  };
  for (const Fixed& c : kCases) {
    SnmpBridgeRequest r = ask(c.module, c.code, c.index);
    EXPECT_EQ(r.status, 0) << c.module << "/" << c.code;
    EXPECT_EQ(r.value, c.value) << c.module << "/" << c.code;
  }
  // Failures: ports outside 1..N, objects not served (the spanning tree
  // does not run here: its port objects are absent), an unused slot.
  static constexpr Fixed kFails[] = {
      {6, 62, 9, 0},
      {0, 3, 0, 0},   {0, 4, 27, 0},  {0, 6, 0, 0},   {6, 50, 27, 0}, {7, 71, 0, 0},  {7, 72, 30, 0},
      {10, 97, 0, 0}, {10, 99, 0, 0}, {11, 117, 5, 0}, {11, 141, 1, 0}, {11, 144, 9, 0}, {10, 100, 3, 0},
      {9, 87, 0, 0}, {4, 23, 8, 0}, {11, 125, 27, 0},
  };
  for (const Fixed& c : kFails) {
    SnmpBridgeRequest r = ask(c.module, c.code, c.index);
    EXPECT_EQ(r.status, 1) << c.module << "/" << c.code;
    EXPECT_EQ(r.value, 0u) << c.module << "/" << c.code;
  }
  // Octet answers: GMRP's last origin and GVRP's are zero addresses; the
  // empty lists have the board's list length.
  SnmpBridgeRequest r = ask(kBridgeModDot1dGmrp, 17, 1);
  EXPECT_EQ(r.value, 6u);
  EXPECT_EQ(bytes(r.data, 6), std::vector<uint8_t>(6, 0));
  for (uint32_t code : {113u, 114u, 119u}) {
    r = ask(kBridgeModDot1qVlan, code, 0);
    EXPECT_EQ(r.value, 4u) << code;
  }
  for (uint32_t code : {101u, 102u, 104u, 105u}) {
    r = ask(kBridgeModDot1qTp, code, 0);
    EXPECT_EQ(r.value, 4u) << code;
    EXPECT_EQ(bytes(r.data, 4), std::vector<uint8_t>(4, 0)) << code;
  }
  // Sets of read-only or fixed objects change nothing and answer.
  for (const Fixed& c : {Fixed{1, 9, 0, 2}, Fixed{2, 12, 1, 5}, Fixed{8, 80, 0, 1}, Fixed{11, 125, 1, 1},
                         Fixed{9, 85, 0, 1}, Fixed{7, 66, 0, 9}}) {
    EXPECT_EQ(set(c.module, c.code, c.index, c.value).status, 0) << c.module << "/" << c.code;
  }
}

TEST_F(BridgeTest, BridgeAddressFromTheInterfacesMac) {
  nvram_unset("et0macaddr");
  nvram_unset("et1macaddr");
  EXPECT_EQ(ask(kBridgeModDot1dBase, 0).status, 1);
  // eth1 is not configured here: the address is eth0's.
  nvram_set("et1macaddr", "00-10-18-00-00-01");
  EXPECT_EQ(ask(kBridgeModDot1dBase, 0).status, 1);
  nvram_set("et0macaddr", "00:10:18:aa:bb:cc");
  SnmpBridgeRequest r = ask(kBridgeModDot1dBase, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(bytes(r.data, 6), (std::vector<uint8_t>{0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc}));
  nvram_set("et0macaddr", "not a mac");
  EXPECT_EQ(ask(kBridgeModDot1dBase, 0).status, 1);
}

// ---- the address table -------------------------------------------------------------

TEST_F(BridgeTest, AddressTableSnapshotAndItsViews) {
  learn(kMacA, 1, 3);
  learn(kMacB, 1, 5);
  l2static_entry s;
  bcmx_l2_addr_init(&s.addr, kMacB, 1);  // replaced below by a static one on port 6
  s.addr.lport = lp(6);
  s.addr.flags = BCM_L2_STATIC;
  ASSERT_EQ(l2static_add(&s), 1);

  EXPECT_TRUE(snmpapp_bridge_l2_changed());
  SnmpBridgeRequest r = ask(kBridgeModDot1dStatic, 25);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(snmpapp_bridge_l2_changed());
  const uint32_t n = ask(kBridgeModDot1dStatic, 30).value;
  EXPECT_EQ(r.value, n);
  const int a = row_of(kMacA);
  const int b = row_of(kMacB);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const auto ia = static_cast<uint32_t>(a);
  const auto ib = static_cast<uint32_t>(b);

  EXPECT_EQ(ask(kBridgeModDot1dStatic, 27, ia).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1dStatic, 29, ia).value, 5u);
  EXPECT_EQ(ask(kBridgeModDot1dStatic, 27, ib).value, 6u);
  EXPECT_EQ(ask(kBridgeModDot1dStatic, 29, ib).value, 3u);
  r = ask(kBridgeModDot1dStatic, 28);
  EXPECT_EQ(r.value, 4u);
  EXPECT_EQ(bytes(r.data, 5), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xc0, 0x00}));
  r = ask(kBridgeModDot1dStatic, 31, ib);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.args.st.port, 6u);
  EXPECT_EQ(bytes(r.args.st.mac, 6), bytes(kMacB, 6));
  EXPECT_EQ(r.args.st.vid, 1);
  EXPECT_EQ(r.args.st.status, 3u);

  // Beyond the snapshot: the status object answers invalid, the rest fail.
  r = ask(kBridgeModDot1dStatic, 29, n);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 2u);
  for (uint32_t code : {26u, 27u, 31u}) EXPECT_EQ(ask(kBridgeModDot1dStatic, code, n).status, 1) << code;
  for (uint32_t code : {69u, 70u}) EXPECT_EQ(ask(kBridgeModDot1dTp, code, n).status, 1) << code;
  for (uint32_t code : {94u, 95u, 96u}) EXPECT_EQ(ask(kBridgeModDot1qTp, code, n).status, 1) << code;
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, n).value, 2u);

  // The transparent-bridging and Q-bridge views of the same rows.
  EXPECT_EQ(ask(kBridgeModDot1dTp, 69, ia).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 70, ia).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 70, ib).value, 5u);
  r = ask(kBridgeModDot1dTp, 68, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(bytes(r.data, 6), bytes(kMacB, 6));
  uint16_t vid = 0;
  std::memcpy(&vid, r.data + 6, 2);
  EXPECT_EQ(vid, 1);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 68, 1).status, 1);
  EXPECT_EQ(ask(kBridgeModDot1qTp, 93).value, static_cast<uint32_t>(l2table_snapshot_count(2)));
  r = ask(kBridgeModDot1qTp, 94, ia);
  EXPECT_EQ(bytes(r.data, 6), bytes(kMacA, 6));
  EXPECT_EQ(ask(kBridgeModDot1qTp, 95, ia).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qTp, 96, ia).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qTp, 96, ib).value, 5u);
  r = ask(kBridgeModDot1qStatic, 81, ia);
  EXPECT_EQ(bytes(r.data, 6), bytes(kMacA, 6));
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 82, ib).value, 6u);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, ia).value, 5u);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, ib).value, 3u);

  // The snapshot is refilled only after the switch reported a change.
  EXPECT_FALSE(snmpapp_bridge_l2_changed());
  constexpr uint8_t kMacC[6] = {0x02, 0, 0, 0, 0, 0x0c};
  learn(kMacC, 1, 9, BCM_L2_STATIC);  // static in the switch only
  EXPECT_TRUE(snmpapp_bridge_l2_changed());
  EXPECT_EQ(ask(kBridgeModDot1dStatic, 30).value, n);
  ask(kBridgeModDot1dStatic, 25);
  EXPECT_EQ(ask(kBridgeModDot1dStatic, 30).value, n + 1);
  const int c = row_of(kMacC);
  ASSERT_GE(c, 0);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(c)).value, 4u);
}

TEST_F(BridgeTest, StaticEntryWritesAndTheirRefusals) {
  auto write = [](const uint8_t* mac, uint16_t vid, uint32_t port, uint32_t status) {
    SnmpBridgeRequest r{};
    r.module = kBridgeModDot1dStatic;
    r.op = SNMP_OP_SET;
    r.code = 32;
    r.args.st.port = port;
    std::memcpy(r.args.st.mac, mac, 6);
    r.args.st.vid = vid;
    r.args.st.status = status;
    r.value = status;
    r.status = 0xee;
    call(r);
    return r.status;
  };
  // permanent: a static-table entry, saved; again on another port moves it.
  EXPECT_EQ(write(kMacA, 1, 4, 3), 0);
  ASSERT_EQ(l2static_count(), 1);
  EXPECT_EQ(write(kMacA, 1, 7, 3), 0);
  ASSERT_EQ(l2static_count(), 1);
  l2static_entry e;
  ASSERT_EQ(l2static_get_by_index(0, &e), 1);
  EXPECT_EQ(e.addr.lport, lp(7));
  EXPECT_EQ(e.addr.flags, static_cast<uint32_t>(BCM_L2_STATIC));
  l2static_init();
  ASSERT_EQ(config_load_item("l2"), 1);
  EXPECT_EQ(l2static_count(), 1);

  // Refused: a group address, no port, a bad VLAN; nothing is added.
  EXPECT_EQ(write(kGroup, 1, 4, 3), 1);
  EXPECT_EQ(write(kMacB, 1, 0, 3), 1);
  EXPECT_EQ(write(kMacB, 1, 27, 5), 1);
  EXPECT_EQ(write(kMacB, 0, 4, 3), 1);
  EXPECT_EQ(write(kMacB, 4095, 4, 3), 1);
  EXPECT_EQ(l2static_count(), 1);

  // deleteOnTimeout: an ordinary switch entry; the static one leaves the table.
  EXPECT_EQ(write(kMacB, 1, 2, 5), 0);
  bcmx_l2_addr_t a;
  ASSERT_EQ(bcmx_l2_addr_get(kMacB, 1, &a), BCM_E_NONE);
  EXPECT_EQ(a.flags & BCM_L2_STATIC, 0u);
  EXPECT_EQ(write(kMacA, 1, 7, 4), 0);
  EXPECT_EQ(l2static_count(), 0);
  ASSERT_EQ(bcmx_l2_addr_get(kMacA, 1, &a), BCM_E_NONE);

  // invalid: deleted from the static table or the switch; a second delete
  // of the same address fails; other (1) changes nothing.
  EXPECT_EQ(write(kMacA, 1, 7, 3), 0);
  EXPECT_EQ(write(kMacA, 1, 0, 2), 0);
  EXPECT_EQ(l2static_count(), 0);
  EXPECT_NE(bcmx_l2_addr_get(kMacA, 1, &a), BCM_E_NONE);
  EXPECT_EQ(write(kMacB, 1, 2, 2), 0);
  EXPECT_EQ(write(kMacB, 1, 2, 2), 1);
  EXPECT_EQ(write(kMacB, 1, 2, 1), 0);
  l2static_init();
  ASSERT_EQ(config_load_item("l2"), 1);
  EXPECT_EQ(l2static_count(), 0);
}

TEST_F(BridgeTest, StaticUnicastStatusWrites) {
  learn(kMacA, 1, 3);
  int row = row_of(kMacA);
  ASSERT_GE(row, 0);
  // learned -> permanent: into the static table, saved.
  EXPECT_EQ(set(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row), 3).status, 0);
  EXPECT_EQ(l2static_count(), 1);
  row = row_of(kMacA);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row)).value, 3u);
  // permanent -> deleteOnReset: out of the table, static in the switch.
  EXPECT_EQ(set(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row), 4).status, 0);
  EXPECT_EQ(l2static_count(), 0);
  row = row_of(kMacA);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row)).value, 4u);
  // other (1) changes nothing; invalid (2) deletes it.
  EXPECT_EQ(set(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row), 1).status, 0);
  EXPECT_EQ(row_of(kMacA), row);
  EXPECT_EQ(set(kBridgeModDot1qStatic, 84, static_cast<uint32_t>(row), 2).status, 0);
  EXPECT_EQ(row_of(kMacA), -1);
  // A row beyond the snapshot fails.
  const uint32_t n = ask(kBridgeModDot1dStatic, 30).value;
  EXPECT_EQ(set(kBridgeModDot1qStatic, 84, n, 3).status, 1);
}

// ---- static multicast -----------------------------------------------------------------

TEST_F(BridgeTest, StaticMulticastEntries) {
  make_vlan(10, {1, 2, 3, 4}, {});
  mcastmgr_addr_entry e;
  std::memcpy(e.name, "grp", 3);
  e.vid = 10;
  std::memcpy(e.mac, kGroup, 6);
  upbmp_alloc(&e.ports, 26);
  upbmp_add(&e.ports, 1);
  upbmp_add(&e.ports, 2);
  ASSERT_EQ(mcastmgr_addr_add(&e), 0);
  upbmp_free(&e.ports);

  EXPECT_EQ(ask(kBridgeModDot1qStatic, 90).value, 1u);
  SnmpBridgeRequest r = ask(kBridgeModDot1qStatic, 91, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.args.mc.vid, 10u);
  EXPECT_EQ(bytes(r.args.mc.mac, 6), bytes(kGroup, 6));
  std::vector<uint8_t> want(16, 0);
  want[0] = 0xc0;
  EXPECT_EQ(bytes(r.args.mc.ports, 16), want);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 91, 1).status, 1);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 89, 0).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 89, 1).value, 2u);

  // New member ports from a port list: 1 and 3; a port outside the VLAN fails.
  r = SnmpBridgeRequest{};
  r.module = kBridgeModDot1qStatic;
  r.op = SNMP_OP_SET;
  r.code = 87;
  r.index = 0;
  r.data[0] = 0xa0;
  call(r);
  EXPECT_EQ(r.status, 0);
  mcastmgr_addr_entry got;
  ASSERT_EQ(mcastmgr_addr_get_by_index(0, &got), 0);
  EXPECT_EQ(upbmp_test(&got.ports, 1), 1);
  EXPECT_EQ(upbmp_test(&got.ports, 2), 0);
  EXPECT_EQ(upbmp_test(&got.ports, 3), 1);
  upbmp_free(&got.ports);
  r.data[0] = 0x00;
  r.data[1] = 0x80;  // port 9
  call(r);
  EXPECT_EQ(r.status, 1);
  r.index = 5;
  r.data[0] = 0x80;
  call(r);
  EXPECT_EQ(r.status, 1);

  // Saved: cleared and loaded again, the entry has ports 1 and 3.
  mcastmgr_addr_clear_all();
  ASSERT_EQ(config_load_item("mcast"), 1);
  ASSERT_EQ(mcastmgr_addr_count(), 1u);
  EXPECT_EQ(ask(kBridgeModDot1qStatic, 91, 0).args.mc.ports[0], 0xa0);

  // Status invalid deletes it and saves; a missing entry fails.
  EXPECT_EQ(set(kBridgeModDot1qStatic, 89, 0, 2).status, 0);
  EXPECT_EQ(mcastmgr_addr_count(), 0u);
  EXPECT_EQ(set(kBridgeModDot1qStatic, 89, 0, 2).status, 1);
  ASSERT_EQ(config_load_item("mcast"), 1);
  EXPECT_EQ(mcastmgr_addr_count(), 0u);
}

// ---- ageing and priorities -------------------------------------------------------------

TEST_F(BridgeTest, AgeingTimeIsSetAndSaved) {
  EXPECT_EQ(ask(kBridgeModDot1dTp, 67).value, static_cast<uint32_t>(BCM_L2_AGE_DEFAULT));
  EXPECT_EQ(set(kBridgeModDot1dTp, 67, 0, 100).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 67).value, 100u);
  EXPECT_EQ(set(kBridgeModDot1dTp, 67, 0, 1000016).status, 1);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 67).value, 100u);
  bcmx_l2_age_timer_set(300);
  ASSERT_EQ(config_load_item("aging"), 1);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 67).value, 100u);
}

TEST_F(BridgeTest, PortPriorityAndTrafficClasses) {
  EXPECT_EQ(set(kBridgeModDot1dPriority, 18, 3, 5).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1dPriority, 18, 3).value, 5u);
  EXPECT_EQ(ask(kBridgeModDot1dPriority, 18, 4).value, 0u);
  EXPECT_EQ(set(kBridgeModDot1dPriority, 18, 3, 8).status, 1);
  EXPECT_EQ(set(kBridgeModDot1dPriority, 18, 0, 1).status, 1);

  EXPECT_EQ(set(kBridgeModDot1dPriority, 19, 1, 3).status, 1);
  EXPECT_EQ(set(kBridgeModDot1dPriority, 19, 1, 2).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1dPriority, 19, 1).value, 2u);
  EXPECT_EQ(set(kBridgeModDot1dPriority, 23, 6, 1).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1dPriority, 23, 6).value, 1u);
  int q = -1;
  bcmx_cosq_mapping_get(6, &q);
  EXPECT_EQ(q, 1);
  EXPECT_EQ(set(kBridgeModDot1dPriority, 23, 6, 2).status, 1);  // only 2 classes
  for (uint32_t code : {20u, 21u, 24u}) EXPECT_EQ(set(kBridgeModDot1dPriority, code, 1, 1).status, 0);
}

// ---- port counters ---------------------------------------------------------------------

TEST_F(BridgeTest, PortCountersAndFrameSize) {
  for (uint32_t code : {6u, 7u}) EXPECT_EQ(ask(kBridgeModDot1dBase, code, 2).status, 0) << code;
  for (uint32_t code : {73u, 74u, 75u}) EXPECT_EQ(ask(kBridgeModDot1dTp, code, 2).status, 0) << code;
  int size = 0;
  ASSERT_EQ(bcmx_port_frame_max_get(lp(2), &size), BCM_E_NONE);
  EXPECT_EQ(ask(kBridgeModDot1dTp, 72, 2).value, static_cast<uint32_t>(size));
}

}  // namespace
