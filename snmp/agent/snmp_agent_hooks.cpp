#include "snmp/agent/snmp_agent_hooks.h"

#include "managers/snmpcfg/snmpcfg.h"
#include "snmp/agent/snmpcfg_apply.h"
#include "snmp/agent/snmpd.h"
#include "snmp/backend/snmp_trap.h"

void snmp_agent_before_init() {
  snmpcfg_agent_ops_setup();
  snmpcfg_engineid_to_agent_now(false);
}

void snmp_agent_after_init() {
  snmp_trap_agent_started();
  // The library may have set up an engine ID of its own in init_snmp.
  snmpcfg_engineid_to_agent_now(true);
  snmpcfg_agent_mark_running();
  // The library starts empty: everything stored goes in (queued behind this
  // call, in order), then a start trap that came due before the agent ran.
  if (snmpcfg_enabled()) snmpcfg_apply_all();
  snmpd_post([] { snmp_trap_send_due_start(); });
}
