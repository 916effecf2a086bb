#include "lldp/lldp_seams.h"

#include <algorithm>

#include "core/ports/lacp_ports.h"
#include "managers/vlan/vlanmgr.h"

uint32_t lldp_port_vlans(uint32_t uport, uint16_t* vids, uint32_t max) {
  if (uport == 0) return 0;
  uint32_t n = 0;
  for (uint32_t row = 0; row < kVlanRows; ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    if (vid == kVlanFreeVid || wss_vlanmgr_port_is_member(vid, uport) != 1) continue;
    if (vids != nullptr && n < max) vids[n] = static_cast<uint16_t>(vid);
    ++n;
  }
  if (vids != nullptr) std::sort(vids, vids + std::min(n, max));
  return n;
}

int lldp_lacp_admin_key(uint32_t port_index, uint16_t* key) {
  const auto p = static_cast<int32_t>(port_index);
  if (int rc = lacp_port_check(p); rc != 0) return rc;
  return lacp_port_admin_key(p, key);
}
