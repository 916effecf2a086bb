// A port's authorisation mode in the chip (bcmx_auth_mode_set) is one
// register that two features ask for: 802.1X (uncontrolled, unauthorised:
// EAPOL only, or authorised) and MAC guard (secure sources only). This is
// its one owner: each feature states what it wants for the port and the
// register gets the mode both allow, whatever order they change in:
//
//   802.1X unauthorised            -> 802.1X's mode (EAPOL only), guarded or not
//   802.1X authorised              -> 802.1X's mode, plus MAC guard's
//                                     secure-source check while guarded
//   802.1X not controlling         -> MAC guard's mode (uncontrolled when not
//                                     guarded)
//
// Port security is programmed apart (its driver property and secure
// addresses) and never opens what 802.1X holds.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// 802.1X's mode of the port: one of the chip's modes, uncontrolled when
// 802.1X does not control it. The chip's code when it refuses the mode that
// follows (the request is then not kept).
int port_auth_dot1x_set(bcmx_lport_t lport, uint32_t mode);
// MAC guard's mode of the port (its guarded flags, or uncontrolled).
int port_auth_guard_set(bcmx_lport_t lport, uint32_t mode);
// What MAC guard asked for the port last (uncontrolled at start).
uint32_t port_auth_guard_get(bcmx_lport_t lport);
// What 802.1X asked for the port last (uncontrolled at start).
uint32_t port_auth_dot1x_get(bcmx_lport_t lport);
// The mode the chip gets for the two requests.
uint32_t port_auth_mode_of(uint32_t dot1x, uint32_t guard);

// For tests: every port back to no request from either feature (the chip
// is not written).
void port_auth_reset();
