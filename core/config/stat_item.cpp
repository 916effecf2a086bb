#include "core/config/stat_item.h"

#include <atomic>

namespace {

std::atomic<StatDefaultsHook> g_hook{nullptr};

}  // namespace

void stat_item_defaults_hook_set(StatDefaultsHook hook) { g_hook.store(hook); }

int32_t stat_item_cb(uint32_t op, const ConfigAccessors*) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD_DEFAULTS:
      if (const StatDefaultsHook hook = g_hook.load(); hook != nullptr) hook();
      return 0;
    default:
      return 0;
  }
}
