// Event log commands: the level masks of the RAM, flash and console logs and
// of each syslog server, the syslog servers themselves, and the listings of
// the RAM and flash logs.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"
#include "core/log/log_sink.h"

// "configure".
uint32_t xchandler_configure_log(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_log(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The n-th (1..7) sink that exists, in the order RAM, flash, console, syslog
// slots 0..3; null for n outside 1..7 or past the last.
LogSink* logger_by_display_index(uint32_t n);

// The group's rows; the two listings are branches of xchandler_global_show.
extern const XcmdGroup xc_log_global;
extern const XcmdGroup xc_log_configure;
