// The "tacplus" configuration item: the login method byte, the TACACS+
// server count and the two server rows (86 bytes).
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

inline constexpr uint16_t kTacplusItemVersion = 3;

int32_t tacplus_item_cb(uint32_t op, const ConfigAccessors* io);
