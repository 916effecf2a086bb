// QoS commands: the advanced mode, the 802.1p, DSCP and IP-precedence queue
// maps, port-based priority, queue scheduling and WRR weights, the "show qos"
// listings and the running-configuration lines. The configuration commands
// report to the event log and print nothing.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_qos(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_qos(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_qos(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_qos(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_qos_global;
extern const XcmdGroup xc_qos_configure;
extern const XcmdGroup xc_qos_interface;
// The number of traffic classes (dot1dPortNumTrafficClasses, set over SNMP
// only).
uint32_t xcleftout_qos(xcmd_ctx* ctx);
