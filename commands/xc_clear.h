// The "clear" commands of the global mode: learned and static addresses,
// statistics, logs, and items of the configuration back to their factory
// defaults (or the whole configuration, keeping the management address when
// asked).
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_global_clear(uint32_t id, xcmd_ctx* ctx);

extern const XcmdGroup xc_clear_global;
