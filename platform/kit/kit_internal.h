// Helpers shared by the chip API's source files.
#pragma once

#include "platform/kit/bcm_types.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/sim/sim.h"

namespace kit {

// The unit the logical-port layer serves.
inline constexpr int kBcmxUnit = 0;

inline int check_unit(int unit) { return sim::unit_valid(unit) ? BCM_E_NONE : BCM_E_UNIT; }

// Any port of the unit, the CPU port included.
inline int check_port(int unit, int port) {
  if (!sim::unit_valid(unit)) return BCM_E_UNIT;
  if (port < 0 || port >= sim::kPorts) return BCM_E_PORT;
  return BCM_E_NONE;
}

// Ports of a list on unit 0; BCM_E_PORT when an entry is no logical port.
int list_pbmp(const bcmx_lplist_t* list, bcm_pbmp_t* out);

// Runs f(access, port record) under the chip's lock after checking the port.
template <class F>
int with_port(int unit, int port, F&& f) {
  if (int rv = check_port(unit, port); rv != BCM_E_NONE) return rv;
  sim::ChipAccess a(unit);
  return f(a, a.chip.ports[port]);
}

// Runs f(access) under the chip's lock after checking the unit.
template <class F>
int with_chip(int unit, F&& f) {
  if (int rv = check_unit(unit); rv != BCM_E_NONE) return rv;
  sim::ChipAccess a(unit);
  return f(a);
}

// Calls f(unit, port) for a logical port; BCM_E_PORT when it does not exist.
template <class F>
int with_lport(bcmx_lport_t lport, F&& f) {
  int unit = 0;
  bcm_port_t port = 0;
  if (int rv = bcmx_lport_to_unit_port(lport, &unit, &port); rv != BCM_E_NONE) return rv;
  return f(unit, port);
}

inline sim::Mac to_mac(const uint8_t* p) {
  sim::Mac m{};
  for (int i = 0; i < 6; ++i) m[i] = p[i];
  return m;
}

}  // namespace kit
