// The system back end driven through the request bus, as the MIB modules
// drive it: answers per group and item against the simulated chip and the
// running managers, the writes each group accepts or refuses, and the
// failure answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_radclient.h"
#include "core/config/serialize.h"
#include "core/net/ip_settings.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/system/system_name.h"
#include "managers/port/port_settings.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_internal.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_system.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"

namespace {

constexpr const char* kBoard = "Quelvarin KT4780VX";

int g_reboots = 0;

SnmpSystemRequest ask(uint32_t group, uint32_t item, uint32_t index = 0, uint32_t value = 0) {
  SnmpSystemRequest req{};
  req.group = group;
  req.item = item;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

SnmpSystemRequest set(uint32_t group, uint32_t item, uint32_t index, uint32_t value, const char* text = nullptr) {
  SnmpSystemRequest req{};
  req.group = group;
  req.op = SNMP_OP_SET;
  req.item = item;
  req.index = index;
  req.value = value;
  if (text != nullptr) std::snprintf(req.text, sizeof req.text, "%s", text);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

std::string text(const SnmpSystemRequest& r) { return std::string(r.text, strnlen(r.text, sizeof r.text)); }
std::vector<uint8_t> octets(const SnmpSystemRequest& r) {
  return std::vector<uint8_t>(r.text, r.text + (r.value <= sizeof r.text ? r.value : 0));
}
std::vector<uint32_t> oid(const SnmpSystemRequest& r) { return std::vector<uint32_t>(r.oid, r.oid + r.value / 4); }

int lport(int uport) {
  int l = 0;
  uport_lport(uport, &l);
  return l;
}

void link(int uport, int up, int speed = 100, int duplex = BCM_PORT_DUPLEX_FULL) {
  int unit = 0;
  bcm_port_t port = 0;
  ASSERT_EQ(bcmx_lport_to_unit_port(lport(uport), &unit, &port), BCM_E_NONE);
  ASSERT_EQ(sim::port_force_link(unit, port, up ? sim::LinkForce{1, speed, duplex} : sim::LinkForce{0, 0, -1}),
            BCM_E_NONE);
}

class SystemBackend : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_chip_and_board();
    ASSERT_EQ(trunkmgr_init(), 0);
    wss_vlanmgr_init();
    config_init();
    // The agent's trap settings and the ports' flags as at power-on too.
    snmpcfg_reset_for_test();
    snmpcfg_set_defaults();
    nvram_unset("et1macaddr");
    nvram_unset("et0macaddr");
    ASSERT_EQ(snmpapp_system_init(), 0);
    // Exactly one system handler on (1,6), whatever ran before.
    snmp_bus_reset();
    snmp_bus_reset_caches();
    ASSERT_EQ(snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, snmpapp_system_handler, nullptr), 0);
    g_reboots = 0;
    snmpapp_system_reboot_hook([] { ++g_reboots; });
  }
  void TearDown() override {
    snmpapp_system_reboot_hook(nullptr);
    trunkmgr_init();
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }
};

// ---- the bus ---------------------------------------------------------------------------

struct Counted {
  int calls = 0;
  uint32_t answer = 0;
};
int counting(uint32_t, uint32_t, void* block, void* arg) {
  auto* c = static_cast<Counted*>(arg);
  ++c->calls;
  static_cast<SnmpSystemRequest*>(block)->value = c->answer;
  return 0;
}

TEST(SnmpBus, ChannelsOrderAndLimits) {
  snmp_bus_reset();
  std::vector<int> order;
  auto first = [](uint32_t, uint32_t, void* b, void*) { static_cast<std::vector<int>*>(b)->push_back(1); return 0; };
  auto second = [](uint32_t, uint32_t, void* b, void*) { static_cast<std::vector<int>*>(b)->push_back(2); return 0; };
  ASSERT_EQ(snmp_bus_register(1, 7, first, nullptr), 0);
  ASSERT_EQ(snmp_bus_register(1, 7, second, nullptr), 0);
  EXPECT_EQ(snmp_bus_call(1, 7, &order), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(snmp_bus_call(1, 7, nullptr), 0);  // a null block runs nothing
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(snmp_bus_call(2, 0, &order), -1);
  EXPECT_EQ(snmp_bus_call(0, 8, &order), -1);
  EXPECT_EQ(snmp_bus_register(2, 0, first, nullptr), -1);
  EXPECT_EQ(snmp_bus_register(1, 8, first, nullptr), -1);
  EXPECT_EQ(snmp_bus_register(1, 5, nullptr, nullptr), -1);
  int accepted = 0;
  for (int i = 0; i < 20; ++i) accepted += snmp_bus_register(0, 3, first, nullptr) == 0;
  EXPECT_EQ(accepted, 8);  // a full channel refuses more
  snmp_bus_reset();
}

TEST(SnmpBus, FetchOnceCachesAskOnlyWhileZero) {
  snmp_bus_reset();
  snmp_bus_reset_caches();
  Counted c;
  ASSERT_EQ(snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, counting, &c), 0);
  for (auto fetch : {snmp_bus_port_count, snmp_bus_aggregator_count, snmp_bus_radius_auth_count,
                     snmp_bus_radius_acct_count}) {
    c.calls = 0;
    c.answer = 0;
    EXPECT_EQ(fetch(), 0u);
    EXPECT_EQ(fetch(), 0u);
    EXPECT_EQ(c.calls, 2);  // a zero answer is asked again
    c.answer = 26;
    EXPECT_EQ(fetch(), 26u);
    c.answer = 99;
    EXPECT_EQ(fetch(), 26u);  // kept until restart
    EXPECT_EQ(c.calls, 3);
  }
  snmp_bus_reset();
  snmp_bus_reset_caches();
}

