#pragma once

#include <cstdint>

int wss_portmgr_init();
int wss_portmgr_pvid_init();
// The PVID of a port (index = user port - 1); 1 by default.
uint32_t wss_portmgr_pvid_get(uint32_t port_index);
