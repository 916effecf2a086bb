// Address-table commands: the age time ("bridge aging-time"), the static
// unicast addresses ("static-address"), the address-table, age-time and
// static multicast listings of "show switch", and their
// running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// The address-table listings, filled from a fresh snapshot (by MAC: from the
// snapshot as last filled), paged every 22 rows.
void l2table_show_all();
void l2table_show_by_vlan(uint32_t vid);
void l2table_show_by_port(const char* port_text);
void l2table_show_by_mac(const uint8_t mac[6]);

uint32_t xchandler_configure_bridge(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_bridge(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_configure_staticaddress(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_staticaddress(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_l2_global;
extern const XcmdGroup xc_l2_configure;
