// Link scan: the thread "bcmLINK" reads every front port's link every
// 250 ms on the platform clock, and at once when a wire reports a change, and
// tells the registered callbacks of each change (link up or down; speed or
// duplex while up). Each callback hears of changes against what it was told
// before; a new one starts from every port down, so it is told of the links
// already up on the scan that follows its registration.
#pragma once

#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/bcm_types.h"

// Called on the link-scan thread with the port's current information.
using bcmx_linkscan_cb_t = void (*)(bcmx_lport_t lport, bcm_port_info_t* info);

inline constexpr uint64_t kLinkscanIntervalUs = 250000;

// Adds a callback (starting the thread on first use). Returns BCM_E_NONE,
// BCM_E_PARAM, BCM_E_EXISTS or BCM_E_RESOURCE.
int bcmx_linkscan_register(bcmx_linkscan_cb_t callback);
// Removes it; once this returns the callback is not running (unless called
// from the callback itself) and will not run again. BCM_E_NONE or
// BCM_E_NOT_FOUND.
int bcmx_linkscan_unregister(bcmx_linkscan_cb_t callback);

// A wire's link changed: scan now rather than at the next poll (any thread;
// takes only the link scan's own lock).
void linkscan_link_changed();
