// The configuration, statistics and local-data groups of the LLDP back end,
// the dispatch rules of channel (1,7) and the BITS conversion.
#include <array>
#include <vector>

#include "core/proto/pdep_platform.h"
#include "core/system/system_name.h"
#include "tests/snmp_lldp_backend/lldp_backend_fixture.h"

namespace {

using LldpBackend = LldpBackendTest;

TEST(LldpBits, EngineBitIIsMibBitI) {
  EXPECT_EQ(snmpapp_lldp_bits_to_mib(0x05), 0xa0);  // portDesc, sysDesc
  EXPECT_EQ(snmpapp_lldp_bits_to_mib(0x01), 0x80);
  EXPECT_EQ(snmpapp_lldp_bits_to_mib(0x04), 0x20);  // bridge capability
  EXPECT_EQ(snmpapp_lldp_bits_to_mib(0x0f), 0xf0);
  for (uint32_t v = 0; v < 256; ++v) {
    EXPECT_EQ(snmpapp_lldp_bits_from_mib(snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(v))), v);
  }
}

// What a freshly started engine answers.
TEST_F(LldpBackend, AnswersTheDefaults) {
  struct Case {
    uint32_t group, code, port, value;
  };
  const std::vector<Case> cases = {
      {1, 0, 4, 3},                                                      // txAndRx
      {2, 1, 0, 5},     {2, 2, 0, 2},                                    // notifications
      {3, 3, 0, 30},    {3, 4, 0, 4},     {3, 5, 0, 2},  {3, 6, 0, 2},   // timers
      {3, 7, 0, 0},                                                      // no basic TLV
      {4, 9, 0, 0},     {4, 10, 0, 0},    {4, 16, 3, 0}, {5, 20, 3, 0},  // statistics
      {6, 21, 0, 4},    {6, 23, 0, 3},                                   // MAC-address ids
      {6, 28, 0, 0x20}, {6, 29, 0, 0x20},                                // bridge(2)
      {6, 30, 0, 1},    {6, 32, 0, 1},    {6, 33, 0, 5}, {6, 34, 0, 2}, {6, 35, 6, 7},   {9, 58, 0, 0xe4},
      {9, 59, 0, 4},    {9, 60, 0, 0},    {9, 61, 0, 2}, {9, 62, 0, 3}, {18, 142, 0, 2}, {21, 115, 0, 0},
  };
  for (const Case& c : cases) {
    const SnmpLldpRequest r = get(c.group, c.code, c.port);
    EXPECT_EQ(r.result, 0) << c.group << "/" << c.code;
    EXPECT_EQ(r.value, c.value) << c.group << "/" << c.code;
  }
  EXPECT_EQ(g_lldp_saves, 0);
}

TEST_F(LldpBackend, LocalSystemData) {
  uint8_t mac[6];
  FE_PdepGetSwitchMac(0, mac);
  SnmpLldpRequest r = get(6, 22);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(bytes(r), Bytes(mac, mac + 6));
  EXPECT_TRUE(clean_after(r, 6));

  FE_PdepGetPortMac(0, 5, mac);
  r = get(6, 24, 4);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(bytes(r), Bytes(mac, mac + 6));
  r = get(6, 25, 4);
  EXPECT_EQ(str(r), "Quelvarin KT4780VX, Port #5");
  EXPECT_EQ(r.value, str(r).size());
  EXPECT_TRUE(clean_after(r, r.value));

  // 26 is the description, 27 the name.
  ASSERT_EQ(sysname_set_name("core-sw"), 1);
  EXPECT_EQ(str(get(6, 26)), "Quelvarin KT4780VX");
  r = get(6, 27);
  EXPECT_EQ(str(r), "core-sw");
  EXPECT_EQ(r.value, 7u);

  // The management address and its object identifier (dotted text).
  r = get(6, 31, 0, 0);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(bytes(r), (Bytes{192, 0, 2, 10}));
  EXPECT_TRUE(clean_after(r, 4));
  r = get(6, 36, 0, 0);
  EXPECT_EQ(str(r), "1.3.6.1.4.1.2021.10.5");
  EXPECT_EQ(r.value, str(r).size());
}

