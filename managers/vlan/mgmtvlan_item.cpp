#include "managers/vlan/mgmtvlan_item.h"

#include "core/config/mgmtvlan.h"

int32_t mgmtvlan_serialize(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 2u);
    case SERIALIZE_OP_LOAD: {
      uint32_t vid = 0;
      if (io->load_u32(&vid) != 4) return -1;
      mgmtvlan_set(vid);
      // Into the new VLAN first, then out of VLAN 1, so the CPU is never cut off.
      if (vid != 1) {
        cpuport_vlan_add(vid);
        cpuport_vlan_remove(1);
      }
      return 4;
    }
    case SERIALIZE_OP_SAVE: {
      uint32_t vid = 0;
      mgmtvlan_get(&vid);
      if (io->save_u32(vid) != 4) return -1;
      return 4;
    }
    case SERIALIZE_OP_LOAD_DEFAULTS:
      mgmtvlan_set(1);
      return 0;
    default:
      return 4;
  }
}
