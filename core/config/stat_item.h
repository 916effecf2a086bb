// The "stat" configuration item: no stored data; its factory default clears
// the statistics counters of every user port.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t stat_item_cb(uint32_t op, const ConfigAccessors* io);