TEST_F(LldpBackend, StatisticsCountWhatArrives) {
  sim::Endpoint& ep = plug(3);
  send(ep, lldpdu({tlv(50, {1})}, 1));
  EXPECT_EQ(get(4, 10).value, 1u);     // inserts
  EXPECT_EQ(get(4, 16, 2).value, 1u);  // frames in
  EXPECT_EQ(get(4, 18, 2).value, 1u);  // unrecognised TLVs
  EXPECT_EQ(get(4, 16, 3).value, 0u);  // another port
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(2, 1), 0);
  advance_ms(31000);
  EXPECT_GE(get(5, 20, 2).value, 1u);
}

// Every write that the engine takes saves "LLDP" and reads back; a refused
// one keeps the old setting and saves nothing.
TEST_F(LldpBackend, WritesSaveTheItem) {
  struct Case {
    uint32_t group, code, port, value, read_back;
  };
  const std::vector<Case> ok = {
      {1, 0, 2, 4, 4},       {2, 1, 0, 60, 60},      {2, 2, 5, 1, 1},    {2, 2, 5, 2, 2},
      {3, 3, 0, 40, 40},     {3, 4, 0, 3, 3},        {3, 5, 0, 7, 7},    {3, 6, 0, 9, 9},
      {3, 7, 1, 0xf0, 0xf0},  // what a read answered is written back as it is
      {3, 7, 1, 0xa0, 0xa0}, {9, 60, 1, 0xf8, 0xf8}, {9, 61, 1, 1, 1},   {9, 62, 0, 10, 10},
      {18, 143, 3, 1, 1},    {18, 145, 3, 1, 1},     {18, 143, 3, 2, 2}, {21, 115, 7, 0xf0, 0xf0},
  };
  int saves = 0;
  for (const Case& c : ok) {
    const SnmpLldpRequest w = set(c.group, c.code, c.port, c.value);
    EXPECT_EQ(w.result, 0) << c.group << "/" << c.code << " = " << c.value;
    EXPECT_EQ(g_lldp_saves, ++saves) << c.group << "/" << c.code;
    settle();  // the admin status goes through the engine's event thread
    EXPECT_EQ(get(c.group, c.code, c.port).value, c.read_back) << c.group << "/" << c.code;
  }
  uint8_t mask = 0;
  ASSERT_EQ(FE_LLDP_GetPortEnableTxTLVs(1, &mask), 0);
  EXPECT_EQ(mask, 0x05);
  ASSERT_EQ(FE_LLDP_GetPortEnable8021TxTLVs(3, &mask), 0);
  EXPECT_EQ(mask, 0x08);  // 143 cleared again, 145 kept

  // Out of range for the engine, or for the width it takes (no truncation).
  const std::vector<Case> refused = {
      {1, 0, 2, 5, 4},       {1, 0, 2, 0, 4},           {2, 1, 0, 4, 60},          {2, 1, 0, 65536 + 60, 60},
      {3, 3, 0, 4, 40},      {3, 3, 0, 65536 + 40, 40}, {3, 3, 0, 30000, 40},  // 30000 x 3 >= 65536
      {3, 4, 0, 256 + 3, 3}, {3, 5, 0, 11, 7},          {3, 5, 0, 256 + 7, 7},     {3, 6, 0, 11, 9},
      {9, 62, 0, 0, 10},     {9, 62, 0, 256 + 5, 10},   {1, 0, 0x10000 + 2, 3, 4},
  };
  for (const Case& c : refused) {
    const SnmpLldpRequest w = set(c.group, c.code, c.port, c.value);
    EXPECT_LT(w.result, 0) << c.group << "/" << c.code << " = " << c.value;
    settle();
    EXPECT_EQ(get(c.group, c.code, c.port & 0xffff).value, c.read_back) << c.group << "/" << c.code;
  }
  EXPECT_EQ(g_lldp_saves, saves);

  // A read-only object written behaves as a get.
  const SnmpLldpRequest ro = set(6, 21, 0, 9);
  EXPECT_EQ(ro.result, 0);
  EXPECT_EQ(ro.value, 4u);
  EXPECT_EQ(g_lldp_saves, saves);
}

