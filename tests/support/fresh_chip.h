// A freshly powered switch for one test: no wires, links back to their
// wires, no chip fault pending, the chip at its power-on settings and the
// product board probed.
#pragma once

#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "managers/portauth/port_auth.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx_lport.h"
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
  // No feature asks anything of the fresh chip's ports yet.
  port_auth_reset();
  bcm_trunk_fail_next_create(0);
  ASSERT_EQ(bcmx_device_attach(0), BCM_E_NONE);
  ASSERT_EQ(board_select_port_map(1u << 21), 0);
}

// A front port's link as its wire would have it (speed and duplex as the
// kit's codes), by the switch's port number; the link scan reports it.
inline void force_front_link(int32_t uport, int up, int speed, int duplex) {
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(uport, &lport), 0);
  int unit = 0;
  bcm_port_t port = 0;
  ASSERT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &port), BCM_E_NONE);
  ASSERT_EQ(sim::port_force_link(unit, port, sim::LinkForce{up, speed, duplex}), BCM_E_NONE);
}
