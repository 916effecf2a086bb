// Web-server settings kept by the "httpd" configuration item: one digit,
// bit 0 the web server enabled, bit 1 the HTTPS mode.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

uint32_t https_get_mode();
// Takes effect at the next start. Returns 0.
int https_set_mode(uint32_t mode);
// Non-zero when the web server is to be started.
uint32_t httpd_enabled_get();

int32_t httpd_item_cb(uint32_t op, const ConfigAccessors* io);
