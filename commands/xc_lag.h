// Link aggregation commands: LAGs 1..3 formed from ports running LACP with
// admin keys 1..3, the LACP system and port priorities and keys, "show lag".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// The LAG (1..3) user port p belongs to: LACP runs on it and its admin key
// is below 4. 0 when it is in none.
int32_t xc_lag_of_port(int32_t uport);

uint32_t xchandler_configure_link_aggregation(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_link_aggregation(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_lacp_syspri(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_lacp_syspri(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_lacp(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_lacp(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_addport(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_addport(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_delport(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_delport(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The group's rows; the two "show lag" commands are branches of
// xchandler_global_show.
extern const XcmdGroup xc_lag_global;
extern const XcmdGroup xc_lag_configure;
extern const XcmdGroup xc_lag_interface;
