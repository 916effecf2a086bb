// Basic types and return codes shared by every part of the switch kit's API.
#pragma once

#include <cstdint>

// Return codes of the kit (0 success, negative failure).
enum : int {
  BCM_E_NONE = 0,
  BCM_E_INTERNAL = -1,
  BCM_E_MEMORY = -2,
  BCM_E_UNIT = -3,
  BCM_E_PARAM = -4,
  BCM_E_EMPTY = -5,
  BCM_E_FULL = -6,
  BCM_E_NOT_FOUND = -7,
  BCM_E_EXISTS = -8,
  BCM_E_TIMEOUT = -9,
  BCM_E_BUSY = -10,
  BCM_E_FAIL = -11,
  BCM_E_DISABLED = -12,
  BCM_E_BADID = -13,
  BCM_E_RESOURCE = -14,
  BCM_E_CONFIG = -15,
  BCM_E_UNAVAIL = -16,
  BCM_E_INIT = -17,
  BCM_E_PORT = -18,
};

// Chip ports of one unit: 0-23 Fast Ethernet, 24 the CPU (management) port,
// 25-26 the Gigabit combo ports.
inline constexpr int BCM_UNIT_PORTS = 27;
inline constexpr int BCM_CPU_PORT = 24;

// A set of chip ports.
struct bcm_pbmp_t {
  uint64_t bits = 0;
};
inline void BCM_PBMP_CLEAR(bcm_pbmp_t& p) { p.bits = 0; }
inline void BCM_PBMP_PORT_ADD(bcm_pbmp_t& p, int port) {
  if (port >= 0 && port < 64) p.bits |= uint64_t{1} << port;
}
inline void BCM_PBMP_PORT_REMOVE(bcm_pbmp_t& p, int port) {
  if (port >= 0 && port < 64) p.bits &= ~(uint64_t{1} << port);
}
inline bool BCM_PBMP_MEMBER(const bcm_pbmp_t& p, int port) {
  return port >= 0 && port < 64 && ((p.bits >> port) & 1U);
}
inline bool BCM_PBMP_IS_NULL(const bcm_pbmp_t& p) { return p.bits == 0; }

// Logical port of the multi-unit layer. With one unit it equals the chip
// port number.
using bcmx_lport_t = int;
inline constexpr bcmx_lport_t BCMX_LPORT_INVALID = -1;

// A list of logical ports; lp_last is the index of the last entry (-1 when
// empty).
struct bcmx_lplist_t {
  bcmx_lport_t* lp_ports = nullptr;
  int lp_last = -1;
  int lp_alloc = 0;
};

using bcm_mac_t = uint8_t[6];
using bcm_vlan_t = uint16_t;

// ---- additions used by the chip API -----------------------------------------

// A chip port number of one unit.
using bcm_port_t = int;

inline void BCM_PBMP_OR(bcm_pbmp_t& a, const bcm_pbmp_t& b) { a.bits |= b.bits; }
inline void BCM_PBMP_AND(bcm_pbmp_t& a, const bcm_pbmp_t& b) { a.bits &= b.bits; }
inline void BCM_PBMP_REMOVE(bcm_pbmp_t& a, const bcm_pbmp_t& b) { a.bits &= ~b.bits; }
inline bool BCM_PBMP_EQ(const bcm_pbmp_t& a, const bcm_pbmp_t& b) { return a.bits == b.bits; }
inline int BCM_PBMP_COUNT(const bcm_pbmp_t& p) { return __builtin_popcountll(p.bits); }
inline bcm_pbmp_t BCM_PBMP_PORT(int port) {
  bcm_pbmp_t p;
  BCM_PBMP_PORT_ADD(p, port);
  return p;
}

// Trunk id of "no trunk".
inline constexpr int BCM_TRUNK_INVALID = -1;
