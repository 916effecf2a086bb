// The agent's own MIB modules against a fake system back end on the bus:
// the SET phases of the writable objects (checks in RESERVE1, the change in
// ACTION, UNDO per object identifier), the ifTable walk and ifLastChange,
// and the bus helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_interfaces.h"
#include "snmp/mibs/mib_system.h"

namespace {

using swmib::write_ifAdminStatus;
using swmib::write_system;

// A system back end with 26 ports and the group-0 settings.
struct FakeBackend {
  std::array<uint32_t, 27> admin{};    // 1 up, 2 down
  std::array<uint32_t, 27> link{};     // 1 up, 2 down
  std::array<uint64_t, 27> changed{};  // item 20: the clock at the change, 0 none
  uint32_t refuse_port = 0;            // a port whose enable never changes
  std::string texts[6];                // items 0..5
  bool refuse_text = false;
  uint32_t auth = 1, ttl = 64, forwarding = 0;
  int port_count_asks = 0;
  std::vector<uint32_t> sets;          // items set, in order

  static int handler(uint32_t, uint32_t, void* block, void* arg) {
    auto* self = static_cast<FakeBackend*>(arg);
    auto* req = static_cast<SnmpSystemRequest*>(block);
    self->answer(*req);
    return 0;
  }

  void answer(SnmpSystemRequest& req) {
    const bool set = req.op == SNMP_OP_SET;
    if (set) sets.push_back(req.item);
    const uint32_t p = req.index;
    const bool port_ok = p >= 1 && p <= 26;
    switch (req.item) {
      case 3: case 4: case 5:
        if (set) {
          if (!refuse_text) texts[req.item] = req.text;
        } else {
          std::snprintf(req.text, sizeof req.text, "%s", texts[req.item].c_str());
        }
        break;
      case 8:
        if (set) auth = req.value == 1 ? 1 : 2; else req.value = auth;
        break;
      case 9:
        if (set) ttl = req.value; else req.value = ttl;
        break;
      case 10:
        if (set) forwarding = req.value; else req.value = forwarding;
        break;
      case 11:
        ++port_count_asks;
        req.value = 26;
        break;
      case 12:
        req.value = p;
        break;
      case 18:
        if (!port_ok) break;
        if (set) {
          if (p != refuse_port) admin[p] = req.value == 1 ? 1 : 2;
        } else {
          req.value = admin[p];
        }
        break;
      case 19:
        if (port_ok) req.value = link[p];
        break;
      case 20:
        if (port_ok && changed[p] != 0) {
          std::memcpy(req.text, &changed[p], sizeof changed[p]);
          req.value = sizeof changed[p];
        }
        break;
      default:
        break;
    }
  }
};

class MibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    be.admin.fill(1);
    be.link.fill(2);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, FakeBackend::handler, &be);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
  }
  FakeBackend be;
};

std::vector<oid> admin_oid(oid port) { return {1, 3, 6, 1, 2, 1, 2, 2, 1, 7, port}; }
std::vector<oid> sys_oid(oid column) { return {1, 3, 6, 1, 2, 1, 1, column, 0}; }

int admin_phase(int action, std::vector<oid> name, long value, u_char type = ASN_INTEGER,
                size_t len = sizeof(long)) {
  return write_ifAdminStatus(action, reinterpret_cast<u_char*>(&value), type, len, nullptr, name.data(),
                             name.size());
}

int sys_phase(int action, std::vector<oid> name, const std::string& text, u_char type = ASN_OCTET_STR) {
  std::vector<u_char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return write_system(action, bytes.data(), type, text.size(), nullptr, name.data(), name.size());
}

