// The static multicast table: up to 128 named groups, each a group MAC in one
// VLAN with its member user ports, programmed into the chip's multicast
// table. In port-based VLAN mode every group lives in VLAN 1 of the chip, so
// entries with one MAC in several VLAN groups share one chip group whose
// ports are the union of theirs.
//
// Results: 0 or a negative code; -11 an invalid entry or VLAN.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"

struct mcastmgr_addr_entry {
  char name[8] = {};
  uint32_t vid = 0;
  uint8_t mac[6] = {};
  UserPortBitmap ports;
};

inline constexpr uint32_t kMcastMgrMax = 128;

uint32_t mcastmgr_addr_count();
// On success out->ports is a new bitmap the caller frees with upbmp_free.
int mcastmgr_addr_get_by_index(uint32_t index, mcastmgr_addr_entry* out);
int mcastmgr_addr_add(const mcastmgr_addr_entry* e);
int mcastmgr_addr_modify(int32_t index, const mcastmgr_addr_entry* e);
int mcastmgr_addr_delete(uint32_t vid, const uint8_t mac[6]);
int mcastmgr_addr_clear_all();
int mcastmgr_vlan_port_in_group(uint32_t vid, uint32_t uport);