TEST(SnmpBus, RequestHelpersSendTheDescribedBlocks) {
  snmp_bus_reset();
  static std::vector<SnmpSystemRequest> seen;
  seen.clear();
  auto record = [](uint32_t, uint32_t, void* b, void*) {
    seen.push_back(*static_cast<SnmpSystemRequest*>(b));
    static_cast<SnmpSystemRequest*>(b)->value = 2;
    return 0;
  };
  ASSERT_EQ(snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, record, nullptr), 0);
  EXPECT_EQ(snmp_bus_vlan_mode(), 2u);
  long v = 0;
  EXPECT_EQ(snmp_bus_authtrap_get(&v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(snmp_bus_authtrap_set(1), 0);
  EXPECT_EQ(snmp_bus_authtrap_set(2), 0);
  EXPECT_EQ(snmp_bus_ipforwarding_set(1), 1);
  EXPECT_EQ(snmp_bus_ipforwarding_set(2), 1);
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(64), 1);
  // Out of range: nothing reaches the back end (a plain cast of 257 or
  // 2^32 + 1 would be a TTL of 1).
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(0), 1);
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(257), 1);
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(0x100000001L), 1);
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(-1), 1);
  struct Want {
    uint32_t op, item, value;
  };
  const Want want[] = {{0, 7, 0}, {0, 8, 0}, {1, 8, 1}, {1, 8, 0}, {1, 10, 1}, {1, 10, 0}, {1, 9, 64}};
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].group, 0u) << i;
    EXPECT_EQ(seen[i].op, want[i].op) << i;
    EXPECT_EQ(seen[i].item, want[i].item) << i;
    if (want[i].op == 1) {
      EXPECT_EQ(seen[i].value, want[i].value) << i;
    }
  }
  snmp_bus_reset();
}

