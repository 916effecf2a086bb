// Ping: ICMP echo requests to one IPv4 address.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPingPrint = 1u << 0;        // lines on the console
inline constexpr uint32_t kPingStopAtReply = 1u << 1;  // stop at the first reply

// address in host byte order. 0, or -11 when the raw socket cannot be opened.
int ping_host(uint32_t address, int32_t count, uint32_t flags);
