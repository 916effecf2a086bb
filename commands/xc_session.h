// Session and mode commands: moving between the modes, ending the session,
// help, save, reload, ping, telnet, "show running-config" and "show
// sysinfo", and the choice of the ports that get an "interface" block in the
// running configuration.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// Exec handlers ("global").
uint32_t xchandler_global_configuration(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_exit(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_logout(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_help(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_reload(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_save(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_ping(uint32_t id, xcmd_ctx* ctx);
uint32_t xchandler_global_telnet(uint32_t id, xcmd_ctx* ctx);
// Every "show" command: branches by command id through the show branches of
// the command set's groups; 22 for ids that are no "show" command.
uint32_t xchandler_global_show(uint32_t id, xcmd_ctx* ctx);

// "configure" and "interface".
uint32_t xchandler_configure_exit(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_exit(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_interface(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_interface(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_exit(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_exit(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_interface(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_interface(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The user port an "interface" mode command works on (exec handlers), and
// the port whose block is being written (save handlers); 0 outside them.
int32_t xc_interface_port(xcmd_ctx* ctx);
int32_t xc_interface_save_port(xcmd_ctx* ctx);

// 1 when the port gets an "interface" block: some group's probe finds a
// setting of the port away from its default.
int uport_has_interface_config(int32_t uport);

// The group's rows.
extern const XcmdGroup xc_session_global;
extern const XcmdGroup xc_session_configure;
extern const XcmdGroup xc_session_interface;
