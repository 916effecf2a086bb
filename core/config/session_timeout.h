// The session idle time-out (seconds) that the console, Telnet, SSH and web
// logins read, kept by the "timeout" configuration item.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

void session_set_timeout(uint32_t seconds);
uint32_t session_get_timeout();

int32_t timeout_item_cb(uint32_t op, const ConfigAccessors* io);
