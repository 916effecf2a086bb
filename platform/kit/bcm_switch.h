// Switch controls of a unit and the chip's IGMP snooping support.
#pragma once

#include "platform/kit/bcm_types.h"

enum bcm_switch_control_t : int {
  // IGMP frames (IPv4 protocol 2) go to the CPU instead of being switched.
  BCM_SWITCH_IGMP_PKT_TO_CPU = 1,
  // DHCP frames (UDP port 67 or 68) are also copied to the CPU.
  BCM_SWITCH_DHCP_PKT_TO_CPU = 2,
  // Loop detection in the chip: not available on this chip.
  BCM_SWITCH_LOOP_DETECT = 30,
};

// Unit level. Controls this chip lacks answer BCM_E_UNAVAIL.
int bcm_switch_control_set(int unit, bcm_switch_control_t type, int arg);
int bcm_switch_control_get(int unit, bcm_switch_control_t type, int* arg);
// Logical-port layer (unit 0).
int bcmx_switch_control_set(bcm_switch_control_t type, int arg);
int bcmx_switch_control_get(bcm_switch_control_t type, int* arg);

// IGMP snooping support: init always succeeds; enable sets the IGMP trap.
int bcm_igmp_snooping_init(int unit);
int bcm_igmp_snooping_enable_set(int unit, int enable);
int bcm_igmp_snooping_enable_get(int unit, int* enable);
int bcmx_igmp_snooping_init();
int bcmx_igmp_snooping_enable_set(int enable);
int bcmx_igmp_snooping_enable_get(int* enable);
