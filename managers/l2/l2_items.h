// The "l2" item (version 4, 97 bytes: the static unicast addresses) and the
// "aging" item (version 1: the age time in seconds).
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t l2_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t aging_item_cb(uint32_t op, const ConfigAccessors* io);
