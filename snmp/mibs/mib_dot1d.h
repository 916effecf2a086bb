// The dot1d bridge MIB modules (BRIDGE-MIB, its RSTP additions and the
// P-BRIDGE-MIB groups), answered by the bridge back end over the request
// bus (1,7). Each module keeps one request block of its own.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

// Registration, in the order of the agent's module list.
void init_dot1dBase();
void init_dot1dExtBase();
void init_dot1dGarp();
void init_dot1dGmrp();
void init_dot1dPriority();
void init_dot1dStatic();
void init_dot1dStp();
void init_dot1dTp();

// The static-address row being written by a SET, if any (tests).
bool dot1d_static_row_pending();

}  // namespace swmib