TEST(SnmpBus, PortListBitScan) {
  const uint8_t bits[4] = {0x41, 0x00, 0x80, 0x01};  // bits 1, 7, 16, 31
  struct Case {
    int first, limit, want;
  };
  const Case cases[] = {
      {0, 32, 1}, {2, 32, 7}, {8, 32, 16}, {17, 32, 31}, {-5, 32, 1}, {0, 1, -1},
      {8, 16, -1}, {31, 32, 31}, {31, 31, -1}, {5, 3, -1}, {0, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(snmp_portlist_next_bit(bits, c.first, c.limit), c.want) << c.first << "," << c.limit;
  EXPECT_EQ(snmp_portlist_next_bit(nullptr, 0, 8), -1);
}

// ---- groups ----------------------------------------------------------------------------

TEST_F(SystemBackend, UnknownGroupsAndItemsChangeNothing) {
  struct Case {
    uint32_t group, item;
  };
  const Case cases[] = {{12, 0}, {13, 11}, {0xffffffffu, 4}, {0, 11}, {1, 10}, {1, 34}, {2, 62}, {3, 62},
                        {5, 96}, {6, 95}, {7, 107}, {8, 119}, {9, 121}, {10, 129}, {11, 128}};
  for (const Case& c : cases) {
    for (uint32_t op : {0u, 1u}) {
      SnmpSystemRequest req{};
      std::memset(&req, 0x5a, sizeof req);
      req.group = c.group;
      req.op = op;
      req.item = c.item;
      req.index = 3;
      const SnmpSystemRequest before = req;
      EXPECT_EQ(snmpapp_system_handler(1, 6, &req, nullptr), 1) << c.group << "/" << c.item;
      EXPECT_EQ(std::memcmp(&req, &before, sizeof req), 0) << c.group << "/" << c.item;
    }
  }
  EXPECT_EQ(snmpapp_system_handler(1, 6, nullptr, nullptr), 1);
}

TEST_F(SystemBackend, ConstantAndSettingAnswers) {
  struct Case {
    uint32_t group, item, index, value;
  };
  const Case cases[] = {
      {0, 6, 0, 7},   {0, 7, 0, 2},    {0, 8, 0, 2},  {0, 9, 0, 64}, {0, 10, 0, 0}, {1, 11, 0, 26},
      {1, 12, 5, 5},  {1, 14, 5, 6},   {1, 18, 5, 1}, {1, 33, 5, 0}, {1, 21, 5, 0}, {2, 34, 7, 7},
      {2, 52, 7, 7},  {2, 53, 7, 1},   {2, 56, 7, 0}, {2, 59, 7, 1}, {2, 51, 7, 1}, {3, 65, 0, 10},
      {4, 66, 0, 1},  {4, 85, 0, 1},   {5, 87, 3, 4}, {5, 88, 3, 101376}, {5, 93, 3, 101376},
      {5, 90, 3, 1},  {5, 92, 3, 1},   {6, 99, 0, 3}, {7, 101, 0, 0}, {7, 102, 0, 1}, {7, 103, 0, 0xffffffffu},
      {8, 108, 0, 1}, {8, 111, 0, 1},  {8, 112, 0, 2}, {9, 120, 4, 1}, {10, 123, 0, 2}, {10, 127, 0, 0},
      {11, 130, 4, 6},
  };
  ipconf_set_value(64);
  ipconf_set_flag(0);
  for (const Case& c : cases) {
    const SnmpSystemRequest r = ask(c.group, c.item, c.index);
    EXPECT_EQ(r.value, c.value) << c.group << "/" << c.item;
  }
  // Item 72 of EGP writes nothing.
  EXPECT_EQ(ask(4, 72, 0, 1234).value, 1234u);
  wss_vlanmgr_mode_set(1, 0);
  EXPECT_EQ(ask(0, 7).value, 1u);
}

TEST_F(SystemBackend, TextOctetAndOidAnswers) {
  EXPECT_EQ(text(ask(0, 0)), kBoard);
  EXPECT_EQ(ask(0, 0).value, std::strlen(kBoard));
  EXPECT_EQ(oid(ask(0, 1)), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 2021, 10, 5}));
  EXPECT_EQ(oid(ask(2, 48, 1)), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 4413, 0}));
  EXPECT_EQ(octets(ask(3, 63)), std::vector<uint8_t>(6, 0xff));
  EXPECT_EQ(octets(ask(3, 64)), std::vector<uint8_t>(4, 0xff));
  EXPECT_EQ(oid(ask(5, 89, 2)), (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 26, 4, 16}));
  // Types 10, 11, 15, 16, 21, 22 as BITS.
  EXPECT_EQ(octets(ask(5, 91, 2)), (std::vector<uint8_t>{0x00, 0x31, 0x86, 0x00, 0, 0}));
  EXPECT_EQ(octets(ask(5, 94, 2)), (std::vector<uint8_t>{0x6c, 0x01}));
  const std::pair<uint32_t, const char*> entity[] = {
      {100, ""}, {104, "Hardware rev."}, {105, "1.0.3"}, {106, "Serial num."}};
  for (const auto& [item, want] : entity) EXPECT_EQ(text(ask(7, item)), want) << item;
  EXPECT_EQ(text(ask(8, 107)), "1.0.3");
  EXPECT_EQ(text(ask(8, 109)), "");
  EXPECT_EQ(text(ask(8, 110)), "0.0.0.0");
  EXPECT_EQ(text(ask(11, 129, 4)), "");
}

TEST_F(SystemBackend, InterfaceDescriptionsAndAddresses) {
  EXPECT_EQ(text(ask(1, 13, 3)), std::string(kBoard) + ", Port #3");
  EXPECT_EQ(text(ask(1, 13, 24)), std::string(kBoard) + ", Port #24");
  EXPECT_EQ(text(ask(1, 13, 25)), std::string(kBoard) + ", Port #G1");
  EXPECT_EQ(text(ask(1, 13, 26)), std::string(kBoard) + ", Port #G2");
  // A replaced description is the prefix too, and a long one is cut.
  ASSERT_EQ(set(0, 0, 0, 0, "Core switch").value, 11u);
  EXPECT_EQ(text(ask(1, 13, 25)), "Core switch, Port #G1");
  const std::string long_desc(250, 'd');
  set(0, 0, 0, 0, long_desc.c_str());
  EXPECT_EQ(ask(1, 13, 25).value, 255u);

  EXPECT_EQ(octets(ask(1, 17, 2)), (std::vector<uint8_t>{0, 0, 0, 0, 0, 2}));  // no address parsed yet
  nvram_set("et0macaddr", "00:10:18:58:36:fe");
  EXPECT_EQ(octets(ask(1, 17, 2)), (std::vector<uint8_t>{0x00, 0x10, 0x18, 0x58, 0x37, 0x00}));
  nvram_set("et1macaddr", "02:ff:ff:ff:ff:ff");  // et1 first; the carry stops at byte 1
  EXPECT_EQ(octets(ask(1, 17, 1)), (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0}));
  nvram_set("et1macaddr", "not a mac");  // the last good address stays
  EXPECT_EQ(octets(ask(1, 17, 3)), (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 2}));
}

