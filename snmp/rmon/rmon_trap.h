// The agent side of the probe's alarm traps.
#pragma once

// Installs the sender that turns the probe's trap requests into net-snmp
// variables for the trap stations (called once by rmon_init).
void rmon_trap_install();
