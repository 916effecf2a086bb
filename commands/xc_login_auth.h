// Login authentication commands: how operators' logins are checked (local
// account, TACACS+, RADIUS, or a server with local fallback), the TACACS+
// server list, the RADIUS server, and the listings "show tacplus", "show
// auth-type" and "show dot1x radius".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// "configure".
uint32_t xchandler_configure_tacplus(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_tacplus(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_auth_type(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_auth_type(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_radius_server(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_radius_server(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The group's rows; the listings are branches of xchandler_global_show.
extern const XcmdGroup xc_login_auth_global;
extern const XcmdGroup xc_login_auth_configure;
