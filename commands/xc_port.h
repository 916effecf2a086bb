// Port commands: "port-all" settings of every port, the interface-mode
// admin-mode, auto-negotiate, speed and flow-control, "show port", and
// their running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_portall(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_portall(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_adminmode(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_adminmode(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_autonegotiate(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_autonegotiate(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_speed(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_speed(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_flowcontrol(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_flowcontrol(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The speed abilities a port advertises to reach (speed, duplex): every mode
// up to it; 0 for a pair no port can take.
uint32_t xcport_speed_abilities(int speed, int duplex);

extern const XcmdGroup xc_port_global;
extern const XcmdGroup xc_port_configure;
extern const XcmdGroup xc_port_interface;
// The ports' default priority of untagged frames (dot1dPortDefaultUserPriority,
// set over SNMP only).
uint32_t xcleftout_port(xcmd_ctx* ctx);
