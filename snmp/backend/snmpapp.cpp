#include "snmp/backend/snmpapp.h"

#include "core/proto/sys_events.h"

namespace {

// The events that become traps: link down and up of a port (generic traps 2
// and 3 with its ifIndex), and refused authentications (4).
void trap_of_event(const SysEvent& event, void*) {
  switch (event.kind) {
    case SYS_EVENT_LINK_DOWN:
      snmpapp_trap_send(2, event.port, 0);
      break;
    case SYS_EVENT_LINK_UP:
      snmpapp_trap_send(3, event.port, 0);
      break;
    case SYS_EVENT_AUTH_FAILURE:
      snmpapp_trap_send(4, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

void snmpapp_bridge_mib_register() {}
void snmpapp_lldp_mib_register() {}
void snmpapp_start() {
  sys_event_subscribe(
      sys_event_bit(SYS_EVENT_LINK_DOWN) | sys_event_bit(SYS_EVENT_LINK_UP) | sys_event_bit(SYS_EVENT_AUTH_FAILURE),
      trap_of_event, nullptr);
}
void snmpapp_trap_send(uint32_t, uint32_t, uint32_t) {}
