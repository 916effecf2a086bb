#include "core/ports/lacp_ports.h"

#include <atomic>

namespace {

constexpr int kNoLacpRecord = 279;

std::atomic<int (*)(int32_t)> g_check{nullptr};
std::atomic<int (*)(int32_t, uint16_t*)> g_admin_key{nullptr};

}  // namespace

void lacp_ports_register(const LacpPortReaders& readers) {
  g_check.store(readers.check);
  g_admin_key.store(readers.admin_key);
}

int lacp_port_check(int32_t port_index) {
  const auto check = g_check.load();
  return check != nullptr ? check(port_index) : kNoLacpRecord;
}

int lacp_port_admin_key(int32_t port_index, uint16_t* key) {
  const auto admin_key = g_admin_key.load();
  return admin_key != nullptr ? admin_key(port_index, key) : kNoLacpRecord;
}
