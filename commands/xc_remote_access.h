// Remote access and password commands: the SSH server on and off and its host
// key, plain HTTP or HTTPS for the web server, the administrator's password
// dialogue, and "show https".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// "configure".
uint32_t xchandler_configure_ssh(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_ssh(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_https(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_https(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_user(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_user(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The group's rows; "show https" is a branch of xchandler_global_show.
extern const XcmdGroup xc_remote_access_global;
extern const XcmdGroup xc_remote_access_configure;
