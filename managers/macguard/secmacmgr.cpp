#include "managers/macguard/secmacmgr.h"

#include <array>
#include <cstring>

#include "managers/portauth/port_auth.h"

namespace {

uint32_t g_enable = 0;
int32_t g_limit = kSecmacEntries;
std::array<secmac_entry, kSecmacEntries> g_table{};
int32_t g_count = 0;
std::array<uint8_t, 64> g_ports{};

bool same_key(const secmac_entry& e, const secmac_entry& key) {
  return e.addr.vid == key.addr.vid && std::memcmp(e.addr.mac, key.addr.mac, 6) == 0;
}

// Removes entry i from the chip and the table; false when the chip refuses.
bool remove_at(int32_t i) {
  if (bcmx_l2_addr_delete(g_table[i].addr.mac, g_table[i].addr.vid) != BCM_E_NONE) return false;
  for (int32_t j = i; j + 1 < g_count; ++j) g_table[j] = g_table[j + 1];
  --g_count;
  g_table[g_count] = secmac_entry{};
  return true;
}

}  // namespace

void wss_secmacmgr_reset() {
  g_enable = 0;
  g_limit = kSecmacEntries;
  g_table = {};
  g_count = 0;
  g_ports = {};
}

void wss_secmacmgr_enable_set(uint32_t enable) { g_enable = enable != 0 ? 1 : 0; }
uint32_t wss_secmacmgr_enable_get() { return g_enable; }

int wss_secmacmgr_l2addr_maxnum_set(int32_t n) {
  if (n > kSecmacEntries) return 0;
  g_limit = n;
  return 1;
}
int32_t wss_secmacmgr_l2addr_maxnum_get() { return g_limit; }
int32_t wss_secmacmgr_l2addr_num_get() { return g_count; }

int wss_secmacmgr_l2addr_add(const secmac_entry* e) {
  if (e == nullptr || g_count >= kSecmacEntries || (e->addr.mac[0] & 1) != 0) return 0;
  bcmx_l2_addr_t addr = e->addr;
  if (bcmx_l2_addr_add(&addr, nullptr) != BCM_E_NONE) return 0;
  g_table[g_count] = *e;
  g_table[g_count].used = 1;
  ++g_count;
  return 1;
}

int wss_secmacmgr_l2addr_delete(const secmac_entry* key) {
  if (key == nullptr) return 0;
  for (int32_t i = 0; i < g_count; ++i) {
    if (g_table[i].used == 1 && same_key(g_table[i], *key)) return remove_at(i) ? 1 : 0;
  }
  return 1;
}

int wss_secmacmgr_l2addr_get_by_index(int32_t index, secmac_entry* out) {
  if (index < 0 || index >= g_count || out == nullptr) return 0;
  *out = g_table[index];
  return 1;
}

int wss_secmacmgr_l2addr_exists(const secmac_entry* key) {
  if (key == nullptr) return 0;
  for (int32_t i = 0; i < g_count; ++i) {
    if (same_key(g_table[i], *key)) return 1;
  }
  return 0;
}

int wss_secmacmgr_port_mode_set(int32_t lport, uint32_t flags) {
  if ((flags & kSecmacGuarded) != 0) {
    flags |= kSecmacGuardExtra;
    for (int32_t i = 0; i < g_count;) {
      if (g_table[i].addr.lport != lport) {
        ++i;
        continue;
      }
      if (!remove_at(i)) break;
      i = 0;
    }
    bcmx_l2_addr_delete_by_port(lport, 0);
  }
  return port_auth_guard_set(lport, flags);
}

void wss_secmacmgr_port_mode_get(int32_t lport, uint32_t* flags) {
  if (flags != nullptr) *flags = port_auth_guard_get(lport);
}

void wss_secmacmgr_ports_store(const uint8_t block[64]) { std::memcpy(g_ports.data(), block, g_ports.size()); }
