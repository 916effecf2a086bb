// Pieces of the chip model shared between its own source files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sim/sim_io.h"

namespace sim {

void output_set(int unit, int port, SimPortOutputFn fn, void* ctx);
void cpu_output_set(SimCpuOutputFn fn, void* ctx);
void carrier_set(int unit, int port, bool up);

}  // namespace sim
