#include "core/system/system_reboot.h"

#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/sal.h"

void system_reboot() {
  bcm_unit_info_t info;
  if (bcm_unit_info_get(0, &info) == BCM_E_NONE) {
    for (int port = 0; port < 64; ++port) {
      if (BCM_PBMP_MEMBER(info.port_pbmp, port)) bcm_port_enable_set(0, port, 0);
    }
  }
  bcm_l2_init(0);
  bcm_mcast_init(0);
  sal_reboot();
}
