// What the agent's start-up hands to the configuration store and the trap
// sender. Both run on the "snmpd" thread.
#pragma once

// After init_agent and the module list, before init_snmp: the engine ID.
void snmp_agent_before_init();
// After init_snmp and init_master_agent: the stored groups, views, users,
// communities and trap stations go into the library; the trap callbacks are
// registered; the start trap is sent.
void snmp_agent_after_init();
