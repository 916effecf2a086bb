// The error flag of the system back end: every set it refuses in the groups
// behind the small MIB modules (EtherLike pause mode, entity serial number,
// probe configuration, link-trap flag) raises it and keeps the stored value;
// a set it takes leaves it clear.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ports/board.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_system.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"

namespace {

SnmpSystemRequest call(uint32_t op, uint32_t group, uint32_t item, uint32_t index, uint32_t value,
                       const std::string& text = "") {
  SnmpSystemRequest req{};
  req.group = group;
  req.op = op;
  req.item = item;
  req.index = index;
  req.value = value;
  std::snprintf(req.text, sizeof req.text, "%s", text.c_str());
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

class RefusedSets : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_chip_and_board();
    ASSERT_EQ(trunkmgr_init(), 0);
    wss_vlanmgr_init();
    config_init();
    snmpcfg_set_defaults();
    ASSERT_EQ(snmpapp_system_init(), 0);
    snmp_bus_reset();
    snmp_bus_reset_caches();
    ASSERT_EQ(snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, snmpapp_system_handler, nullptr), 0);
    snmpapp_system_reboot_hook([] {});
  }
  void TearDown() override {
    snmpapp_system_reboot_hook(nullptr);
    snmp_bus_reset();
    trunkmgr_init();
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }
};

TEST_F(RefusedSets, RaiseTheErrorFlagAndKeepTheValue) {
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
    const SnmpSystemRequest before = call(SNMP_OP_GET, c.group, read_item, c.index, 0);
    const SnmpSystemRequest r = call(SNMP_OP_SET, c.group, c.item, c.index, c.value, c.text);
    EXPECT_EQ(r.error, c.refused ? 1u : 0u) << c.group << "/" << c.item << " " << c.value;
    const SnmpSystemRequest after = call(SNMP_OP_GET, c.group, read_item, c.index, 0);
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

}  // namespace
