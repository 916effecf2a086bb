#include "core/config/macaddr_item.h"

#include <cstdio>

#include "core/kit/fcfg.h"
#include "core/net/addr_parse.h"
#include "platform/board/nvram.h"

namespace {

// The factory block's MAC address text into out; false when it has none
// that parses.
bool factory_mac_text(char* out, size_t size) {
  FcfgHandle* block = fcfg_open();
  const char* mac = fcfg_get(block, "macaddr");
  uint8_t bytes[6];
  const bool ok = mac != nullptr && mac_from_string(mac, bytes) == 0;
  if (ok) std::snprintf(out, size, "%s", mac);
  if (block != nullptr) fcfg_close(block, 0);
  return ok;
}

}  // namespace

int32_t macaddr_item_cb(uint32_t op, const ConfigAccessors*) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD_DEFAULTS: {
      char mac[32];
      if (factory_mac_text(mac, sizeof mac)) nvram_set("et1macaddr", mac);
      return 0;
    }
    default:
      return 0;
  }
}

int board_mac_text(char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  if (const char* text = nvram_get("et1macaddr"); text != nullptr) {
    std::snprintf(out, size, "%s", text);
    return 0;
  }
  if (factory_mac_text(out, size)) return 0;
  out[0] = '\0';
  return -1;
}
