// The trap sender: one session per trap station (no library trap sinks),
// the per-station filters of start and link traps, the start trap and the
// link traps from the link scan.
#pragma once

#include <cstdint>

#include "managers/snmpcfg/snmpcfg.h"

// On "snmpd": (re)opens station `slot` from its row; closes every station.
void snmp_trap_station_open(uint32_t slot, const SnmpTrapStationRow& row);
void snmp_trap_stations_close();
// On "snmpd" once the library runs: hooks the sender into the library's
// trap path.
void snmp_trap_agent_started();
// On "snmpd" after the stored stations were applied: the start trap, when
// it came due before the agent ran.
void snmp_trap_send_due_start();

// The RMON alarm traps (specific 1 rising, 2 falling; others send nothing):
// enterprise 1.3.6.1.2.1.16 to every station when community is empty, else
// to the stations whose community is exactly that one. vars is copied; any
// thread.
struct variable_list;
void snmp_trap_send_rmon(int32_t specific, const char* community, const struct variable_list* vars);

// The link-change hook of the link scan and the deferred traps it schedules.
void snmpapp_link_trap(uint32_t uport, uint32_t up);
void snmpapp_start_trap(void* owner, void* p2, void* p3, void* p4);
// The trap number sent for the start of this boot: 1 warmStart after a
// restart of the firmware, 0 coldStart after power-on.
uint32_t snmpapp_start_trap_kind();
