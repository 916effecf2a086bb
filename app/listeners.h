// The web server's listener table that the service start fills.
#pragma once

#include <cstdint>

#include "web/server/httpd.h"

// Fills the 4-row table for an HTTPS mode: mode 1 gives a plain listener that
// only redirects and a TLS listener; any other mode one plain listener.
void app_listeners_fill(uint32_t https_mode, HttpdListener* table);
// The table the service start filled.
const HttpdListener* app_listeners();
