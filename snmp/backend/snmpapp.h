#pragma once
#include <cstdint>

int snmpapp_system_init();
void snmpapp_bridge_mib_register();
void snmpapp_lldp_mib_register();
// Subscribes the trap sender to the system events that become traps (link
// down and up, refused authentications); again is harmless.
void snmpapp_start();
// Sends a trap of that generic type to the trap stations (none until the
// agent exists).
void snmpapp_trap_send(uint32_t generic_trap, uint32_t if_index, uint32_t quiet);