TEST_F(LldpBackend, ManagementAddressPortList) {
  // 26 ports: 4 octets, port 1 the most significant bit of the first.
  SnmpLldpRequest w = block(3, 8, 0, 1);
  std::memset(w.data, 0, sizeof w.data);
  w.data[0] = 0x80;  // port 1
  w.data[1] = 0x80;  // port 9
  w.data[3] = 0x40;  // port 26
  w.data[4] = 0xff;  // past the list: not read
  call(w);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(g_lldp_saves, 1);
  for (uint16_t p = 0; p < 26; ++p) {
    uint32_t on = 0;
    ASSERT_EQ(FE_LLDP_GetPortEnableTxManAddr(p, &on), 0);
    EXPECT_EQ(on, (p == 0 || p == 8 || p == 25) ? 1u : 0u) << p;
  }
  const SnmpLldpRequest r = get(3, 8);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(bytes(r), (Bytes{0x80, 0x80, 0x00, 0x40}));
  EXPECT_TRUE(clean_after(r, 4));

  // The engine refuses port index 10 on: the ports before it take the new
  // setting, nothing is saved and the result is the engine's.
  const uint32_t ports = g_lldp.port_count;
  g_lldp.port_count = 10;
  SnmpLldpRequest all = block(3, 8, 0, 1);
  std::memset(all.data, 0xff, 4);
  call(all);
  g_lldp.port_count = ports;
  EXPECT_EQ(all.result, -4);
  EXPECT_EQ(g_lldp_saves, 1);
  uint32_t on = 0;
  ASSERT_EQ(FE_LLDP_GetPortEnableTxManAddr(9, &on), 0);
  EXPECT_EQ(on, 1u);
  ASSERT_EQ(FE_LLDP_GetPortEnableTxManAddr(10, &on), 0);
  EXPECT_EQ(on, 0u);
  // A failed read leaves value and data as they were.
  g_lldp.port_count = 10;
  const SnmpLldpRequest failed = get(3, 8);
  g_lldp.port_count = ports;
  EXPECT_EQ(failed.result, -4);
  EXPECT_EQ(failed.value, 0u);
  EXPECT_EQ(failed.data[0], kStale);
}

TEST_F(LldpBackend, EngineStoppedAnswersItsCode) {
  FE_LLDP_Stop();
  for (const auto& [group, code] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {3, 3}, {6, 22}, {7, 37}}) {
    const SnmpLldpRequest r = get(group, code);
    EXPECT_EQ(r.result, -17) << group << "/" << code;
    EXPECT_EQ(r.data[0], kStale);
  }
  EXPECT_EQ(set(3, 3, 0, 40).result, -17);
  EXPECT_EQ(g_lldp_saves, 0);
  ASSERT_EQ(FE_LLDP_Start(), 1);
}

// Blocks that are not the LLDP back end's, or that it ignores, come back
// exactly as they went.
TEST_F(LldpBackend, IgnoredBlocksStayUnchanged) {
  struct Case {
    uint32_t group, code, set;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},  {12, 79, 0}, {17, 100, 0}, {24, 0, 0}, {0xffffffff, 3, 0},
      {8, 57, 0}, {8, 57, 1},  {8, 58, 0},                           // group 8 takes only 57, which does nothing
      {3, 20, 0}, {7, 9, 0},   {22, 129, 0}, {1, 1, 0},  {2, 0, 1},  // codes of other groups
  };
  for (const Case& c : cases) {
    SnmpLldpRequest r = block(c.group, c.code, 0, c.set, 77);
    const SnmpLldpRequest before = r;
    const int rc = snmpapp_lldp_mib_handler(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &r, nullptr);
    EXPECT_EQ(rc, c.group == 8 && c.code == 57 ? 0 : 1) << c.group << "/" << c.code;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.group << "/" << c.code;
  }
  EXPECT_EQ(snmpapp_lldp_mib_handler(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, nullptr, nullptr), 1);
  EXPECT_EQ(g_lldp_saves, 0);
}

