// The "time" configuration item: the clock's zone, offset and daylight
// saving, and the SNTP client's interval, server and enable flag.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t time_item_cb(uint32_t op, const ConfigAccessors* io);
