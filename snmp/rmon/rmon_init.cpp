#include "snmp/rmon/rmon_init.h"

#include "snmp/rmon/rmon_trap.h"

void rmon_init() {
  rmon_trap_install();
}
