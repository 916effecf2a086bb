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

int32_t lacp_port_lag(int32_t uport) {
  // Keys 1..3 are the operator's LAGs; other keys (the default 1000 + port)
  // leave the port alone.
  if (lacp_port_check(uport - 1) != 0) return 0;
  uint16_t key = 0;
  if (lacp_port_admin_key(uport - 1, &key) != 0) return 0;
  return key >= 1 && key <= 3 ? key : 0;
}
