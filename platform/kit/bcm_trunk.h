// Trunks (link aggregation groups) of the chip: members and the selection
// criterion that picks the one member a frame leaves by.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

inline constexpr int BCM_TRUNK_MAX = 6;        // trunk ids 0..5
inline constexpr int BCM_TRUNK_MAX_PORTS = 8;  // members per trunk

// Port selection criteria: which address fields the member choice hashes.
enum : int {
  BCM_TRUNK_PSC_DEFAULT = 0,   // source and destination MAC
  BCM_TRUNK_PSC_SRCMAC = 1,
  BCM_TRUNK_PSC_DSTMAC = 2,
  BCM_TRUNK_PSC_SRCDSTMAC = 3,
};

// Trunk description of the logical-port layer.
struct bcmx_trunk_add_info_t {
  uint32_t flags = 0;
  bcmx_lplist_t ports;
  int psc = BCM_TRUNK_PSC_DEFAULT;
  int dlf_index = -1;
  int mc_index = -1;
  int ipmc_index = -1;
};

// Unit level.
int bcm_trunk_init(int unit);  // destroys every trunk
int bcm_trunk_create(int unit, int* tid);
int bcm_trunk_create_id(int unit, int tid);
int bcm_trunk_destroy(int unit, int tid);
// Members in the given order; a port that belongs to another trunk leaves it.
int bcm_trunk_set(int unit, int tid, bcm_pbmp_t members, int psc);
int bcm_trunk_get(int unit, int tid, bcm_pbmp_t* members, int* psc);
int bcm_trunk_psc_get(int unit, int tid, int* psc);
// Trunk of a port, or BCM_TRUNK_INVALID.
int bcm_trunk_find(int unit, bcm_port_t port);

// Distribution gate of a front port, which link aggregation closes while
// the port collects and distributes nothing. A closed port drops the data
// frames it receives and is never chosen to send switched data (flooded,
// looked up or as a trunk member); reserved multicast it receives (slow
// protocols among them) still reaches the CPU, and frames the CPU sends
// out of it directly still leave. Open at power-on and after
// bcm_trunk_init. BCM_E_PORT for the CPU port, BCM_E_PARAM for no out.
int bcm_trunk_distribute_set(int unit, bcm_port_t port, int enable);
int bcm_trunk_distribute_get(int unit, bcm_port_t port, int* enable);

// Failure injection (tests, the control socket): the next `count` trunk
// creations on any unit (bcm_trunk_create, bcm_trunk_create_id and their
// bcmx forms) fail with BCM_E_RESOURCE and create nothing, as a chip out of
// trunk resources does; 0 clears. Like a forced link, it belongs to the
// outside world: a chip reset or bcm_trunk_init keeps it.
void bcm_trunk_fail_next_create(int count);
int bcm_trunk_create_failures_left();

// Logical-port layer (unit 0).
//
// A new trunk with the lowest free id: BCM_E_FULL.
int bcmx_trunk_create(int* tid);
// BCM_E_BADID for an id outside 0..BCM_TRUNK_MAX-1, BCM_E_EXISTS.
int bcmx_trunk_create_id(int tid);
// BCM_E_BADID, BCM_E_NOT_FOUND. Its members become ordinary ports.
int bcmx_trunk_destroy(int tid);
// Sets the members (the list, at most 8 front ports) and the criterion:
// BCM_E_PARAM for more than 8 ports or a negative criterion, BCM_E_PORT for a
// port that cannot be a member (the CPU port, invalid ports),
// BCM_E_NOT_FOUND for a trunk not created.
int bcmx_trunk_set(int tid, bcmx_trunk_add_info_t* info);
// Fills the info (its list is cleared and refilled; a zero-initialised
// info works, release the list with bcmx_lplist_free): BCM_E_NOT_FOUND.
int bcmx_trunk_get(int tid, bcmx_trunk_add_info_t* info);
int bcmx_trunk_psc_get(int tid, int* psc);
// The distribution gate of a logical port (see bcm_trunk_distribute_set).
int bcmx_trunk_distribute_set(bcmx_lport_t port, int enable);
int bcmx_trunk_distribute_get(bcmx_lport_t port, int* enable);
// Clears the record and prepares an empty list; release with _free.
int bcmx_trunk_add_info_init(bcmx_trunk_add_info_t* info);
int bcmx_trunk_add_info_free(bcmx_trunk_add_info_t* info);
