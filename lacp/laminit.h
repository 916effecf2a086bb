#pragma once

#include <cstdint>

int FE_LamInit();
void FE_LamRestoreConfig();
// Link aggregation's platform layer; 0.
int FE_PalInit();

struct LamPortInfo;
// 0 when LACP runs on the port (index = user port - 1); 252 for an index
// outside LACP's range; 279 when the port has no LACP record.
int FE_LamGetPortInfo(int32_t port_index, LamPortInfo* out);
