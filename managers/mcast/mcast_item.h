// The "mcast" item (version 2): u16 0, then 128 entries of {u32, u32
// reserved; u16 VLAN id, 0 = empty; the group MAC; the member ports, bit
// (p - 1) for user port p}.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t mcast_item_cb(uint32_t op, const ConfigAccessors* io);
