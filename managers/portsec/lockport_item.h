// The "lockport" item (version 0, 4104 bytes): port security of user ports
// 1 to 24, each its mode, address count, limit and up to 24 secure addresses.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t lockport_item_cb(uint32_t op, const ConfigAccessors* io);
