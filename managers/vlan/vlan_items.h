// The stored records of the VLAN settings: "vlan", "protected", "noneq",
// "ingressfilter", "pvlan", and the per-port record "portconf".
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t vlan_item_serialize(uint32_t op, const ConfigAccessors* io);
int32_t protected_item_serialize(uint32_t op, const ConfigAccessors* io);
int32_t noneq_item_serialize(uint32_t op, const ConfigAccessors* io);
int32_t ingressfilter_item_serialize(uint32_t op, const ConfigAccessors* io);
int32_t pvlan_item_serialize(uint32_t op, const ConfigAccessors* io);
// A combo port's medium settings are applied with the port down for this
// long, at every load of "portconf" (bench/boot/boot_bench.py reads it here).
inline constexpr uint32_t kComboMediumPauseUs = 500000;

int32_t portconf_item_serialize(uint32_t op, const ConfigAccessors* io);

// Record sizes for the board's port count.
uint32_t vlan_item_size();
uint32_t pvlan_item_size();
uint32_t portconf_item_size();