// The bridge back end's blocks on the same channel: the answer with the LLDP
// handler behind the bridge one is byte for byte the answer without it.
TEST_F(LldpBackend, BridgeBlocksPassUnchanged) {
  struct Case {
    uint32_t module, op, code, index;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, 0},  {0, 0, 2, 3},  {1, 0, 8, 0},  {1, 0, 9, 0},  {1, 0, 10, 0}, {1, 0, 11, 0},
      {1, 1, 10, 0}, {2, 0, 12, 0}, {2, 1, 12, 2}, {2, 1, 13, 3}, {2, 0, 14, 1}, {3, 0, 15, 0},
      {4, 0, 18, 1}, {6, 0, 33, 0}, {6, 0, 50, 2}, {7, 0, 66, 0}, {8, 0, 76, 0}, {11, 0, 106, 1},
  };
  for (const Case& c : cases) {
    auto ask = [&c] {
      SnmpBridgeRequest r{};
      r.module = c.module;
      r.op = c.op;
      r.code = c.code;
      r.index = c.index;
      r.args.u32 = c.index;
      r.value = 1;
      snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &r);
      return r;
    };
    snmp_bus_reset();
    snmpapp_bridge_mib_register();
    const SnmpBridgeRequest alone = ask();
    snmpapp_lldp_mib_register();
    const SnmpBridgeRequest both = ask();
    EXPECT_EQ(std::memcmp(&alone, &both, sizeof alone), 0) << c.module << "/" << c.code;
  }
  EXPECT_EQ(g_lldp_saves, 0);
}

}  // namespace

namespace {

// The switch's own 802.1, 802.3 and LLDP-MED data.
TEST_F(LldpBackendTest, LocalExtensionData) {
  struct Case {
    uint32_t group, code, port, value;
  };
  const std::vector<Case> cases = {
      {10, 65, 0, 0},  {13, 79, 0, 2},  {14, 81, 0, 1},   {14, 82, 3, 0},   {14, 83, 3, 1},
      {14, 84, 0, 1},  {15, 85, 0, 0},  {15, 86, 0, 1},   {15, 87, 0, 1},   {19, 147, 0, 0},
      {19, 154, 0, 0}, {22, 116, 0, 1}, {22, 126, 0, 0x80},  // aggregation capable, not aggregated
      {22, 127, 0, 0}, {22, 120, 0, 2},
  };
  for (const Case& c : cases) {
    const SnmpLldpRequest r = get(c.group, c.code, c.port);
    EXPECT_EQ(r.result, 0) << c.group << "/" << c.code;
    EXPECT_EQ(r.value, c.value) << c.group << "/" << c.code;
  }
  SnmpLldpRequest r = get(11, 72);
  EXPECT_EQ(str(r), "HW Rev");
  EXPECT_EQ(r.value, 6u);
  EXPECT_TRUE(clean_after(r, 6));
  EXPECT_EQ(str(get(11, 76)), "Broadcom");
  // The civic address that the switch sends: its LCI length and 5 octets.
  r = get(13, 80, 0);
  EXPECT_EQ(bytes(r), (Bytes{5, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(clean_after(r, 6));
  EXPECT_EQ(bytes(get(19, 155, 0, 0)), text("RSTP"));
  EXPECT_EQ(get(22, 118, 0).value, 2u);
  EXPECT_GT(get(22, 128, 0).value, 1500u);
}

}  // namespace