TEST_F(MibTest, AdminStatusReserveChecksEverythingThatCanFail) {
  struct Case {
    std::vector<oid> name;
    long value;
    u_char type;
    size_t len;
    int want;
  };
  const Case cases[] = {
      {admin_oid(3), 2, ASN_INTEGER, sizeof(long), SNMP_ERR_NOERROR},
      {admin_oid(3), 1, ASN_INTEGER, sizeof(long), SNMP_ERR_NOERROR},
      {admin_oid(3), 3, ASN_INTEGER, sizeof(long), SNMP_ERR_WRONGVALUE},  // testing: no test mode
      {admin_oid(3), 2, ASN_OCTET_STR, sizeof(long), SNMP_ERR_WRONGTYPE},
      {admin_oid(3), 2, ASN_UNSIGNED, sizeof(long), SNMP_ERR_WRONGTYPE},
      {admin_oid(3), 2, ASN_INTEGER, sizeof(long) + 1, SNMP_ERR_WRONGLENGTH},
      {admin_oid(3), 2, ASN_INTEGER, 4, SNMP_ERR_WRONGLENGTH},
      {admin_oid(3), 0, ASN_INTEGER, sizeof(long), SNMP_ERR_WRONGVALUE},
      {admin_oid(3), 4, ASN_INTEGER, sizeof(long), SNMP_ERR_WRONGVALUE},
      {admin_oid(3), -1, ASN_INTEGER, sizeof(long), SNMP_ERR_WRONGVALUE},
      {admin_oid(0), 2, ASN_INTEGER, sizeof(long), SNMP_ERR_NOTWRITABLE},
      {admin_oid(27), 2, ASN_INTEGER, sizeof(long), SNMP_ERR_NOTWRITABLE},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 3}, 2, ASN_INTEGER, sizeof(long), SNMP_ERR_NOTWRITABLE},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 3, 0}, 2, ASN_INTEGER, sizeof(long), SNMP_ERR_NOTWRITABLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admin_phase(RESERVE1, c.name, c.value, c.type, c.len), c.want)
        << "port " << c.name.back() << " value " << c.value << " type " << int(c.type) << " len " << c.len;
  }
  EXPECT_TRUE(be.sets.empty()) << "RESERVE1 changed a port";
}

