// The probe's entries on the agent's request bus: reads on (0,5) and writes
// on (0,6), both with the RmonSnmpRequest blocks of snmp/backend/snmp_bus.h.
#pragma once

#include <cstdint>

// (0,5): answers one column of the row named by the request's instance
// (exact) or of the next row (get-next). 0 when a value was delivered, 1
// otherwise; everything else travels in the block.
int rmonprobe_snmpop_get_callback(uint32_t major, uint32_t minor, void* block, void* arg);
// (0,6): action 0 checks a column write, 3 checks it again and stores it,
// 6 changes the row's EntryStatus. 0, or 1 when the block or its value is
// missing.
int rmonprobe_snmpop_set_callback(uint32_t major, uint32_t minor, void* block, void* arg);
// Registers both entries. 0, or -1 when the bus refused one.
int rmon_snmp_callbacks_register();
