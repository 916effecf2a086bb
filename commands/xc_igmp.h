// IGMP snooping and static multicast commands: "set igmp ...",
// "set igmp-querier|igmp-proxy|igmp-immedleave ...", "set static-mcast ...",
// the interface's "set igmp-router-port", the "show igmpsnooping" listings
// and their running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_set(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_set(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_set(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_set(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_igmp_global;
extern const XcmdGroup xc_igmp_configure;
extern const XcmdGroup xc_igmp_interface;
