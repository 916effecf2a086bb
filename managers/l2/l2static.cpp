#include "managers/l2/l2static.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/ports/board.h"
#include "managers/portsec/portsec.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kStaticFlag = BCM_L2_STATIC;
constexpr uint8_t kSlowProtocols[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02};
constexpr uint8_t kPae[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
// The ports whose port security the stored configuration keeps.
constexpr int32_t kSecuredPorts = 24;
// Units the kit may hold; the first that does not answer ends a walk.
constexpr int kMaxUnits = 8;

std::array<l2static_entry, kL2StaticMax> g_static{};
uint8_t g_static_count = 0;

struct Snapshot {
  std::vector<l2static_entry> entries;
  uint32_t static_count = 0;
};
Snapshot g_snap;
// Several sessions list the table at once: each fill, read and clear is whole.
std::mutex g_snap_lock;

void snapshot_clear_locked() {
  g_snap.entries.clear();
  g_snap.static_count = 0;
}

bool same_key(const l2static_entry& a, const l2static_entry& key) {
  return a.addr.vid == key.addr.vid && std::memcmp(a.addr.mac, key.addr.mac, 6) == 0;
}


bool unit_present(int unit) {
  bcm_unit_info_t info;
  return unit < kMaxUnits && bcm_unit_info_get(unit, &info) == BCM_E_NONE;
}

int traverse_cb(int unit, bcm_l2_addr_t* a, void*) {
  if ((a->flags & BCM_L2_MCAST) != 0) return 0;
  bcm_unit_info_t info;
  if (bcm_unit_info_get(unit, &info) != BCM_E_NONE) return 0;
  if (a->port < 0 || a->port >= BCM_UNIT_PORTS || !BCM_PBMP_MEMBER(info.port_pbmp, a->port)) return 0;
  if ((info.port_flags[a->port] & 0x60) != 0) return 0;
  if (g_snap.entries.size() >= static_cast<size_t>(kL2SnapshotMax)) return 0;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(unit, a->port);
  if (lport == BCMX_LPORT_INVALID) return 0;
  l2static_entry e;
  e.addr.flags = a->flags;
  std::memcpy(e.addr.mac, a->mac, 6);
  e.addr.vid = a->vid;
  e.addr.lport = lport;
  e.addr.tgid = a->tgid;
  e.addr.rtag = a->rtag;
  e.addr.cos_dst = a->cos_dst;
  e.addr.cos_src = a->cos_src;
  e.addr.modid = a->modid;
  e.used = 1;
  g_snap.entries.push_back(e);
  if (a->flags == kStaticFlag) ++g_snap.static_count;
  return 0;
}

}  // namespace

int l2static_init() {
  g_static = {};
  g_static_count = 0;
  l2static_reserved_install();
  return 1;
}

void l2static_reserved_install() {
  if (bcmx_l2_bpdu_count() <= 2) return;
  bcmx_l2_bpdu_set(1, kSlowProtocols);
  bcmx_l2_bpdu_set(2, kPae);
}

int l2static_count() { return g_static_count; }

int l2static_add(const l2static_entry* e) {
  if (e == nullptr || g_static_count >= kL2StaticMax || (e->addr.mac[0] & 1) != 0) return 0;
  bcmx_l2_addr_t rec = e->addr;
  if (bcmx_l2_addr_add(&rec, nullptr) != BCM_E_NONE) return 0;
  g_static[g_static_count] = *e;
  g_static[g_static_count].used = 1;
  ++g_static_count;
  return 1;
}

int l2static_delete(const l2static_entry* key) {
  if (key == nullptr) return 0;
  for (int i = 0; i < g_static_count; ++i) {
    if (g_static[i].used == 0 || !same_key(g_static[i], *key)) continue;
    if (bcmx_l2_addr_delete(key->addr.mac, key->addr.vid) != BCM_E_NONE) return 0;
    for (int j = i; j + 1 < g_static_count; ++j) g_static[j] = g_static[j + 1];
    g_static[g_static_count - 1] = l2static_entry{};
    --g_static_count;
    return 1;
  }
  return 0;
}

int l2static_get_by_index(int32_t index, l2static_entry* out) {
  if (out == nullptr || index < 0 || index >= g_static_count) return 0;
  *out = g_static[index];
  return 1;
}

int l2static_exists(const l2static_entry* key) {
  if (key == nullptr) return 0;
  for (int i = 0; i < g_static_count; ++i) {
    if (g_static[i].used != 0 && same_key(g_static[i], *key)) return 1;
  }
  return 0;
}

int l2table_clear_dynamic() {
  for (int unit = 0; unit_present(unit); ++unit) bcm_robo_l2_clear(unit);
  for (int32_t p = 1; p <= kSecuredPorts; ++p) {
    uint32_t lport = 0;
    if (uport_to_ulpm(p, &lport) != 0) continue;
    uint32_t mode = 0;
    uint32_t limit = 0;
    portsec_mode_get(static_cast<int32_t>(lport), &mode, &limit);
    portsec_mode_set(static_cast<int32_t>(lport), mode, limit);
  }
  sal_usleep(450000);
  return 1;
}

void l2table_snapshot_clear() {
  std::lock_guard<std::mutex> lk(g_snap_lock);
  snapshot_clear_locked();
}

int l2table_snapshot_fill() {
  std::lock_guard<std::mutex> lk(g_snap_lock);
  snapshot_clear_locked();
  for (int unit = 0; unit_present(unit); ++unit) bcm_l2_traverse(unit, traverse_cb, nullptr);
  return 0;
}

int l2table_snapshot_count(int32_t kind) {
  std::lock_guard<std::mutex> lk(g_snap_lock);
  const auto all = static_cast<int>(g_snap.entries.size());
  switch (kind) {
    case 0:
      return all;
    case 1:
      return static_cast<int>(g_snap.static_count);
    case 2:
      return all - static_cast<int>(g_snap.static_count);
    default:
      return -4;
  }
}

int l2table_snapshot_get_by_index(int32_t index, l2static_entry* out) {
  std::lock_guard<std::mutex> lk(g_snap_lock);
  if (out == nullptr || index < 0 || index >= static_cast<int32_t>(g_snap.entries.size())) return 0;
  *out = g_snap.entries[static_cast<size_t>(index)];
  return 1;
}

int l2table_wait_key(uint8_t* key) {
  if (key == nullptr) return 0;
  return con_getc(key, 0) == 1 ? 1 : 0;
}
