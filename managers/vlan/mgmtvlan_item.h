// The "mgmtvlan" configuration item: the management VLAN id (u32, version 2).
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t mgmtvlan_serialize(uint32_t op, const ConfigAccessors* io);
