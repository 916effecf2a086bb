// The "clear" commands of the "global" mode that put a feature's
// configuration back to its factory defaults.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_global_clear(uint32_t id, xcmd_ctx* ctx);

extern const XcmdGroup xc_clear_global;