TEST_F(MibTest, AdminStatusSetOfTwoPortsIsUndoneEachToItsOwnValue) {
  be.admin[3] = 1;
  be.admin[5] = 2;
  // One SET: port 3 down, port 5 up. All RESERVE1 first, then ACTION.
  for (int phase : {RESERVE1, RESERVE2}) {
    EXPECT_EQ(admin_phase(phase, admin_oid(3), 2), SNMP_ERR_NOERROR);
    EXPECT_EQ(admin_phase(phase, admin_oid(5), 1), SNMP_ERR_NOERROR);
  }
  EXPECT_EQ(admin_phase(ACTION, admin_oid(3), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(admin_phase(ACTION, admin_oid(5), 1), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.admin[3], 2u);
  EXPECT_EQ(be.admin[5], 1u);
  // A later varbind failed: the agent undoes both.
  EXPECT_EQ(admin_phase(UNDO, admin_oid(5), 1), SNMP_ERR_NOERROR);
  EXPECT_EQ(admin_phase(UNDO, admin_oid(3), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.admin[3], 1u);
  EXPECT_EQ(be.admin[5], 2u);
  EXPECT_EQ(swmib::interfaces_pending_undo(), 0u);
}

TEST_F(MibTest, AdminStatusCommitKeepsTheChangeAndForgetsTheUndo) {
  EXPECT_EQ(admin_phase(RESERVE1, admin_oid(4), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(admin_phase(ACTION, admin_oid(4), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(swmib::interfaces_pending_undo(), 1u);
  EXPECT_EQ(admin_phase(COMMIT, admin_oid(4), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(admin_phase(FREE, admin_oid(4), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(swmib::interfaces_pending_undo(), 0u);
  EXPECT_EQ(be.admin[4], 2u);
}

TEST_F(MibTest, AdminStatusThatThePortRefusesAnswersCommitFailed) {
  be.refuse_port = 7;
  EXPECT_EQ(admin_phase(RESERVE1, admin_oid(7), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(admin_phase(ACTION, admin_oid(7), 2), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(admin_phase(UNDO, admin_oid(7), 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.admin[7], 1u);
}

// A GETNEXT over the table in the library's way: the name grows each step.
std::vector<std::vector<oid>> walk_column(oid column, u_char magic, size_t steps) {
  struct variable vp{};
  const oid base[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, column};
  std::memcpy(vp.name, base, sizeof base);
  vp.namelen = 10;
  vp.magic = magic;
  vp.type = ASN_INTEGER;
  std::vector<std::vector<oid>> seen;
  oid name[MAX_OID_LEN];
  std::memcpy(name, base, sizeof base);
  size_t len = 10;
  for (size_t i = 0; i < steps; ++i) {
    size_t var_len = 0;
    WriteMethod* wm = nullptr;
    if (swmib::var_ifEntry(&vp, name, &len, 0, &var_len, &wm) == nullptr) break;
    seen.emplace_back(name, name + len);
  }
  return seen;
}

TEST_F(MibTest, IfTableWalksEveryPortInOrderAndStopsAfterTheLast) {
  const auto names = walk_column(1, 12, 40);
  ASSERT_EQ(names.size(), 26u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].back(), i + 1);
  EXPECT_EQ(be.port_count_asks, 1) << "the port count is fetched once";

  // Exact lookups: inside and outside the ports.
  struct variable vp{};
  const oid base[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 7};
  std::memcpy(vp.name, base, sizeof base);
  vp.namelen = 10;
  vp.magic = 18;
  for (oid port : {oid{0}, oid{1}, oid{26}, oid{27}}) {
    oid name[11];
    std::memcpy(name, base, sizeof base);
    name[10] = port;
    size_t len = 11, var_len = 0;
    WriteMethod* wm = nullptr;
    u_char* v = swmib::var_ifEntry(&vp, name, &len, 1, &var_len, &wm);
    const bool exists = port >= 1 && port <= 26;
    EXPECT_EQ(v != nullptr, exists) << port;
    EXPECT_EQ(wm != nullptr, exists) << port;
  }
}

// ifLastChange is sysUpTime at the change the back end timed on the
// platform clock: the same at every read, 0 for a state held since before
// the agent started, and wrapped to 32 bits as sysUpTime is.
TEST_F(MibTest, IfLastChangeIsTheUptimeAtTheChange) {
  clk_manual_enable(true);
  clk_set_us(100'000'000);  // 100 s
  netsnmp_set_agent_starttime(nullptr);
  // The agent's uptime runs on the real clock: the start that the module
  // takes lies between the uptimes read around it.
  const long up_before = static_cast<long>(netsnmp_get_agent_uptime());
  swmib::init_interfaces();
  const long up_after = static_cast<long>(netsnmp_get_agent_uptime());
  struct variable vp{};
  const oid base[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 9};
  std::memcpy(vp.name, base, sizeof base);
  vp.namelen = 10;
  vp.magic = 20;
  auto last_change = [&](oid port) {
    oid name[11];
    std::memcpy(name, base, sizeof base);
    name[10] = port;
    size_t len = 11, var_len = 0;
    WriteMethod* wm = nullptr;
    u_char* v = swmib::var_ifEntry(&vp, name, &len, 1, &var_len, &wm);
    long out = -1;
    if (v != nullptr) std::memcpy(&out, v, sizeof out);
    return out;
  };
  EXPECT_EQ(last_change(2), 0) << "no change since the start";
  be.changed[2] = 10000 + 400;  // 4 s after the clock's 100 s
  const long at = last_change(2);
  EXPECT_GE(at, 400 + up_before);
  EXPECT_LE(at, 400 + up_after);
  // The agent's start on the platform clock, as the module took it.
  const uint64_t start = 10000 + 400 - static_cast<uint64_t>(at);
  clk_advance_us(3'000'000);
  EXPECT_EQ(last_change(2), at) << "the same at every read";
  be.changed[2] = start;  // at the agent's start
  EXPECT_EQ(last_change(2), 0);
  be.changed[2] = start - 500;  // before it
  EXPECT_EQ(last_change(2), 0);
  EXPECT_EQ(last_change(3), 0);
  // About 497 days on, TimeTicks start again from 0 rather than stopping.
  be.changed[2] = start + 0xffffffffull;
  EXPECT_EQ(last_change(2), 0xffffffffL);
  be.changed[2] = start + (1ull << 32) + 700;
  EXPECT_EQ(last_change(2), 700);
  clk_manual_enable(false);
}

TEST_F(MibTest, SystemTextReserveChecksTypeLengthAndCharacters) {
  struct Case {
    oid column;
    std::string text;
    u_char type;
    int want;
  };
  const Case cases[] = {
      {5, "switch-1", ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {5, "", ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {6, std::string(255, 'a'), ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {6, std::string(256, 'a'), ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {4, "tab\there", ASN_OCTET_STR, SNMP_ERR_WRONGVALUE},
      {4, "caf\xe9", ASN_OCTET_STR, SNMP_ERR_WRONGVALUE},
      {4, std::string("nul\0x", 5), ASN_OCTET_STR, SNMP_ERR_WRONGVALUE},
      {5, "x", ASN_INTEGER, SNMP_ERR_WRONGTYPE},
      {5, "x", ASN_OBJECT_ID, SNMP_ERR_WRONGTYPE},
      {1, "descr", ASN_OCTET_STR, SNMP_ERR_GENERR},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys_phase(RESERVE1, sys_oid(c.column), c.text, c.type), c.want) << c.column << " " << c.text.size();
  EXPECT_TRUE(be.sets.empty());
}

TEST_F(MibTest, SystemTextsUndoEachToTheTextItHad) {
  be.texts[4] = "old-name";
  be.texts[5] = "old-place";
  EXPECT_EQ(sys_phase(ACTION, sys_oid(6), "new-place"), SNMP_ERR_NOERROR);
  EXPECT_EQ(sys_phase(ACTION, sys_oid(5), "new-name"), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.texts[5], "new-place");
  EXPECT_EQ(be.texts[4], "new-name");
  sys_phase(UNDO, sys_oid(6), "new-place");
  sys_phase(UNDO, sys_oid(5), "new-name");
  EXPECT_EQ(be.texts[5], "old-place");
  EXPECT_EQ(be.texts[4], "old-name");
  EXPECT_EQ(swmib::system_pending_undo(), 0u);

  // A 255-character text is kept whole for UNDO too.
  be.texts[3] = std::string(255, 'c');
  EXPECT_EQ(sys_phase(ACTION, sys_oid(4), "short"), SNMP_ERR_NOERROR);
  sys_phase(UNDO, sys_oid(4), "short");
  EXPECT_EQ(be.texts[3], std::string(255, 'c'));
}

TEST_F(MibTest, SystemTextTheBackEndDidNotTakeAnswersCommitFailed) {
  be.refuse_text = true;
  be.texts[4] = "kept";
  EXPECT_EQ(sys_phase(ACTION, sys_oid(5), "other"), SNMP_ERR_COMMITFAILED);
  sys_phase(UNDO, sys_oid(5), "other");
  EXPECT_EQ(be.texts[4], "kept");
}

int int_phase(WriteMethod* fn, int action, std::vector<oid> name, long value, u_char type = ASN_INTEGER) {
  return fn(action, reinterpret_cast<u_char*>(&value), type, sizeof value, nullptr, name.data(), name.size());
}

TEST_F(MibTest, IntegerScalarsCheckRangesAndUndo) {
  const std::vector<oid> ttl = {1, 3, 6, 1, 2, 1, 4, 2, 0};
  const std::vector<oid> fwd = {1, 3, 6, 1, 2, 1, 4, 1, 0};
  const std::vector<oid> auth = {1, 3, 6, 1, 2, 1, 11, 30, 0};
  struct Case {
    WriteMethod* fn;
    const std::vector<oid>* name;
    long value;
    int want;
  };
  const Case cases[] = {
      {swmib::write_ipDefaultTTL, &ttl, 0, SNMP_ERR_WRONGVALUE},
      {swmib::write_ipDefaultTTL, &ttl, 256, SNMP_ERR_WRONGVALUE},
      {swmib::write_ipDefaultTTL, &ttl, 1, SNMP_ERR_NOERROR},
      {swmib::write_ipDefaultTTL, &ttl, 255, SNMP_ERR_NOERROR},
      {swmib::write_ipForwarding, &fwd, 0, SNMP_ERR_WRONGVALUE},
      {swmib::write_ipForwarding, &fwd, 3, SNMP_ERR_WRONGVALUE},
      {swmib::write_ipForwarding, &fwd, 2, SNMP_ERR_NOERROR},
      {swmib::write_snmpEnableAuthenTraps, &auth, 0, SNMP_ERR_WRONGVALUE},
      {swmib::write_snmpEnableAuthenTraps, &auth, 2, SNMP_ERR_NOERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(int_phase(c.fn, RESERVE1, *c.name, c.value), c.want) << c.value;
  EXPECT_EQ(int_phase(swmib::write_ipDefaultTTL, RESERVE1, ttl, 64, ASN_OCTET_STR), SNMP_ERR_WRONGTYPE);
  EXPECT_TRUE(be.sets.empty());

  EXPECT_EQ(int_phase(swmib::write_ipDefaultTTL, ACTION, ttl, 32), SNMP_ERR_NOERROR);
  EXPECT_EQ(int_phase(swmib::write_ipForwarding, ACTION, fwd, 1), SNMP_ERR_NOERROR);
  EXPECT_EQ(int_phase(swmib::write_snmpEnableAuthenTraps, ACTION, auth, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.ttl, 32u);
  EXPECT_EQ(be.forwarding, 1u);
  EXPECT_EQ(be.auth, 2u);
  int_phase(swmib::write_ipDefaultTTL, UNDO, ttl, 32);
  int_phase(swmib::write_ipForwarding, UNDO, fwd, 1);
  int_phase(swmib::write_snmpEnableAuthenTraps, UNDO, auth, 2);
  EXPECT_EQ(be.ttl, 64u);
  EXPECT_EQ(be.forwarding, 0u);
  EXPECT_EQ(be.auth, 1u);
  EXPECT_EQ(swmib::system_pending_undo(), 0u);
}

TEST_F(MibTest, BusHelpersMapSnmpValuesToTheBackEnd) {
  long v = 0;
  EXPECT_EQ(snmp_bus_authtrap_get(&v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(snmp_bus_authtrap_set(2), 0);
  EXPECT_EQ(be.auth, 2u);
  EXPECT_EQ(snmp_bus_authtrap_set(1), 0);
  EXPECT_EQ(be.auth, 1u);
  EXPECT_EQ(snmp_bus_ipforwarding_set(1), 1);
  EXPECT_EQ(be.forwarding, 1u);
  EXPECT_EQ(snmp_bus_ipforwarding_set(2), 1);
  EXPECT_EQ(be.forwarding, 0u);
  EXPECT_EQ(snmp_bus_ipdefaultttl_set(200), 1);
  EXPECT_EQ(be.ttl, 200u);

  EXPECT_EQ(snmp_bus_port_count(), 26u);
  EXPECT_EQ(snmp_bus_port_count(), 26u);
  EXPECT_EQ(be.port_count_asks, 1);
  EXPECT_EQ(snmp_bus_call(2, 0, &v), -1);
  EXPECT_EQ(snmp_bus_call(1, 8, &v), -1);
  EXPECT_EQ(snmp_bus_call(1, 6, nullptr), 0);
}

TEST(SnmpPortList, NextBitScansMostSignificantFirst) {
  const uint8_t bits[4] = {0x40, 0x00, 0x01, 0x80};
  EXPECT_EQ(snmp_portlist_next_bit(bits, 0, 32), 1);
  EXPECT_EQ(snmp_portlist_next_bit(bits, 2, 32), 23);
  EXPECT_EQ(snmp_portlist_next_bit(bits, 24, 32), 24);
  EXPECT_EQ(snmp_portlist_next_bit(bits, 25, 32), -1);
  EXPECT_EQ(snmp_portlist_next_bit(bits, 2, 23), -1);
  EXPECT_EQ(snmp_portlist_next_bit(bits, 5, 5), -1);
  EXPECT_EQ(snmp_portlist_next_bit(nullptr, 0, 8), -1);
}

}  // namespace
