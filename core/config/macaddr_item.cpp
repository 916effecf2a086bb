#include "core/config/macaddr_item.h"

#include "core/kit/fcfg.h"
#include "core/net/addr_parse.h"
#include "platform/board/nvram.h"

int32_t macaddr_item_cb(uint32_t op, const ConfigAccessors*) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD_DEFAULTS: {
      FcfgHandle* block = fcfg_open();
      const char* mac = fcfg_get(block, "macaddr");
      uint8_t bytes[6];
      if (mac != nullptr && mac_from_string(mac, bytes) == 0) nvram_set("et1macaddr", mac);
      if (block != nullptr) fcfg_close(block, 0);
      return 0;
    }
    default:
      return 0;
  }
}