// The link scan's news of a change, as it comes at the change.
void link_news(int uport, int up) {
  link(uport, up);
  snmpapp_link_changed(static_cast<uint32_t>(uport), up != 0);
}

constexpr uint64_t kNoChange = UINT64_MAX;

// Item 20: the clock in hundredths at the port's last change, kNoChange
// when it has not changed.
uint64_t changed_at(uint32_t port) {
  const SnmpSystemRequest r = ask(1, 20, port);
  if (r.value == 0) return kNoChange;
  EXPECT_EQ(r.value, sizeof(SnmpIfChanged));
  SnmpIfChanged at = 0;
  std::memcpy(&at, r.text, sizeof at);
  return at;
}

// Hundredths of a second since the port's operational state changed.
uint64_t age(uint32_t port) {
  const uint64_t at = changed_at(port);
  return at == kNoChange ? at : clk_now_us() / 10000 - at;
}

struct ManualClock {
  ManualClock() { clk_manual_enable(true); }
  ~ManualClock() { clk_manual_enable(false); }
};

TEST_F(SystemBackend, LinkSpeedAndDuplex) {
  EXPECT_EQ(ask(1, 16, 5).value, 0u);  // no link: no speed
  link(5, 1, 100, BCM_PORT_DUPLEX_FULL);
  EXPECT_EQ(ask(1, 16, 5).value, 100000000u);
  EXPECT_EQ(ask(2, 49, 5).value, 3u);
  EXPECT_EQ(ask(2, 50, 5).value, 2u);
  link(5, 1, 10, BCM_PORT_DUPLEX_HALF);
  EXPECT_EQ(ask(2, 49, 5).value, 2u);
  EXPECT_EQ(ask(5, 86, 5).value, 36u);
  EXPECT_EQ(ask(5, 86, 5).oid[8], 10u);  // 10BASE-T half duplex
  link(25, 1, 1000, BCM_PORT_DUPLEX_FULL);
  EXPECT_EQ(ask(1, 16, 25).value, 1000000000u);
  EXPECT_EQ(ask(2, 50, 25).value, 1u);
}

// ifOperStatus is up only for a linked, enabled port; ifLastChange (item
// 20: the clock at the change) keeps the time the state changed, however
// often or late it is read.
TEST_F(SystemBackend, OperationalStateAndTheTimeItChanged) {
  ManualClock manual;
  EXPECT_EQ(ask(1, 19, 5).value, 2u);
  EXPECT_EQ(age(5), kNoChange);

  link_news(5, 1);
  clk_advance_us(4'000'000);
  EXPECT_EQ(ask(1, 19, 5).value, 1u);
  EXPECT_EQ(age(5), 400u) << "the time of the link change, not of the read";
  clk_advance_us(1'000'000);
  EXPECT_EQ(age(5), 500u);
  EXPECT_EQ(age(6), kNoChange) << "other ports untouched";

  // Administratively down is operationally down, from the moment it is set.
  set(1, 18, 5, 2);
  clk_advance_us(2'000'000);
  EXPECT_EQ(ask(1, 19, 5).value, 2u);
  EXPECT_EQ(age(5), 200u);
  link_news(5, 0);  // the link going too changes nothing more
  link_news(5, 1);
  EXPECT_EQ(ask(1, 19, 5).value, 2u);
  EXPECT_EQ(age(5), 200u);
  set(1, 18, 5, 1);
  EXPECT_EQ(ask(1, 19, 5).value, 1u);
  EXPECT_EQ(age(5), 0u);

  // An enable changed elsewhere (the command line, the web) is timed when
  // it is made, however late it is first read; a link the scan has not
  // reported yet is taken when it is first seen.
  clk_advance_us(3'000'000);
  ASSERT_EQ(port_settings_admin_set(5, 0, false), 0);
  clk_advance_us(3'000'000);
  EXPECT_EQ(age(5), 300u);
  EXPECT_EQ(ask(1, 19, 5).value, 2u);
  ASSERT_EQ(port_settings_admin_set(5, 0, false), 0);  // no change: no new time
  clk_advance_us(1'000'000);
  EXPECT_EQ(age(5), 400u);
  ASSERT_EQ(port_settings_admin_set(5, 1, false), 0);
  clk_advance_us(2'000'000);
  EXPECT_EQ(age(5), 200u);
  link(7, 1);
  clk_advance_us(1'000'000);
  EXPECT_EQ(age(7), 0u);
  EXPECT_EQ(ask(1, 19, 7).value, 1u);
  clk_advance_us(1'000'000);
  link_news(7, 1);  // late news of the same state keeps the first time
  EXPECT_EQ(age(7), 100u);
}

