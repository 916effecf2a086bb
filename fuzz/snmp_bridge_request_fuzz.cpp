// Bridge request blocks of any content on the SNMP request bus: what a MIB
// module passes on from a manager's request (indexes, values, port lists,
// row records with names) reaches the bridge back end and the managers
// behind it on the product board. The bytes are the block, zero-padded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_chip.h"
#include "managers/l2/l2static.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz_quiet_chip();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    trunkmgr_init();
    l2static_init();
    snmp_bus_reset();
    snmpapp_bridge_mib_register();
    return true;
  }();
  (void)ready;
  SnmpBridgeRequest req{};
  std::memcpy(&req, data, size < sizeof req ? size : sizeof req);
  // Mostly modules and operations that do something; the rest as they come.
  if (size > 0 && (data[0] & 0x80) == 0) {
    req.module %= 13;
    req.op &= 1;
    req.code %= 160;
  }
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &req);
  return 0;
}
