// The library side of the SNMP configuration store: what the store's
// operations become inside the agent. Everything here runs on, or is queued
// for, the "snmpd" thread.
#pragma once

// Installs the store's operation table (at service start, before the agent
// runs). Until the agent has started the store only keeps its tables.
void snmpcfg_agent_ops_setup();
// The agent has started (on "snmpd", after init_snmp): from now on the
// store's operations reach the library.
void snmpcfg_agent_mark_running();
bool snmpcfg_agent_running();
// On "snmpd": the stored engine ID becomes the agent's (before init_snmp
// without, after it with the refresh of the security module).
void snmpcfg_engineid_to_agent_now(bool refresh);
