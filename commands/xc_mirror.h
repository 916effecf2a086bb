// Port mirroring commands: "monitor enable", "monitor disable", "monitor des"
// (destination, direction and source ports) and "show monitor", with their
// running-configuration lines rebuilt from the chip.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_monitor(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_monitor(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_mirror_global;
extern const XcmdGroup xc_mirror_configure;
