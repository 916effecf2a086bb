#include "core/net/ping.h"

// No ICMP socket yet.
int ping_host(uint32_t, int32_t, uint32_t) { return -11; }
