#include "auth/tacacs/tacplus_item.h"

#include <openssl/crypto.h>

#include <array>

#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"

namespace {

constexpr int32_t kSize = 2 + static_cast<int32_t>(kTacTableSize);

// The record holds the servers' keys: wiped after each use.
struct Record {
  std::array<uint8_t, kSize> b{};
  ~Record() { OPENSSL_cleanse(b.data(), b.size()); }
};

}  // namespace

int32_t tacplus_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kTacplusItemVersion);
    case SERIALIZE_OP_LOAD: {
      Record r;
      if (io == nullptr || io->load_bytes == nullptr || io->load_bytes(r.b.data(), kSize) < 0) return -1;
      tac_set_login_method(r.b[0]);
      tac_set_server_count(r.b[1]);
      tac_set_server_table(r.b.data() + 2);
      return kSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      Record r;
      tac_get_login_method(&r.b[0]);
      tac_get_server_count(&r.b[1]);
      tac_get_server_table(r.b.data() + 2);
      return io->save_bytes(r.b.data(), kSize) < 0 ? -1 : kSize;
    }
    default:
      return kSize;
  }
}
