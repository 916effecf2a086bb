#include "lldp/lldp_seams.h"

// The VLAN manager does not keep a VLAN table yet: every port is a member
// of the default VLAN 1 only.
uint32_t lldp_port_vlans(uint32_t uport, uint16_t* vids, uint32_t max) {
  if (uport == 0) return 0;
  if (max > 0 && vids != nullptr) vids[0] = 1;
  return 1;
}

// LACP is not built yet: no port has an LACP record.
int lldp_lacp_admin_key(uint32_t /*port_index*/, uint16_t* /*key*/) { return 279; }
