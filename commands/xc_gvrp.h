// GVRP commands: switching GVRP on and off, per-port participation, a port's
// registrations, and their running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_gvrp(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_gvrp(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_gvrp_configure;
