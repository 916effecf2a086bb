// The port counters the operator's displays show (the statistics pages, the
// shell's port statistics, "show rmon statistics"): the chip's counters
// since the operator last cleared them. A clear keeps a baseline per port
// and never touches the chip, whose counters SNMP and RMON read: none of
// their counters goes back, and no alarm sees a drop.
//
// Results are 0 or the kit's negative code; a port that is no user port
// gives the code of its mapping.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_stat.h"

// The counter of a user port since its last clear.
int port_counters_get(int32_t uport, bcm_stat_val_t type, uint64_t* value);
// Its low 32 bits.
int port_counters_get32(int32_t uport, bcm_stat_val_t type, uint32_t* value);
// Restarts what the displays show of the port from 0. Nothing changes when
// a counter cannot be read.
int port_counters_clear(int32_t uport);
// Restarts what the displays show of every user port from 0 (the factory
// defaults' restore).
void port_counters_clear_all();
// Test support: forgets every clear.
void port_counters_forget();
