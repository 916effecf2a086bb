// Switch controls and the chip's IGMP snooping support.
#include "platform/kit/bcm_switch.h"

#include "platform/kit/kit_internal.h"

using sim::ChipAccess;

int bcm_switch_control_set(int unit, bcm_switch_control_t type, int arg) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    switch (type) {
      case BCM_SWITCH_IGMP_PKT_TO_CPU:
        a.chip.igmp_trap = arg != 0;
        return BCM_E_NONE;
      case BCM_SWITCH_DHCP_PKT_TO_CPU:
        a.chip.dhcp_trap = arg != 0;
        return BCM_E_NONE;
      default:
        return BCM_E_UNAVAIL;
    }
  });
}

int bcm_switch_control_get(int unit, bcm_switch_control_t type, int* arg) {
  if (arg == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    switch (type) {
      case BCM_SWITCH_IGMP_PKT_TO_CPU:
        *arg = a.chip.igmp_trap ? 1 : 0;
        return BCM_E_NONE;
      case BCM_SWITCH_DHCP_PKT_TO_CPU:
        *arg = a.chip.dhcp_trap ? 1 : 0;
        return BCM_E_NONE;
      default:
        return BCM_E_UNAVAIL;
    }
  });
}

int bcmx_switch_control_set(bcm_switch_control_t type, int arg) {
  return bcm_switch_control_set(kit::kBcmxUnit, type, arg);
}

int bcmx_switch_control_get(bcm_switch_control_t type, int* arg) {
  return bcm_switch_control_get(kit::kBcmxUnit, type, arg);
}

int bcm_igmp_snooping_init(int unit) { return kit::check_unit(unit); }

int bcm_igmp_snooping_enable_set(int unit, int enable) {
  return bcm_switch_control_set(unit, BCM_SWITCH_IGMP_PKT_TO_CPU, enable);
}

int bcm_igmp_snooping_enable_get(int unit, int* enable) {
  return bcm_switch_control_get(unit, BCM_SWITCH_IGMP_PKT_TO_CPU, enable);
}

int bcmx_igmp_snooping_init() { return bcm_igmp_snooping_init(kit::kBcmxUnit); }
int bcmx_igmp_snooping_enable_set(int enable) { return bcm_igmp_snooping_enable_set(kit::kBcmxUnit, enable); }
int bcmx_igmp_snooping_enable_get(int* enable) { return bcm_igmp_snooping_enable_get(kit::kBcmxUnit, enable); }
