// LLDP request blocks of any content on the SNMP request bus, behind the
// bridge back end as at start-up: what an LLDP MIB module passes on from a
// manager's request (indexes, time marks, values, port lists) reaches the
// LLDP back end and the running LLDP engine. When the first byte's bit 6 is
// set the bytes are a bridge block instead, of the bridge block's own size:
// the LLDP back end must answer it nothing and write nothing past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/proto/wp_timer.h"
#include "fuzz/fuzz_chip.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/backend/snmpapp_lldp.h"

namespace {

bool start() {
  fuzz_quiet_chip();
  wpTimerInit();
  lldp_debug_level_set(-1);
  if (FE_LLDP_Init() != 1 || FE_LLDP_Start() != 1) std::abort();
  snmp_bus_reset();
  snmpapp_bridge_mib_register();
  snmpapp_lldp_mib_register();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start();
  (void)ready;
  const bool bridge = size > 0 && (data[0] & 0x40) != 0;
  if (bridge) {
    auto req = std::make_unique<SnmpBridgeRequest>();
    std::memcpy(req.get(), data, size < sizeof *req ? size : sizeof *req);
    req->op &= 1;  // a bridge request is a get or a set
    req->module %= 13;
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, req.get());
    return 0;
  }
  auto req = std::make_unique<SnmpLldpRequest>();
  std::memcpy(req.get(), data, size < sizeof *req ? size : sizeof *req);
  // Mostly groups, codes and indexes that reach the engine; the rest as
  // they come.
  if (size > 0 && (data[0] & 0x80) == 0) {
    req->group %= 25;
    req->code %= 170;
    req->port %= 30;
    req->remote %= 2;
    req->sub %= 40;
  }
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, req.get());
  return 0;
}
