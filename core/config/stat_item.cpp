#include "core/config/stat_item.h"

#include "core/ports/board.h"
#include "platform/kit/bcm_stat.h"

int32_t stat_item_cb(uint32_t op, const ConfigAccessors*) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD_DEFAULTS:
      for (int32_t p = 1; p <= board_info().uport_count; ++p) {
        uint32_t lport = 0;
        if (uport_to_ulpm(p, &lport) == 0) bcmx_stat_clear(static_cast<bcmx_lport_t>(lport));
      }
      return 0;
    default:
      return 0;
  }
}
