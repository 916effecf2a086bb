// Management network and access list commands: the switch's own address
// (static or DHCP), the management VLAN, the DHCP relay, the system name,
// location and contact, the administrator time-out, the management access
// list, and "show network" / "show switch admin-time".
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_network(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_network(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_mgmt_accesslist(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_mgmt_accesslist(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_network_global;
extern const XcmdGroup xc_network_configure;
