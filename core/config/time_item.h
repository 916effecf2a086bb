// The "time" configuration item: the clock's zone, offset and daylight
// saving, and the SNTP client's interval, server and enable flag.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

// The zone the factory default chooses; it keeps the offset 0 with it.
inline constexpr uint32_t kTimeFactoryZone = 19;

int32_t time_item_cb(uint32_t op, const ConfigAccessors* io);
