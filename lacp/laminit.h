#pragma once

#include <cstdint>

// Brings link aggregation up at start-up: locks, port records, one
// aggregator per port, the system identity, idle ports bound individually.
// 0, or 705 / 707 / the failing step's code.
int FE_LamInit();
// Empties the LACP object store (the enabled-port map and the port to
// aggregator map).
void FE_LamRestoreConfig();
// Takes the module down again (a failed start; tests).
void FL_LamUnInit();
// Link aggregation's platform layer; 0.
int FE_PalInit();

struct LamPortInfo;
// 0 when LACP runs on the port (index = user port - 1); 252 for an index
// outside LACP's range; 279 when the port has no LACP record. A null out
// only asks the question.
int FE_LamGetPortInfo(int32_t port_index, LamPortInfo* out);
