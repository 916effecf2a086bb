#pragma once
#include <cstdint>

int snmpapp_system_init();
void snmpapp_bridge_mib_register();
void snmpapp_lldp_mib_register();
// The trap sender's start (snmp_trap.cpp): the store's defaults, every
// port's link traps on, refused authentications and link changes hooked.
// Called once.
void snmpapp_start();
// Sends generic trap 0..4 to the trap stations: 0, 1 and 4 only when quiet is
// 0; 2 and 3 (linkDown, linkUp) carry ifIndex.<if_index>. Any thread; dropped
// while the agent does not run.
void snmpapp_trap_send(uint32_t generic_trap, uint32_t if_index, uint32_t quiet);
