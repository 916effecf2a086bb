// The bridge back end over the request bus, on the simulated chip with the
// VLAN, address and multicast managers running and the stored items of the
// switch registered. Tests send SnmpBridgeRequest blocks on (1,7).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/config/serialize.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"

class BridgeTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_vlans_8021q();
    trunkmgr_init();
    l2static_init();
    config_init();
    for (const char* item : {"vlan", "portconf", "l2", "aging", "mcast"}) {
      ASSERT_EQ(config_restore_factory_item(item), 1) << item;
    }
    snmp_bus_reset();
    snmpapp_bridge_mib_register();
  }
  void TearDown() override {
    snmp_bus_reset();
    mcastmgr_addr_clear_all();
    l2static_init();
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }

  // One request through the bus; the block as the back end left it.
  static SnmpBridgeRequest ask(uint32_t module, uint32_t code, uint32_t index = 0, uint32_t op = SNMP_OP_GET,
                               uint32_t value = 0) {
    SnmpBridgeRequest r{};
    r.module = module;
    r.op = op;
    r.code = code;
    r.index = index;
    r.value = value;
    r.status = 0xee;  // a stale status must not survive
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &r);
    return r;
  }
  static SnmpBridgeRequest set(uint32_t module, uint32_t code, uint32_t index, uint32_t value) {
    return ask(module, code, index, SNMP_OP_SET, value);
  }
  static void call(SnmpBridgeRequest& r) { snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &r); }

  static std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

  static int32_t lp(int uport) {
    int l = 0;
    uport_lport(uport, &l);
    return l;
  }
  // A learned address on a port (flags 0), as the chip learns it.
  static void learn(const uint8_t* mac, uint16_t vid, int uport, uint32_t flags = 0) {
    bcmx_l2_addr_t a;
    bcmx_l2_addr_init(&a, mac, vid);
    a.lport = lp(uport);
    a.flags = flags;
    ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  }
  // The snapshot row of an address after object 25 refreshed it; -1 absent.
  static int row_of(const uint8_t* mac) {
    ask(kBridgeModDot1dStatic, 25);
    const uint32_t n = ask(kBridgeModDot1dStatic, 30).value;
    for (uint32_t i = 0; i < n; ++i) {
      const SnmpBridgeRequest r = ask(kBridgeModDot1dStatic, 26, i);
      if (r.status == 0 && std::memcmp(r.data, mac, 6) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  // A static VLAN made as management makes one, with members and untagged ports.
  static void make_vlan(uint32_t vid, std::initializer_list<int> members, std::initializer_list<int> untagged) {
    ASSERT_EQ(wss_vlanmgr_create(vid), 0);
    wss_vlanmgr_static_set(vid, 1);
    Bmp m(members);
    Bmp u(untagged);
    ASSERT_EQ(wss_vlanmgr_members_replace(vid, &m.b, &u.b, nullptr), 0);
  }
};
