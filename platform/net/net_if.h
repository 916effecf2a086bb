// Interface and route requests of the stack: what the system's interface
// ioctls and route calls do.
//
// Interfaces are "eth0" (the board's CPU Ethernet port, which this platform
// does not have: its requests are always recorded only) and every device the
// system attached (net_device.h). In lab mode the requests on an attached
// device are applied to its TAP interface in the switch's namespace as well
// as recorded; in host mode they are only recorded. The record is what the
// stack answers with (SIOCGIFCONF).
//
// Addresses are IPv4 in network byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/bootp.h"

struct NetIfAddress {
  uint32_t addr = 0;
  uint32_t mask = 0;
  uint32_t broadcast = 0;
};

struct NetIfState {
  bool up = false;
  std::vector<NetIfAddress> addrs;
  uint32_t gateway = 0;  // default route through this interface, 0 = none
  uint8_t hwaddr[6] = {};
};

// One entry of the interface address list.
struct NetIfConfEntry {
  char name[16] = {};
  uint32_t addr = 0;
};

// The calls below fail as the socket calls they stand for do: -1 with errno
// set (ENODEV for an unknown interface, EADDRNOTAVAIL for an address it does
// not hold, the kernel's error in lab mode).

// The IPv4 addresses of every interface (SIOCGIFCONF). Returns how many were
// written (at most max), or -1 for a null out.
int net_if_conf(NetIfConfEntry* out, int max);
// Sets or clears the interface's up flag (SIOCSIFFLAGS). Returns 0, -1.
int net_if_flags_set(const char* ifname, bool up);
// Adds an address (or changes its mask and broadcast).
int net_if_addr_add(const char* ifname, uint32_t addr, uint32_t mask, uint32_t broadcast);
// Removes one address (SIOCDIFADDR). -1 when the interface does not hold it.
int net_if_addr_delete(const char* ifname, uint32_t addr);
// Sets the interface's hardware address (SIOCSIFHWADDR).
int net_if_hwaddr_set(const char* ifname, const uint8_t mac[6]);
// Sets the default route through the interface; gateway 0 removes it from
// the record.
int net_route_default_set(const char* ifname, uint32_t gateway);
// Lets the routing code forget routes whose interface address went away.
void cyg_route_reinit();

// Configures the interface from a BOOTP/DHCP message: up, the your-address
// field with the message's subnet mask (option 1) and broadcast (option 28),
// and a default route through its first router (option 3). True on success.
bool init_net(const char* ifname, const bootp* bp);

// The recorded state of an interface; false for an unknown one.
bool net_if_state_get(const char* ifname, NetIfState* out);
// Forgets every recorded address, route and flag (tests).
void net_if_reset();
