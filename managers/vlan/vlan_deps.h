// Calls into the trunk manager and the port manager's PVID setter. They are
// declared weak here until those managers carry them: a missing trunk
// manager reads as "no trunk is configured", a missing PVID setter leaves the
// PVID to the chip's untagged VLAN that the caller programs anyway.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"

int trunkmgr_members_get(int32_t trunk, UserPortBitmap* out) __attribute__((weak));
int trunkmgr_ports_get(int32_t trunk, UserPortBitmap* out) __attribute__((weak));
int trunkmgr_clear_all() __attribute__((weak));
int wss_portmgr_pvid_set(uint32_t port_index, uint32_t vid) __attribute__((weak));

inline int vlan_trunk_members(int32_t trunk, UserPortBitmap* out) {
  return trunkmgr_members_get != nullptr ? trunkmgr_members_get(trunk, out) : -7;
}
inline int vlan_trunk_ports(int32_t trunk, UserPortBitmap* out) {
  return trunkmgr_ports_get != nullptr ? trunkmgr_ports_get(trunk, out) : -7;
}
inline void vlan_trunks_clear() {
  if (trunkmgr_clear_all != nullptr) trunkmgr_clear_all();
}
inline int vlan_pvid_record(uint32_t port_index, uint32_t vid) {
  return wss_portmgr_pvid_set != nullptr ? wss_portmgr_pvid_set(port_index, vid) : 1;
}
