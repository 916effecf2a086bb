#include "snmp/rmon/rmon_init.h"

#include "managers/rmon/rmon_probe.h"
#include "managers/rmon/rmon_record.h"
#include "snmp/rmon/rmon_bus.h"
#include "snmp/rmon/rmon_trap.h"

void rmon_init() {
  // The probe's tables and threads; the agent side follows.
  rmon_probe_init();
  rmon_record_nvram_ensure();
  rmon_snmp_callbacks_register();
  rmon_trap_install();
}
