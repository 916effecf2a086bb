// Spanning-tree commands: which protocol runs, the RSTP bridge and port
// settings over port lists ("configure") and for one port ("interface"),
// their running-configuration lines, and the RSTP "show spanning-tree"
// branches.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_spanningtree(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_spanningtree(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_spanningtree(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_spanningtree(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_spanning_tree_global;
extern const XcmdGroup xc_spanning_tree_configure;
extern const XcmdGroup xc_spanning_tree_interface;
// The bridge hello time (set over SNMP or the web only).
uint32_t xcleftout_spanning_tree(xcmd_ctx* ctx);
