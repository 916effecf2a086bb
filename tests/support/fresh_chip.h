// A freshly powered switch for one test: no wires, links back to their
// wires, no chip fault pending, the chip at its power-on settings and the
// product board probed.
#pragma once

#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_unit.h"
#include "platform/sim/sim.h"
#include "platform/wire/pair.h"

inline void fresh_chip_and_board() {
  for (int p = 0; p < sim::kPorts; ++p) {
    if (sim::is_front_port(p)) {
      wire::none_attach(0, p);
      sim::port_force_link(0, p, sim::LinkForce{});
    }
  }
  sim::chip_reset(0);
  bcm_trunk_fail_next_create(0);
  ASSERT_EQ(bcmx_device_attach(0), BCM_E_NONE);
  ASSERT_EQ(board_select_port_map(1u << 21), 0);
}
