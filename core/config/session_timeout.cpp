#include "core/config/session_timeout.h"

#include <atomic>

namespace {

constexpr uint16_t kVersion = 1;
constexpr int32_t kSize = 4;

std::atomic<uint32_t> g_timeout{300};

}  // namespace

void session_set_timeout(uint32_t seconds) { g_timeout = seconds; }
uint32_t session_get_timeout() { return g_timeout.load(); }

int32_t timeout_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kVersion);
    case SERIALIZE_OP_LOAD: {
      uint32_t v = 0;
      if (io->load_u32(&v) != 4) return -1;
      session_set_timeout(v);
      return kSize;
    }
    case SERIALIZE_OP_SAVE:
      return io->save_u32(session_get_timeout()) == 4 ? kSize : -1;
    default:
      return kSize;
  }
}
