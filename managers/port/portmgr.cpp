#include "managers/port/portmgr.h"

#include "core/ports/board.h"
#include "platform/kit/bcm_port.h"

int wss_portmgr_init() { return 0; }
int wss_portmgr_pvid_init() { return 1; }

// Without the port manager's own table the chip's untagged VLAN of the port
// is its PVID.
uint32_t wss_portmgr_pvid_get(uint32_t port_index) {
  uint32_t lport = 0;
  bcm_vlan_t vid = 1;
  if (uport_to_ulpm(static_cast<int32_t>(port_index + 1), &lport) == 0) {
    bcmx_port_untagged_vlan_get(static_cast<bcmx_lport_t>(lport), &vid);
  }
  return vid;
}
