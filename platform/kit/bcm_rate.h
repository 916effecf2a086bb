// Rate limits and storm control. Stored and read back; the model does not
// police traffic.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// Traffic set of a storm-control rate.
enum : int {
  BCM_RATE_DLF = 0x1,    // unknown unicast (destination lookup failure)
  BCM_RATE_MCAST = 0x2,
  BCM_RATE_BCAST = 0x4,
  BCM_RATE_ALL = 0x7,
};

// Unit level.
int bcm_rate_set(int unit, int pps, int flags);
int bcm_rate_get(int unit, int* pps, int* flags);
int bcm_rate_bcast_set(int unit, int rate, int flags, bcm_port_t port);
int bcm_rate_bcast_get(int unit, int* rate, int* flags, bcm_port_t port);
int bcm_rate_mcast_set(int unit, int rate, int flags, bcm_port_t port);
int bcm_rate_mcast_get(int unit, int* rate, int* flags, bcm_port_t port);
int bcm_rate_dlfbc_set(int unit, int rate, int flags, bcm_port_t port);
int bcm_rate_dlfbc_get(int unit, int* rate, int* flags, bcm_port_t port);
int bcm_port_rate_ingress_set(int unit, bcm_port_t port, uint32_t kbits_sec, uint32_t kbits_burst);
int bcm_port_rate_ingress_get(int unit, bcm_port_t port, uint32_t* kbits_sec, uint32_t* kbits_burst);
int bcm_port_rate_egress_set(int unit, bcm_port_t port, uint32_t kbits_sec, uint32_t kbits_burst);
int bcm_port_rate_egress_get(int unit, bcm_port_t port, uint32_t* kbits_sec, uint32_t* kbits_burst);

// Logical-port layer (unit 0). Rates are kilobits per second (the global one
// packets per second); 0 means no limit. BCM_E_PARAM for negative rates or
// flags outside BCM_RATE_ALL.
int bcmx_rate_set(int pps, int flags);
int bcmx_rate_get(int* pps, int* flags);
int bcmx_rate_bcast_set(int rate, int flags, bcmx_lport_t lport);
int bcmx_rate_bcast_get(int* rate, int* flags, bcmx_lport_t lport);
int bcmx_rate_mcast_set(int rate, int flags, bcmx_lport_t lport);
int bcmx_rate_mcast_get(int* rate, int* flags, bcmx_lport_t lport);
int bcmx_rate_dlfbc_set(int rate, int flags, bcmx_lport_t lport);
int bcmx_rate_dlfbc_get(int* rate, int* flags, bcmx_lport_t lport);
int bcmx_port_rate_ingress_set(bcmx_lport_t lport, uint32_t kbits_sec, uint32_t kbits_burst);
int bcmx_port_rate_ingress_get(bcmx_lport_t lport, uint32_t* kbits_sec, uint32_t* kbits_burst);
int bcmx_port_rate_egress_set(bcmx_lport_t lport, uint32_t kbits_sec, uint32_t kbits_burst);
int bcmx_port_rate_egress_get(bcmx_lport_t lport, uint32_t* kbits_sec, uint32_t* kbits_burst);
