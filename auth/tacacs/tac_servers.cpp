#include "auth/tacacs/tac_servers.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core/proto/byte_order.h"

namespace {

// Offsets within a row (little-endian multi-byte fields).
constexpr uint32_t kOffPriority = 16;
constexpr uint32_t kOffKey = 18;
constexpr uint32_t kOffPort = 38;
constexpr uint32_t kOffTimeout = 40;

std::mutex g_mu;
std::array<uint8_t, kTacTableSize> g_table{};
uint8_t g_count = 0;

uint8_t* row(uint32_t i) { return g_table.data() + i * kTacRowSize; }

uint8_t count_locked() { return g_count > kTacMaxServers ? kTacMaxServers : g_count; }

// Stored texts may come from a damaged record: read them bounded.
void copy_text(char* out, const uint8_t* field, uint32_t size) {
  std::memcpy(out, field, size);
  out[size - 1] = '\0';
}

void remove_locked(uint32_t at) {
  const uint8_t n = count_locked();
  for (uint32_t i = at; i + 1 < n; ++i) std::memcpy(row(i), row(i + 1), kTacRowSize);
  std::memset(row(n - 1u), 0, kTacRowSize);
  g_count = static_cast<uint8_t>(n - 1);
}

}  // namespace

int tac_set_server_count(uint8_t count) {
  std::lock_guard lk(g_mu);
  g_count = count > kTacMaxServers ? kTacMaxServers : count;
  return 0;
}

int tac_get_server_count(uint8_t* out) {
  std::lock_guard lk(g_mu);
  if (out != nullptr) *out = count_locked();
  return 0;
}

int tac_set_server_table(const uint8_t* rows) {
  if (rows == nullptr) return 0;
  std::lock_guard lk(g_mu);
  std::memcpy(g_table.data(), rows, kTacTableSize);
  return 0;
}

int tac_get_server_table(uint8_t* rows) {
  if (rows == nullptr) return 0;
  std::lock_guard lk(g_mu);
  std::memcpy(rows, g_table.data(), kTacTableSize);
  return 0;
}

int tac_add_server(const char* address, uint16_t priority, const char* key, uint16_t port, int8_t timeout) {
  if (address == nullptr) return kTacBadIndex;
  if (key == nullptr) key = "";
  if (std::strlen(address) >= kTacAddressSize || std::strlen(key) >= kTacKeySize) return kTacBadIndex;
  std::lock_guard lk(g_mu);
  const uint8_t n = count_locked();
  if (n >= kTacMaxServers) return kTacListFull;
  for (uint32_t i = 0; i < n; ++i) {
    char a[kTacAddressSize];
    copy_text(a, row(i), kTacAddressSize);
    if (std::strcmp(a, address) == 0) return kTacDupAddress;
  }
  uint32_t at = 0;
  while (at < n && le16_get(row(at) + kOffPriority) <= priority) {
    if (le16_get(row(at) + kOffPriority) == priority) return kTacDupPriority;
    ++at;
  }
  for (uint32_t i = n; i > at; --i) std::memcpy(row(i), row(i - 1), kTacRowSize);
  uint8_t* r = row(at);
  std::memset(r, 0, kTacRowSize);
  std::memcpy(r, address, std::strlen(address));
  le16_put(r + kOffPriority, priority);
  std::memcpy(r + kOffKey, key, std::strlen(key));
  le16_put(r + kOffPort, port);
  r[kOffTimeout] = static_cast<uint8_t>(timeout);
  g_count = static_cast<uint8_t>(n + 1);
  return 0;
}

int tac_delete_server(const char* address) {
  if (address == nullptr) return kTacNoSuchServer;
  std::lock_guard lk(g_mu);
  const uint8_t n = count_locked();
  for (uint32_t i = 0; i < n; ++i) {
    char a[kTacAddressSize];
    copy_text(a, row(i), kTacAddressSize);
    if (std::strcmp(a, address) == 0) {
      remove_locked(i);
      return 0;
    }
  }
  return kTacNoSuchServer;
}

int tac_delete_server_index(int32_t index) {
  std::lock_guard lk(g_mu);
  if (index < 0 || index >= count_locked()) return kTacBadIndex;
  remove_locked(static_cast<uint32_t>(index));
  return 0;
}

bool tac_server_row(int32_t index, TacServer* out) {
  std::lock_guard lk(g_mu);
  if (out == nullptr || index < 0 || index >= count_locked()) return false;
  const uint8_t* r = row(static_cast<uint32_t>(index));
  copy_text(out->address, r, kTacAddressSize);
  out->priority = le16_get(r + kOffPriority);
  copy_text(out->key, r + kOffKey, kTacKeySize);
  out->port = le16_get(r + kOffPort);
  out->timeout = r[kOffTimeout];
  return true;
}

int tac_get_server(char* address, uint16_t* priority, char* key, uint16_t* port, uint8_t* timeout, int32_t index) {
  uint8_t n = 0;
  tac_get_server_count(&n);
  if (n == 0) return kTacBadIndex;
  TacServer s{};
  if (!tac_server_row(index, &s)) return kTacNoSuchServer;
  if (address != nullptr) std::memcpy(address, s.address, kTacAddressSize);
  if (priority != nullptr) *priority = s.priority;
  if (key != nullptr) std::memcpy(key, s.key, kTacKeySize);
  if (port != nullptr) *port = s.port;
  if (timeout != nullptr) *timeout = s.timeout;
  std::memset(s.key, 0, sizeof s.key);
  return 0;
}
