// Rate limiting and storm control commands: "port-all rate-limit" and
// "port-all storm-control" for every port, the interface-mode "rate-limit"
// and "storm-control", "show rate-limit" and "show storm-control", and their
// running-configuration lines. The limits live in the chip; only the
// storm-control scope word is kept outside it.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_portall_rate(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_portall_rate(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_ratelimit(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_ratelimit(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_stormcontrol(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_stormcontrol(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// A port's storm control as a mode (1 disabled, 2 broadcast, 3 broadcast and
// multicast, 4 broadcast and unknown unicast, 5 all three; 0 a combination
// of none of them) and its rate. 1 read, 0 failure.
int storm_control_port_get(int32_t uport, uint32_t* mode, uint32_t* rate);

// 1 when the value is one of the rate-limit steps (0; 64..1792 by 64;
// 2048..102400 by 1024; 106496..1024000 by 8192).
bool xc_rate_value_ok(uint32_t rate);

extern const XcmdGroup xc_rate_global;
extern const XcmdGroup xc_rate_configure;
extern const XcmdGroup xc_rate_interface;
