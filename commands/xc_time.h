// Time commands: SNTP or a local time set by hand, the time zone, daylight
// saving, and "show sntp".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// "configure".
uint32_t xchandler_configure_sntp(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_sntp(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The group's rows; "show sntp" is a branch of xchandler_global_show.
extern const XcmdGroup xc_time_global;
extern const XcmdGroup xc_time_configure;
