#include "cli/ssh/ssh_item.h"

#include "cli/ssh/sshd.h"

namespace {

constexpr int32_t kSize = 1;

}  // namespace

int32_t ssh_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kSshItemVersion);
    case SERIALIZE_OP_LOAD: {
      uint8_t on = 0;
      if (io == nullptr || io->load_bytes == nullptr || io->load_bytes(&on, 1) < 0) return -1;
      ssh_enabled_set(on != 0 ? 1 : 0);
      return kSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      const uint8_t on = ssh_enabled_get() != 0 ? 1 : 0;
      return io->save_bytes(&on, 1) < 0 ? -1 : kSize;
    }
    default:
      return kSize;
  }
}
