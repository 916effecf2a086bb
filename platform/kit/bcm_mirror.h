// Port mirroring: while the mode is on, frames received on a port with the
// ingress flag and frames sent out of a port with the egress flag are copied
// to that port's mirror-to port.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

enum : int {
  BCM_MIRROR_DISABLE = 0,
  BCM_MIRROR_L2 = 1,
};

enum : uint32_t {
  BCM_MIRROR_PORT_ENABLE = 0x1,
  BCM_MIRROR_PORT_INGRESS = 0x2,
  BCM_MIRROR_PORT_EGRESS = 0x4,
};

// Unit level.
int bcm_mirror_init(int unit);
int bcm_mirror_mode_set(int unit, int mode);
int bcm_mirror_mode_get(int unit, int* mode);
int bcm_mirror_port_set(int unit, bcm_port_t port, bcm_port_t dest_port, uint32_t flags);
int bcm_mirror_port_get(int unit, bcm_port_t port, bcm_port_t* dest_port, uint32_t* flags);

// Logical-port layer (unit 0).
//
// Mode off, every port cleared.
int bcmx_mirror_init();
// BCM_MIRROR_DISABLE or BCM_MIRROR_L2; BCM_E_PARAM.
int bcmx_mirror_mode_set(int mode);
int bcmx_mirror_mode_get(int* mode);
// Flags 0 clears the port. A port mirrored into itself copies nothing.
int bcmx_mirror_port_set(bcmx_lport_t lport, bcmx_lport_t dest_lport, uint32_t flags);
int bcmx_mirror_port_get(bcmx_lport_t lport, bcmx_lport_t* dest_lport, uint32_t* flags);
// The directions of one port as 0 or 1.
int bcmx_mirror_ingress_set(bcmx_lport_t lport, int enable);
int bcmx_mirror_ingress_get(bcmx_lport_t lport, int* enable);
int bcmx_mirror_egress_set(bcmx_lport_t lport, int enable);
int bcmx_mirror_egress_get(bcmx_lport_t lport, int* enable);
// The mirror-to port of every mirrored port.
int bcmx_mirror_to_set(bcmx_lport_t dest_lport);
int bcmx_mirror_to_get(bcmx_lport_t* dest_lport);
