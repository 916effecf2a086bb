// Port mirroring.
#include "platform/kit/bcm_mirror.h"

#include "platform/kit/kit_internal.h"

using sim::ChipAccess;
using sim::Port;

namespace {
constexpr uint32_t kAllFlags = BCM_MIRROR_PORT_ENABLE | BCM_MIRROR_PORT_INGRESS | BCM_MIRROR_PORT_EGRESS;
}

int bcm_mirror_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    a.chip.mirror_mode = BCM_MIRROR_DISABLE;
    for (Port& p : a.chip.ports) {
      p.mirror_dest = 0;
      p.mirror_flags = 0;
    }
    return BCM_E_NONE;
  });
}

int bcm_mirror_mode_set(int unit, int mode) {
  if (mode != BCM_MIRROR_DISABLE && mode != BCM_MIRROR_L2) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    a.chip.mirror_mode = mode;
    return BCM_E_NONE;
  });
}

int bcm_mirror_mode_get(int unit, int* mode) {
  if (mode == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *mode = a.chip.mirror_mode;
    return BCM_E_NONE;
  });
}

int bcm_mirror_port_set(int unit, bcm_port_t port, bcm_port_t dest_port, uint32_t flags) {
  if ((flags & ~kAllFlags) != 0) return BCM_E_PARAM;
  // A port mirrored into itself is accepted and copies nothing (the system
  // sets every port, the mirror-to port included, in one walk).
  if (flags != 0) {
    if (int rv = kit::check_port(unit, dest_port); rv != BCM_E_NONE) return rv;
  }
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.mirror_dest = flags != 0 ? dest_port : 0;
    p.mirror_flags = flags;
    return BCM_E_NONE;
  });
}

int bcm_mirror_port_get(int unit, bcm_port_t port, bcm_port_t* dest_port, uint32_t* flags) {
  if (dest_port == nullptr || flags == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *dest_port = p.mirror_dest;
    *flags = p.mirror_flags;
    return BCM_E_NONE;
  });
}

int bcmx_mirror_init() { return bcm_mirror_init(kit::kBcmxUnit); }
int bcmx_mirror_mode_set(int mode) { return bcm_mirror_mode_set(kit::kBcmxUnit, mode); }
int bcmx_mirror_mode_get(int* mode) { return bcm_mirror_mode_get(kit::kBcmxUnit, mode); }

int bcmx_mirror_port_set(bcmx_lport_t lport, bcmx_lport_t dest_lport, uint32_t flags) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    bcm_port_t dest = 0;
    if (flags != 0) {
      int dest_unit = 0;
      if (bcmx_lport_to_unit_port(dest_lport, &dest_unit, &dest) != BCM_E_NONE || dest_unit != unit) {
        return BCM_E_PORT;
      }
    }
    return bcm_mirror_port_set(unit, port, dest, flags);
  });
}

int bcmx_mirror_port_get(bcmx_lport_t lport, bcmx_lport_t* dest_lport, uint32_t* flags) {
  if (dest_lport == nullptr) return BCM_E_PARAM;
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    bcm_port_t dest = 0;
    if (int rv = bcm_mirror_port_get(unit, port, &dest, flags); rv != BCM_E_NONE) return rv;
    *dest_lport = bcmx_unit_port_to_lport(unit, dest);
    return BCM_E_NONE;
  });
}

namespace {
int direction_set(bcmx_lport_t lport, uint32_t bit, int enable) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
      if (enable != 0) {
        p.mirror_flags |= bit | BCM_MIRROR_PORT_ENABLE;
      } else {
        p.mirror_flags &= ~bit;
        if ((p.mirror_flags & (BCM_MIRROR_PORT_INGRESS | BCM_MIRROR_PORT_EGRESS)) == 0) p.mirror_flags = 0;
      }
      return BCM_E_NONE;
    });
  });
}

int direction_get(bcmx_lport_t lport, uint32_t bit, int* enable) {
  if (enable == nullptr) return BCM_E_PARAM;
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
      *enable = (p.mirror_flags & bit) != 0 ? 1 : 0;
      return BCM_E_NONE;
    });
  });
}
}  // namespace

int bcmx_mirror_ingress_set(bcmx_lport_t lport, int enable) { return direction_set(lport, BCM_MIRROR_PORT_INGRESS, enable); }
int bcmx_mirror_ingress_get(bcmx_lport_t lport, int* enable) { return direction_get(lport, BCM_MIRROR_PORT_INGRESS, enable); }
int bcmx_mirror_egress_set(bcmx_lport_t lport, int enable) { return direction_set(lport, BCM_MIRROR_PORT_EGRESS, enable); }
int bcmx_mirror_egress_get(bcmx_lport_t lport, int* enable) { return direction_get(lport, BCM_MIRROR_PORT_EGRESS, enable); }

int bcmx_mirror_to_set(bcmx_lport_t dest_lport) {
  int unit = 0;
  bcm_port_t dest = 0;
  if (bcmx_lport_to_unit_port(dest_lport, &unit, &dest) != BCM_E_NONE) return BCM_E_PORT;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    for (Port& port : a.chip.ports) port.mirror_dest = dest;
    return BCM_E_NONE;
  });
}

int bcmx_mirror_to_get(bcmx_lport_t* dest_lport) {
  if (dest_lport == nullptr) return BCM_E_PARAM;
  return kit::with_chip(kit::kBcmxUnit, [&](ChipAccess& a) -> int {
    *dest_lport = BCMX_LPORT_INVALID;
    for (const Port& p : a.chip.ports) {
      if (p.mirror_flags != 0) {
        *dest_lport = bcmx_unit_port_to_lport(kit::kBcmxUnit, p.mirror_dest);
        break;
      }
    }
    return BCM_E_NONE;
  });
}