TEST_F(SystemBackend, FailuresZeroTheAnswer) {
  struct Case {
    uint32_t group, item, index;
    bool oid_item;
  };
  const Case cases[] = {
      {0, 2, 0, false},   {1, 13, 0, false},  {1, 17, 27, false}, {1, 21, 0, false}, {2, 35, 27, false},
      {2, 48, 0, true},   {2, 55, 3, false},  {5, 86, 0, true},   {5, 89, 27, true}, {9, 119, 0, false},
      {9, 120, 27, false},
  };
  for (const Case& c : cases) {
    SnmpSystemRequest req{};
    req.group = c.group;
    req.item = c.item;
    req.index = c.index;
    req.value = 77;
    std::memset(req.text, 'x', sizeof req.text);
    std::fill(std::begin(req.oid), std::end(req.oid), 9u);
    EXPECT_EQ(snmpapp_system_handler(1, 6, &req, nullptr), 1) << c.group << "/" << c.item;
    EXPECT_EQ(req.value, 0u) << c.group << "/" << c.item;
    EXPECT_EQ(req.text[0], '\0') << c.group << "/" << c.item;
    if (c.oid_item) {
      EXPECT_EQ(req.oid[0] | req.oid[8] | req.oid[19], 0u) << c.group << "/" << c.item;
    }
    EXPECT_EQ(req.error, 0u) << "only the dot3ad group sets the error flag";
  }
}

TEST_F(SystemBackend, SystemWritesCheckAndPersist) {
  ASSERT_EQ(set(0, 4, 0, 0, "core-sw").value, 7u);
  char name[kSysTextSize];
  sysname_get_name(name);
  EXPECT_STREQ(name, "core-sw");
  EXPECT_EQ(text(ask(0, 4)), "core-sw");
  set(0, 3, 0, 0, "noc@example.org");
  set(0, 5, 0, 0, "rack 4");
  EXPECT_EQ(text(ask(0, 3)), "noc@example.org");
  EXPECT_EQ(text(ask(0, 5)), "rack 4");
  EXPECT_NE(nv("sysname"), "<unset>");
  // A text without its terminator inside the field is refused.
  SnmpSystemRequest bad{};
  bad.group = 0;
  bad.op = SNMP_OP_SET;
  bad.item = 4;
  std::memset(bad.text, 'A', sizeof bad.text);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &bad);
  EXPECT_EQ(bad.value, 0u);
  EXPECT_EQ(text(ask(0, 4)), "core-sw");

  struct Case {
    uint32_t item, value;
    bool accepted;
  };
  const Case cases[] = {{9, 0, false},  {9, 256, false}, {9, 0xffffffffu, false}, {9, 128, true}, {9, 1, true},
                        {9, 255, true}, {10, 2, false},  {10, 1, true},           {10, 0, true}, {10, 1, true}};
  for (const Case& c : cases) {
    uint32_t before = ask(0, c.item).value;
    set(0, c.item, 0, c.value);
    EXPECT_EQ(ask(0, c.item).value, c.accepted ? c.value : before) << c.item << "=" << c.value;
  }
  EXPECT_NE(nv("ipconf"), "<unset>");

  // Authentication traps: value 1 enables (get 1), 0 disables (get 2).
  set(0, 8, 0, 1);
  EXPECT_EQ(ask(0, 8).value, 1u);
  EXPECT_EQ(snmpcfg_auth_traps_enabled(), 1u);
  set(0, 8, 0, 0);
  EXPECT_EQ(ask(0, 8).value, 2u);
  EXPECT_EQ(snmpcfg_auth_traps_enabled(), 0u);
  set(0, 8, 0, 7);
  EXPECT_EQ(ask(0, 8).value, 2u);
}

