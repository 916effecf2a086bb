// The stored records of QoS ("qos", version 3, 2420 bytes), rate limits and
// storm control ("rate", version 2, 1073 bytes on this board), port mirroring
// ("mirror", version 1, 9 bytes) and MAC guard ("macguard", version 3,
// N + 579 bytes). LOAD reads the whole record before it changes anything.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t qos_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t rate_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t mirror_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t macguard_item_cb(uint32_t op, const ConfigAccessors* io);
