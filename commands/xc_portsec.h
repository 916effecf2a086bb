// Port security commands: the lock mode of every port ("port-all
// portsec-lockmode") or of the interface's port ("port-security lock-mode"),
// the port's secure static addresses ("port-security add" / "delete"), the
// two "show port-security" listings, and the interface lines.
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

uint32_t xchandler_configure_portall_portsec(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_portall_portsec(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_portsecurity(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_portsecurity(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

extern const XcmdGroup xc_portsec_global;
extern const XcmdGroup xc_portsec_configure;
extern const XcmdGroup xc_portsec_interface;
// MAC guard, set on the web pages only (no command carries it): its enable,
// guarded ports, limit and secure addresses.
uint32_t xcleftout_macguard(xcmd_ctx* ctx);
