// 802.1X port authorisation and authorised (secure) MAC addresses.
//
// Unauthorised ports pass only EAPOL frames, to the CPU, and send nothing
// that the chip switches. With BCM_AUTH_SEC_STATIC_ACCEPT a port accepts only
// frames whose source is one of its authorised MACs or a static L2 entry of
// the port.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

enum : uint32_t {
  BCM_AUTH_MODE_UNCONTROLLED = 0x01,
  BCM_AUTH_MODE_UNAUTH = 0x02,
  BCM_AUTH_MODE_AUTH = 0x04,
  BCM_AUTH_LEARN = 0x20,             // learn source addresses while authorised
  BCM_AUTH_IGNORE_LINK = 0x40,
  BCM_AUTH_IGNORE_VIOLATION = 0x80,
  BCM_AUTH_SEC_STATIC_ACCEPT = 0x100000,
};

// Authorised MACs per port.
inline constexpr int BCM_AUTH_MAC_MAX = 32;

// Unit level.
int bcm_auth_mode_set(int unit, bcm_port_t port, uint32_t mode);
int bcm_auth_mode_get(int unit, bcm_port_t port, uint32_t* mode);
int bcm_auth_mac_add(int unit, bcm_port_t port, const bcm_mac_t mac);
int bcm_auth_mac_delete(int unit, bcm_port_t port, const bcm_mac_t mac);
int bcm_auth_mac_delete_all(int unit, bcm_port_t port);

// Logical-port layer (unit 0).
//
// The mode must carry exactly one of UNCONTROLLED, UNAUTH, AUTH: BCM_E_PARAM.
int bcmx_auth_mode_set(bcmx_lport_t lport, uint32_t mode);
int bcmx_auth_mode_get(bcmx_lport_t lport, uint32_t* mode);
// The address becomes a static L2 entry of the port in its PVID at once (it
// follows the PVID, and goes with the address). BCM_E_EXISTS, BCM_E_FULL
// (the port's list or the L2 table), BCM_E_PARAM (a group MAC).
int bcmx_auth_mac_add(bcmx_lport_t lport, const bcm_mac_t mac);
// BCM_E_NOT_FOUND.
int bcmx_auth_mac_delete(bcmx_lport_t lport, const bcm_mac_t mac);
int bcmx_auth_mac_delete_all(bcmx_lport_t lport);
