// The multi-unit layer's logical ports and logical-port lists.
//
// With the one switch unit of this board a logical port equals the chip port
// number of unit 0 (0-23 Fast Ethernet, 24 the CPU port, 25-26 Gigabit).
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// Class flags of a logical port.
enum : uint32_t {
  BCMX_PORT_F_VALID = 0x01,
  BCMX_PORT_F_FE = 0x20,   // Fast Ethernet
  BCMX_PORT_F_GE = 0x40,   // Gigabit Ethernet
  BCMX_PORT_F_CPU = 0x80,  // the unit's CPU (management) port
};

// Logical-port number meaning "every port" where a call accepts it.
inline constexpr bcmx_lport_t BCMX_LPORT_ALL = -3;

// Number of logical ports (valid ports are below it).
int bcmx_lport_count();
// Class flags of a logical port; 0 for a port that does not exist.
uint32_t bcmx_lport_flags(bcmx_lport_t lport);
// First logical port, or BCMX_LPORT_INVALID when none is attached.
bcmx_lport_t bcmx_lport_first();
// Logical port after lport, or BCMX_LPORT_INVALID at the end.
bcmx_lport_t bcmx_lport_next(bcmx_lport_t lport);
// Unit and chip port of a logical port: BCM_E_NONE or BCM_E_PORT.
int bcmx_lport_to_unit_port(bcmx_lport_t lport, int* unit, bcm_port_t* port);
// Logical port of a unit's chip port, or BCMX_LPORT_INVALID.
bcmx_lport_t bcmx_unit_port_to_lport(int unit, bcm_port_t port);
// The CPU port of a unit as a logical port, or BCMX_LPORT_INVALID.
bcmx_lport_t bcmx_lport_local_cpu_get(int unit);

// Logical-port lists. A zero-initialised list is a valid empty list; the
// storage grows as ports are added. Every list that was initialised or added
// to must be released with bcmx_lplist_free.
//
// Prepares an empty list with room for count ports. BCM_E_PARAM for a null
// list or a negative count, BCM_E_MEMORY.
int bcmx_lplist_init(bcmx_lplist_t* list, int count, uint32_t flags);
// Releases the storage; the list is then empty.
int bcmx_lplist_free(bcmx_lplist_t* list);
// Empties the list (keeps the storage).
int bcmx_lplist_clear(bcmx_lplist_t* list);
// Appends a port (no duplicate check). BCM_E_PARAM, BCM_E_MEMORY.
int bcmx_lplist_add(bcmx_lplist_t* list, bcmx_lport_t lport);
// Appends every logical port whose class flags share a bit with flags.
int bcmx_lplist_populate(bcmx_lplist_t* list, uint32_t flags);
// Number of entries (0 for null or empty).
int bcmx_lplist_count(const bcmx_lplist_t* list);
// True when the port is among the entries.
bool bcmx_lplist_member(const bcmx_lplist_t* list, bcmx_lport_t lport);
// The list as a port bitmap of one unit (entries of other units skipped).
bcm_pbmp_t bcmx_lplist_to_pbmp(const bcmx_lplist_t* list, int unit);
// Appends the ports of a bitmap of one unit in ascending order.
int bcmx_lplist_add_pbmp(bcmx_lplist_t* list, int unit, bcm_pbmp_t pbmp);
