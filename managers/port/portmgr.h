// The port manager: each user port's link state as the kit's link scan last
// reported it (with the learned addresses flushed on link down), and each
// port's configured PVID, for which the switch's own MAC is kept as a static
// L2 entry in every VLAN that is some port's PVID.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_types.h"

// 0; -11 when the link words cannot be allocated or the link-scan
// registration fails.
int wss_portmgr_init();
// The link-scan callback; a change between down and up is posted as a link
// event.
void wss_portmgr_link_changed(bcmx_lport_t lport, bcm_port_info_t* info);
// 0 with *out = the port's link word (non-zero = up); -11 before start or
// for a port outside 1..N.
int wss_portmgr_link_get(int32_t uport, uint32_t* out);
// Every PVID still 0 becomes 1. 1.
int wss_portmgr_pvid_init();
// port index = user port - 1. 1 recorded; 0 when the switch refused the L2
// entry change or the index is outside 0..N-1 (PVID unchanged).
int wss_portmgr_pvid_set(uint32_t port_index, uint32_t vid);
// The port's PVID (1 by default; 1 for an index outside 0..N-1).
uint32_t wss_portmgr_pvid_get(uint32_t port_index);
