// Web-server settings kept by the "httpd" configuration item.
#pragma once

#include <cstdint>

uint32_t https_get_mode();
int https_set_mode(uint32_t mode);
// Non-zero when the web server is to be started.
uint32_t httpd_enabled_get();
