// The "macaddr" configuration item: no stored data; its factory default puts
// the board's factory MAC address (from the flash configuration block) into
// the NVRAM variable "et1macaddr".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"

int32_t macaddr_item_cb(uint32_t op, const ConfigAccessors* io);

// The board's MAC address as text into out (size bytes, NUL-terminated):
// "et1macaddr", or on a new board, whose first configuration load has not yet
// come to this item, the factory block's address that it will store there.
// 0, or -1 (out empty) when neither holds one.
int board_mac_text(char* out, size_t size);
