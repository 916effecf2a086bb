#include "snmp/rmon/rmon_init.h"

#include "snmp/rmon/rmon_bus.h"
#include "snmp/rmon/rmon_trap.h"

void rmon_init() {
  rmon_snmp_callbacks_register();
  rmon_trap_install();
}
