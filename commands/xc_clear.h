// The "clear" commands of the global mode: learned and static addresses,
// statistics, logs, and items of the configuration back to their factory
// defaults (or the whole configuration, keeping the management address when
// asked).
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_global_clear(uint32_t id, xcmd_ctx* ctx);

// 1 when the RMON probe holds a valid Ethernet statistics row for the port.
int rmon_port_stats_valid(int32_t uport);

extern const XcmdGroup xc_clear_global;
