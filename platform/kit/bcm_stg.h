// Spanning-tree groups (STGs) and the per-port spanning-tree states.
//
// Every VLAN belongs to one STG (the default STG until moved); a port's
// forwarding in a VLAN follows its state in that VLAN's STG. The single
// per-port state of bcm_port_stp_set / bcmx_port_stp_set is the port's state
// in the default STG, which is what a bridge without multiple instances uses.
#pragma once

#include "platform/kit/bcm_types.h"

using bcm_stg_t = int;

// Port states.
enum : int {
  BCM_STG_STP_DISABLE = 0,
  BCM_STG_STP_BLOCK = 1,
  BCM_STG_STP_LISTEN = 2,
  BCM_STG_STP_LEARN = 3,
  BCM_STG_STP_FORWARD = 4,
};

// STG ids are 1..BCM_STG_MAX; 1 is the default STG after initialisation.
inline constexpr int BCM_STG_MAX = 32;
inline constexpr bcm_stg_t BCM_STG_DEFAULT = 1;

// Unit level.
int bcm_stg_init(int unit);
int bcm_stg_create(int unit, bcm_stg_t* stg);
int bcm_stg_create_id(int unit, bcm_stg_t stg);
int bcm_stg_destroy(int unit, bcm_stg_t stg);
int bcm_stg_vlan_add(int unit, bcm_stg_t stg, bcm_vlan_t vid);
int bcm_stg_vlan_remove(int unit, bcm_stg_t stg, bcm_vlan_t vid);
int bcm_stg_stp_set(int unit, bcm_stg_t stg, bcm_port_t port, int state);
int bcm_stg_stp_get(int unit, bcm_stg_t stg, bcm_port_t port, int* state);
int bcm_stg_default_get(int unit, bcm_stg_t* stg);
int bcm_stg_default_set(int unit, bcm_stg_t stg);
int bcm_stg_count_get(int unit, int* count);

// Logical-port layer (unit 0).
//
// bcmx_stg_init: every STG but the default one is destroyed, every VLAN goes
// back to the default STG; port states are kept.
int bcmx_stg_init();
// A new STG with the lowest free id; BCM_E_FULL.
int bcmx_stg_create(bcm_stg_t* stg);
// BCM_E_EXISTS, BCM_E_BADID. Ports of a new STG start in BCM_STG_STP_DISABLE.
int bcmx_stg_create_id(bcm_stg_t stg);
// Its VLANs go back to the default STG. The default STG cannot be destroyed
// (BCM_E_BADID); BCM_E_NOT_FOUND.
int bcmx_stg_destroy(bcm_stg_t stg);
// Moves an existing VLAN into the STG (BCM_E_NOT_FOUND for an absent VLAN or
// STG); remove puts it back into the default STG.
int bcmx_stg_vlan_add(bcm_stg_t stg, bcm_vlan_t vid);
int bcmx_stg_vlan_remove(bcm_stg_t stg, bcm_vlan_t vid);
int bcmx_stg_stp_set(bcm_stg_t stg, bcmx_lport_t lport, int state);
int bcmx_stg_stp_get(bcm_stg_t stg, bcmx_lport_t lport, int* state);
int bcmx_stg_default_get(bcm_stg_t* stg);
int bcmx_stg_default_set(bcm_stg_t stg);
// Number of STGs the chip supports.
int bcmx_stg_count_get(int* count);
