// VLAN commands: creating and deleting VLANs, port and LAG membership,
// PVIDs, protected ports, dropping frames that are not 802.1Q, the ingress
// check, "show vlan", and their running-configuration lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_vlan(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_vlan(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_vlan(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_vlan(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// One character per user port: '0' not a member, '1' untagged, '2' tagged.
// out holds at least N + 1 bytes. Returns 1.
int xcvlan_state_get(uint32_t vid, char* out);

extern const XcmdGroup xc_vlan_global;
extern const XcmdGroup xc_vlan_configure;
extern const XcmdGroup xc_vlan_interface;
// The VLAN settings no command carries (acceptable frame types).
uint32_t xcleftout_vlan(xcmd_ctx* ctx);
