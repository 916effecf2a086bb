// SNMP commands: the agent's on/off and notification switches, its engine
// ID, the group, user, community and trap-station tables, the five SNMP
// listings and their running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_snmp(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_snmp(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The configure-mode rows; the listings are branches of xchandler_global_show.
extern const XcmdGroup xc_snmp_configure;
extern const XcmdGroup xc_snmp_global;
// The SNMP settings no command carries (authentication traps, link traps).
uint32_t xcleftout_snmp(xcmd_ctx* ctx);
// LLDP's settings (made through SNMP or the web; no command carries them).
uint32_t xcleftout_lldp(xcmd_ctx* ctx);