TEST_F(SystemBackend, PortWrites) {
  set(1, 18, 6, 2);
  EXPECT_EQ(ask(1, 18, 6).value, 2u);
  int enable = 1;
  bcmx_port_enable_get(lport(6), &enable);
  EXPECT_EQ(enable, 0);
  set(1, 18, 6, 1);
  EXPECT_EQ(ask(1, 18, 6).value, 1u);

  // Pause admin mode: the stored flow-control choice and the port's pause.
  struct Pause {
    uint32_t value;
    uint32_t oper;
    uint8_t flow;
  };
  const Pause pauses[] = {{4, 4, 1}, {2, 2, 1}, {3, 3, 1}, {1, 1, 0}, {0, 1, 0}, {5, 1, 0}};
  for (const Pause& p : pauses) {
    set(2, 58, 7, p.value);
    EXPECT_EQ(ask(2, 59, 7).value, p.oper) << p.value;
    EXPECT_EQ(ask(2, 58, 7).value, p.oper) << p.value;
    EXPECT_EQ(port_flowctrl_get(6), p.flow) << p.value;
  }

  // Link traps of the interfaces extension: bit 0 of the port's flag byte.
  snmpcfg_port_linktrap_set(4, 0x80);
  set(9, 120, 4, 1);
  uint8_t flags = 0;
  snmpcfg_port_linktrap_get(4, &flags);
  EXPECT_EQ(flags, 0x81);
  EXPECT_EQ(ask(9, 120, 4).value, 1u);
  set(9, 120, 4, 3);  // out of range: unchanged
  EXPECT_EQ(ask(9, 120, 4).value, 1u);
  set(9, 120, 4, 2);
  snmpcfg_port_linktrap_get(4, &flags);
  EXPECT_EQ(flags, 0x80);
}

TEST_F(SystemBackend, MauWrites) {
  const int lp = lport(3);
  // Default type with auto-negotiation off follows onto the port.
  ASSERT_EQ(bcmx_port_autoneg_set(lp, 0), BCM_E_NONE);
  SnmpSystemRequest req{};
  req.group = 5;
  req.op = SNMP_OP_SET;
  req.item = 89;
  req.index = 3;
  const uint32_t ten[] = {1, 3, 6, 1, 2, 1, 26, 4, 10};
  std::copy(std::begin(ten), std::end(ten), req.oid);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  EXPECT_EQ(req.error, 0u);
  EXPECT_EQ(ask(5, 89, 3).oid[8], 10u);
  EXPECT_EQ(ask(5, 86, 3).oid[8], 10u);
  int speed = 0, duplex = -1;
  bcmx_port_speed_get(lp, &speed);
  bcmx_port_duplex_get(lp, &duplex);
  EXPECT_EQ(speed, 10);
  EXPECT_EQ(duplex, BCM_PORT_DUPLEX_HALF);
  // A foreign prefix or an unsupported type is refused with the error flag.
  for (uint32_t bad_at : {6u, 8u}) {
    SnmpSystemRequest r = req;
    r.error = 0;
    r.oid[bad_at] = bad_at == 8 ? 29 : 27;
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &r);
    EXPECT_EQ(r.error, 1u) << bad_at;
    EXPECT_EQ(ask(5, 89, 3).oid[8], 10u) << bad_at;
  }

  // Auto-negotiation admin status.
  set(5, 92, 3, 1);
  int an = 0;
  bcmx_port_autoneg_get(lp, &an);
  EXPECT_EQ(an, 1);
  EXPECT_EQ(ask(5, 92, 3).value, 1u);
  EXPECT_EQ(set(5, 92, 3, 3).error, 1u);  // neither enabled(1) nor disabled(2)
  EXPECT_EQ(ask(5, 92, 3).value, 1u);
  set(5, 92, 3, 2);
  EXPECT_EQ(ask(5, 92, 3).value, 2u);
  bcmx_port_speed_get(lp, &speed);
  EXPECT_EQ(speed, 10);  // the default type went onto the port

  // Advertised capabilities round trip through the two-octet bit string.
  SnmpSystemRequest adv{};
  adv.group = 5;
  adv.op = SNMP_OP_SET;
  adv.item = 95;
  adv.index = 3;
  adv.text[0] = 0x24;  // 10BASE-T full, 100BASE-TX full
  adv.text[1] = 0x00;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &adv);
  EXPECT_EQ(adv.error, 0u);
  uint32_t ability = 0;
  bcmx_port_advert_get(lp, &ability);
  EXPECT_EQ(ability & BCM_PORT_ABIL_SPEED_MASK, BCM_PORT_ABIL_10MB_FD | BCM_PORT_ABIL_100MB_FD);
  EXPECT_EQ(octets(ask(5, 95, 3)), (std::vector<uint8_t>{0x24, 0x00}));
  ASSERT_EQ(bcmx_port_advert_set(lport(25), BCM_PORT_ABIL_1000MB_FD | BCM_PORT_ABIL_PAUSE), BCM_E_NONE);
  EXPECT_EQ(octets(ask(5, 95, 25)), (std::vector<uint8_t>{0x00, 0x01}));  // pause bits are not capabilities
}

