// 802.1X commands: the switch-wide state, the ports that run 802.1X (from
// "configure" for a port list and from "interface" for its port) and the two
// listings "show dot1x config" and "show dot1x statistics".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_dot1x(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_dot1x(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_dot1x(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_dot1x(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_dot1x_global;
extern const XcmdGroup xc_dot1x_configure;
extern const XcmdGroup xc_dot1x_interface;
