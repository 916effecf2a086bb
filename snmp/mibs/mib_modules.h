// The agent's module list: every MIB module the agent serves, initialised
// once on the "snmpd" thread between init_agent and init_snmp.
#pragma once

namespace swmib {

int init_mib_modules();

}  // namespace swmib