TEST_F(SystemBackend, AggregationGroup) {
  SnmpSystemRequest r = ask(6, 96, 0, 1);  // aggregator 1, no trunk
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(octets(r), std::vector<uint8_t>(4, 0));
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, 26), 0);
  for (int p : {1, 9, 26}) upbmp_add(&m, p);
  ASSERT_EQ(trunkmgr_set(2, &m), 0);
  upbmp_free(&m);
  SnmpSystemRequest full{};
  full.group = 6;
  full.item = 96;
  full.value = 3;
  std::memset(full.text, 0xee, sizeof full.text);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &full);
  EXPECT_EQ(full.error, 0u);
  EXPECT_EQ(full.value, 4u);
  EXPECT_EQ(octets(full), (std::vector<uint8_t>{0x80, 0x80, 0x00, 0x40}));
  EXPECT_EQ(static_cast<uint8_t>(full.text[4]), 0u);  // the whole field cleared
  const SnmpSystemRequest id = ask(6, 98);
  EXPECT_EQ(id.error, 0u);
  EXPECT_EQ(id.value, 6u);
  // Aggregator 0 and the port items without LACP running fail with the flag.
  for (const SnmpSystemRequest& f : {ask(6, 96, 0, 0), ask(6, 96, 0, 9), ask(6, 97, 3), ask(6, 97, 0), set(6, 97, 3, 2)}) {
    EXPECT_EQ(f.error, 1u) << f.item << "/" << f.index;
    EXPECT_EQ(f.value, 0u);
  }
}

TEST_F(SystemBackend, EntityAndProbeConfiguration) {
  ASSERT_EQ(set(7, 106, 0, 0, "SN-0042").value, 0u);
  EXPECT_EQ(text(ask(7, 106)), "SN-0042");
  set(7, 106, 0, 0, std::string(33, 'x').c_str());  // longer than the column holds
  EXPECT_EQ(text(ask(7, 106)), "SN-0042");
  EXPECT_EQ(text(set(7, 104, 0, 0, "other")), "Hardware rev.");  // other columns answer a get

  set(8, 109, 0, 0, "image.bin");
  set(8, 110, 0, 0, "192.0.2.9");
  EXPECT_EQ(text(ask(8, 109)), "image.bin");
  EXPECT_EQ(text(ask(8, 110)), "192.0.2.9");
  set(8, 109, 0, 0, std::string(200, 'f').c_str());
  EXPECT_EQ(text(ask(8, 109)), "image.bin");
  set(8, 111, 0, 2);
  EXPECT_EQ(ask(8, 111).value, 2u);
  EXPECT_EQ(ask(8, 112).value, 2u);  // nothing started

  set(8, 108, 0, 1);
  EXPECT_EQ(g_reboots, 0);
  for (uint32_t v : {0u, 4u, 255u}) set(8, 108, 0, v);
  EXPECT_EQ(g_reboots, 0);
  EXPECT_EQ(ask(8, 108).value, 1u);
  set(8, 108, 0, 2);
  EXPECT_EQ(g_reboots, 1);
  EXPECT_EQ(ask(8, 108).value, 2u);
}

TEST_F(SystemBackend, ProbeColdBootRestoresFactoryDefaultsSavesAndReboots) {
  set(0, 4, 0, 0, "changed-name");
  set(0, 9, 0, 128);
  set(8, 108, 0, 3);
  EXPECT_EQ(g_reboots, 1);
  EXPECT_EQ(ask(0, 9).value, 64u);
  EXPECT_NE(text(ask(0, 4)), "changed-name");
  // What was saved is the factory state too.
  ipconf_set_value(200);
  ASSERT_EQ(config_load_item("ipconf"), 1);
  EXPECT_EQ(ask(0, 9).value, 64u);
}

