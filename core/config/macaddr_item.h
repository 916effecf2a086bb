// The "macaddr" configuration item: no stored data; its factory default puts
// the board's factory MAC address (from the flash configuration block) into
// the NVRAM variable "et1macaddr".
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t macaddr_item_cb(uint32_t op, const ConfigAccessors* io);
