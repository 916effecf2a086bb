// The "ssh" configuration item: the SSH server's enabled flag, one byte.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

inline constexpr uint16_t kSshItemVersion = 2;

int32_t ssh_item_cb(uint32_t op, const ConfigAccessors* io);
