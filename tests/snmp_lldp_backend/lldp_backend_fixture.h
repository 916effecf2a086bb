// The LLDP back end over the request bus with the LLDP engine running on the
// chip model (neighbours on front ports, manual clock), both (1,7) handlers
// registered in start-up order, and the item "LLDP" registered through a
// counter of its saves.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "core/config/serialize.h"
#include "core/net/netif.h"
#include "platform/board/nvram.h"
#include "platform/net/net_if.h"
#include "platform/os/os.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/backend/snmpapp_lldp.h"
#include "tests/lldp/engine_fixture.h"
#include "tests/support/temp_dir.h"

inline int g_lldp_saves = 0;

inline int32_t counting_lldp_item(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_SAVE) ++g_lldp_saves;
  return FE_LLDP_Serializer(op, io);
}

// What was in the data area before a request: a pattern an answer must not
// leave behind.
inline constexpr uint8_t kStale = 0xee;

class LldpBackendTest : public LldpEngineTest {
 protected:
  void SetUp() override {
    LldpEngineTest::SetUp();
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    nvram_init();
    config_registry_reset();
    config_register_binary_item("LLDP", 0x00ff0000, counting_lldp_item, 0);
    g_lldp_saves = 0;
    // The switch's own address, the local management address.
    net_if_reset();
    netif_init();
    ASSERT_EQ(netif_configure("eth1", NETIF_MODE_STATIC, "192.0.2.10", "255.255.255.0", "0.0.0.0"), 1);
    snmp_bus_reset();
    snmpapp_bridge_mib_register();
    snmpapp_lldp_mib_register();
  }
  void TearDown() override {
    snmp_bus_reset();
    config_registry_reset();
    net_if_reset();
    LldpEngineTest::TearDown();
  }

  // A block as a module would send it, with stale answer fields.
  static SnmpLldpRequest block(uint32_t group, uint32_t code, uint32_t port = 0, uint32_t set = 0, uint32_t value = 0) {
    SnmpLldpRequest r{};
    r.group = group;
    r.code = code;
    r.set = set;
    r.port = port;
    r.value = value;
    r.result = 0x5a5a;
    std::memset(r.data, kStale, sizeof r.data);
    return r;
  }
  static SnmpLldpRequest& call(SnmpLldpRequest& r) {
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &r);
    return r;
  }
  static SnmpLldpRequest get(uint32_t group, uint32_t code, uint32_t port = 0, uint32_t sub = 0) {
    SnmpLldpRequest r = block(group, code, port);
    r.sub = sub;
    return call(r);
  }
  static SnmpLldpRequest set(uint32_t group, uint32_t code, uint32_t port, uint32_t value) {
    SnmpLldpRequest r = block(group, code, port, 1, value);
    return call(r);
  }
  // A remote-entry request.
  static SnmpLldpRequest remote(uint32_t group, uint32_t code, uint32_t port, uint32_t sub = 0, uint32_t time_mark = 0,
                                uint32_t index = 0) {
    SnmpLldpRequest r = block(group, code, port);
    r.sub = sub;
    r.time_mark = time_mark;
    r.remote = index;
    return call(r);
  }

  static std::string str(const SnmpLldpRequest& r) { return reinterpret_cast<const char*>(r.data); }
  static Bytes bytes(const SnmpLldpRequest& r) { return Bytes(r.data, r.data + r.value); }
  // The data area past the answer holds nothing of an earlier one.
  static bool clean_after(const SnmpLldpRequest& r, size_t n) {
    for (size_t i = n; i < sizeof r.data; ++i) {
      if (r.data[i] != 0) return false;
    }
    return true;
  }

  TempDir dir_{"switchd-lldp-backend"};
};
