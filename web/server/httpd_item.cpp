#include "web/server/httpd_item.h"

#include <atomic>

namespace {

constexpr uint16_t kVersion = 1;
constexpr int32_t kSize = 1;  // one digit

std::atomic<uint32_t> g_https_mode{0};
std::atomic<uint32_t> g_httpd_enabled{1};

}  // namespace

uint32_t https_get_mode() { return g_https_mode.load(); }

int https_set_mode(uint32_t mode) {
  g_https_mode = mode;
  return 0;
}

uint32_t httpd_enabled_get() { return g_httpd_enabled.load(); }

int32_t httpd_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kVersion);
    case SERIALIZE_OP_LOAD: {
      const char* t = io->load_string();
      if (t == nullptr) {
        g_httpd_enabled = 1;
        g_https_mode = 1;
        return kSize;
      }
      // Anything but one digit 0-3 is not this item's text: keep the settings.
      if (t[0] < '0' || t[0] > '3' || t[1] != '\0') return -1;
      uint32_t v = static_cast<uint32_t>(t[0] - '0');
      g_httpd_enabled = v & 1u;
      g_https_mode = (v >> 1) & 1u;
      return kSize;
    }
    case SERIALIZE_OP_SAVE: {
      const char t[2] = {static_cast<char>('0' + ((g_httpd_enabled.load() & 1u) | (g_https_mode.load() & 1u) << 1)),
                         '\0'};
      io->save_string(t);
      return kSize;
    }
    default:
      return kSize;
  }
}
