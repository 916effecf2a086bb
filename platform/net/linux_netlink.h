// Lab mode: interface and route changes applied to the Linux interfaces of
// the switch's own network namespace (rtnetlink and interface ioctls).
// Used by the interface requests only. Addresses are in network byte order.
#pragma once

#include <cstdint>
#include <string>

namespace linux_net {

// Each returns 0, or -1 with the reason in why.
int link_updown(const char* ifname, bool up, std::string& why);
int addr_add(const char* ifname, uint32_t addr, int prefix_len, uint32_t broadcast, std::string& why);
int addr_delete(const char* ifname, uint32_t addr, int prefix_len, std::string& why);
// Replaces the default route with one through gateway on ifname.
int default_route_set(const char* ifname, uint32_t gateway, std::string& why);
// Writes a value into a sysctl file under /proc/sys/net/ (path relative to
// it, e.g. "ipv4/ip_forward").
int sysctl_net_write(const char* path, const char* value);

}  // namespace linux_net
