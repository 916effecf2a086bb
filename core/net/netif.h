// The switch's own IP interfaces ("eth0" internal, "eth1" management).
#pragma once

#include <cstdint>

void netif_init();
// 1 accepted, 0 refused.
int netif_configure(const char* ifname, uint32_t mode, const char* address, const char* netmask,
                    const char* gateway);
int netif_get_state(const char* ifname);
