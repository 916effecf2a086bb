#include "cli/shell/shell_sources.h"

#include "core/config/held_item.h"
#include "core/ports/board.h"
#include "platform/kit/bcm_port.h"

// The VLAN manager that owns "mgmtvlan" is not part of this build: until it
// is, the store holds the item's record, whose first four bytes are the id.
uint32_t shell_mgmt_vlan() {
  const auto rec = config_held_record("mgmtvlan");
  if (rec.size() < 4) return 1;
  return static_cast<uint32_t>(rec[0]) | static_cast<uint32_t>(rec[1]) << 8 | static_cast<uint32_t>(rec[2]) << 16 |
         static_cast<uint32_t>(rec[3]) << 24;
}

// The port manager programs each PVID into the chip, so the chip's value is
// the port manager's.
uint32_t shell_port_pvid(int32_t uport) {
  uint32_t lport = 0;
  bcm_vlan_t vid = 1;
  if (uport_to_ulpm(uport, &lport) == 0) bcmx_port_untagged_vlan_get(static_cast<bcmx_lport_t>(lport), &vid);
  return vid;
}
