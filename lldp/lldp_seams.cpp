#include "lldp/lldp_seams.h"

#include "lacp/lam_config.h"

// The VLAN manager does not keep a VLAN table yet: every port is a member
// of the default VLAN 1 only.
uint32_t lldp_port_vlans(uint32_t uport, uint16_t* vids, uint32_t max) {
  if (uport == 0) return 0;
  if (max > 0 && vids != nullptr) vids[0] = 1;
  return 1;
}

int lldp_lacp_admin_key(uint32_t port_index, uint16_t* key) {
  const auto p = static_cast<int32_t>(port_index);
  if (int rc = FE_LamGetPortInfo(p, nullptr); rc != 0) return rc;
  return FE_LamGetPortAdminKey(p, key);
}
