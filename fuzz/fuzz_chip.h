// Shared start of the fuzz targets that load stored records: a console that
// swallows output, and a power-on chip on the product board.
#pragma once

#include "core/ports/board.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/printf.h"
#include "platform/sim/sim.h"

inline void fuzz_quiet_chip() {
  static const ConsoleSink sink{[](void*, const void*, size_t n) { return static_cast<int>(n); },
                                [](void*, uint8_t*, int64_t) { return 0; }, nullptr};
  con_sink_set(&sink);
  sim::chip_reset(0);
  bcmx_device_attach(0);
  board_select_port_map(1u << 21);
}