TEST_F(SystemBackend, StartSeedsLinkStateFromThePorts) {
  link(8, 1);
  link(9, 1);
  link(11, 1);
  ASSERT_EQ(port_settings_admin_set(11, 0, false), 0);
  ASSERT_EQ(snmpapp_system_init(), 0);
  link(9, 0);
  EXPECT_EQ(age(8), kNoChange);  // up at start, still up
  EXPECT_LT(age(9), 100u);
  EXPECT_EQ(age(10), kNoChange);  // down at start, still down
  EXPECT_EQ(ask(1, 19, 11).value, 2u);  // linked but disabled at start
  EXPECT_EQ(age(11), kNoChange);
  ASSERT_EQ(port_settings_admin_set(11, 1, false), 0);
  // Start-up registered the handler once: one probe answers per call.
  snmp_bus_reset();
  ASSERT_EQ(snmpapp_system_init(), 0);
  ASSERT_EQ(snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, snmpapp_system_handler, nullptr), 0);
  EXPECT_EQ(snmp_bus_port_count(), 26u);
  EXPECT_EQ(snmp_bus_aggregator_count(), 3u);
  EXPECT_EQ(snmp_bus_radius_auth_count(), 2u);
  EXPECT_EQ(snmp_bus_radius_acct_count(), 0u);
}

TEST_F(SystemBackend, RadiusAndDot1x) {
  EXPECT_EQ(octets(ask(10, 122, 0, 1)), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(ask(10, 124, 0, 1).value, 1812u);
  static const bool started = dot1X_radclient_init(nullptr, nullptr) == 1;
  ASSERT_TRUE(started);
  ASSERT_EQ(dot1X_AddRadiusServer(0xc0000209, 1645, "s3cret", 3, 3), 1);
  EXPECT_EQ(octets(ask(10, 122, 0, 1)), (std::vector<uint8_t>{192, 0, 2, 9}));
  EXPECT_EQ(ask(10, 124, 0, 0x101).value, 1645u);  // the low byte is the server
  EXPECT_EQ(ask(10, 124, 0, 2).value, 1812u);
  EXPECT_EQ(ask(10, 124, 0, 0).value, 1812u);
  dot1X_DeleteRadiusServer(0xc0000209);
  EXPECT_EQ(ask(11, 130, 0).value, 6u);
  EXPECT_EQ(ask(11, 130, 300).value, 6u);
}

// Every set the back end refuses in the groups behind the small MIB modules
// (EtherLike pause mode, entity serial number, probe configuration,
// link-trap flag) raises the error flag and keeps the stored value; a set it
// takes leaves the flag clear.
TEST_F(SystemBackend, RefusedSetsRaiseTheErrorFlagAndKeepTheValue) {
  struct Case {
    uint32_t group, item, index, value;
    std::string text;
    bool refused;
  };
  const std::string long_serial(40, 'S');
  const std::string long_file(200, 'f');
  const Case cases[] = {
      {2, 58, 3, 5, "", true},     {2, 58, 3, 4, "", false},    {7, 106, 0, 0, long_serial, true},
      {7, 106, 0, 0, "SN-1", false}, {8, 108, 0, 7, "", true},   {8, 108, 0, 1, "", false},
      {8, 109, 0, 0, long_file, true}, {8, 109, 0, 0, "a.bin", false}, {8, 111, 0, 0, "", true},
      {8, 111, 0, 2, "", false},   {9, 120, 5, 3, "", true},    {9, 120, 5, 2, "", false},
  };
  for (const Case& c : cases) {
    const uint32_t read_item = c.item == 58 ? 59 : c.item;
    const SnmpSystemRequest before = ask(c.group, read_item, c.index);
    const SnmpSystemRequest r = set(c.group, c.item, c.index, c.value, c.text.c_str());
    EXPECT_EQ(r.error, c.refused ? 1u : 0u) << c.group << "/" << c.item << " " << c.value;
    const SnmpSystemRequest after = ask(c.group, read_item, c.index);
    if (c.refused) {
      EXPECT_EQ(after.value, before.value) << c.item;
      EXPECT_STREQ(after.text, before.text) << c.item;
    } else if (c.text.empty()) {
      EXPECT_EQ(after.value, c.value) << c.item;
    } else {
      EXPECT_EQ(std::string(after.text), c.text) << c.item;
    }
  }
}

// The change's time is the whole clock: nothing stops at 2^32 hundredths
// (about 497 days), the agent wraps its TimeTicks itself.
// Last in the file: the manual clock never goes back.
TEST_F(SystemBackend, TheTimeOfAChangeKeepsCountingPast32Bits) {
  ManualClock manual;
  const uint64_t later = (1ull << 32) * 10000 + 1'234'560'000;
  clk_set_us(std::max(clk_now_us(), later));
  link_news(6, 1);
  EXPECT_EQ(changed_at(6), clk_now_us() / 10000);
  EXPECT_GT(changed_at(6), 0xffffffffull);
  clk_advance_us(5'000'000);
  EXPECT_EQ(age(6), 500u);
}

}  // namespace
