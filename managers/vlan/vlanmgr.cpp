#include "managers/vlan/vlanmgr.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/proto/handler_list.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/gvrp/gvrp.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"

namespace {

struct Slot {
  uint8_t in_use = 0;
  uint8_t detail = 0;
  uint16_t vid = kVlanFreeVid;
  uint8_t is_static = 0;
};

struct Detail {
  uint32_t in_use = 0;
  UserPortBitmap member;
  UserPortBitmap untagged;
  std::array<char, kVlanNameMax + 1> name{};
};

struct Handler {
  bool used = false;
  uint64_t seq = 0;
  vlanmgr_handler_t handler = nullptr;
};
constexpr size_t kHandlers = 16;

std::array<Slot, kVlanRows> g_rows;
std::array<Detail, kVlanRows> g_details;
uint16_t g_count = 0;
uint32_t g_deletes = 0;
uint32_t g_mode = kVlanMode8021q;
sal_mutex_t g_lock = nullptr;
sal_mutex_t g_cb_lock = nullptr;
std::array<Handler, kHandlers> g_handlers{};  // called oldest first
// Notifications queued for "bcmDPC" and not yet finished.
std::atomic<int> g_in_flight{0};
// Per user port (index uport - 1): where the port may send in port-based mode.
std::array<bcmx_lplist_t, kMaxUports> g_egress{};
bool g_egress_present = false;

constexpr uint32_t kFlagsCpu = BCMX_PORT_F_CPU;

int32_t ports() { return board_info().uport_count; }

// Ports a bitmap can name: 1 .. 8 x bytes - 1, never beyond the board.
int32_t last_port(const UserPortBitmap* b) {
  if (b == nullptr || b->bytes == nullptr || b->count == 0) return 0;
  const int32_t n = static_cast<int32_t>(b->count * 8) - 1;
  return n < ports() ? n : ports();
}

bool test(const UserPortBitmap* b, int32_t p) {
  return b != nullptr && b->bytes != nullptr && p >= 0 && static_cast<uint32_t>(p / 8) < b->count &&
         ((b->bytes[p / 8] >> (p % 8)) & 1) != 0;
}

int alloc_map(UserPortBitmap* b) {
  b->count = 0;
  b->bytes = nullptr;
  return upbmp_alloc(b, ports());
}

void free_map(UserPortBitmap* b) {
  upbmp_free(b);
  b->count = 0;
  b->bytes = nullptr;
}

// Copies src into dst (dst already allocated; extra bytes cleared).
void copy_map(UserPortBitmap* dst, const UserPortBitmap* src) {
  if (dst == nullptr || dst->bytes == nullptr) return;
  std::memset(dst->bytes, 0, dst->count);
  if (src == nullptr || src->bytes == nullptr) return;
  std::memcpy(dst->bytes, src->bytes, src->count < dst->count ? src->count : dst->count);
}

bool same_maps(const UserPortBitmap* a, const UserPortBitmap* b) {
  for (int32_t p = 0; p <= ports(); ++p) {
    if (test(a, p) != test(b, p)) return false;
  }
  return true;
}

void release_detail(Detail& d) {
  free_map(&d.member);
  free_map(&d.untagged);
  d.in_use = 0;
  d.name.fill('\0');
}

int find_row(uint32_t vid) {
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].in_use != 0 && g_rows[r].vid == vid) return static_cast<int>(r);
  }
  return -1;
}

Detail* detail_of(uint32_t vid) {
  const int r = find_row(vid);
  return r < 0 ? nullptr : &g_details[g_rows[static_cast<size_t>(r)].detail];
}

// ---- static multicast groups ---------------------------------------------------------

bool port_holds_static_group(uint32_t vid, int32_t p) {
  return mcastmgr_vlan_port_in_group(vid, static_cast<uint32_t>(p)) == 1;
}
void static_groups_clear() { mcastmgr_addr_clear_all(); }

// ---- notifications ------------------------------------------------------------------

void release_record(vlanmgr_cb_record* rec) {
  free_map(&rec->member);
  free_map(&rec->untagged);
  free_map(&rec->old_member);
  free_map(&rec->old_untagged);
  sal_free(rec);
}

void dispatch(void* owner, void*, void*, void*) {
  auto* rec = static_cast<vlanmgr_cb_record*>(owner);
  {
    SalLock lk(g_cb_lock);
    handler_list::walk_held(g_handlers, handler_list::Order::OldestFirst, [rec](const Handler& h) {
      h.handler(rec);
      return false;
    });
  }
  release_record(rec);
  --g_in_flight;
}

// Queues the change and records the new maps in the detail record. Returns
// false when nothing was queued (the caller then records the maps itself).
bool notify(uint32_t event, uint32_t vid, Detail& d, const UserPortBitmap* member, const UserPortBitmap* untagged) {
  if (event == 3 && same_maps(member, &d.member) && same_maps(untagged, &d.untagged)) return true;
  void* mem = sal_alloc(sizeof(vlanmgr_cb_record), "vlanmgr cb");
  if (mem == nullptr) return false;
  auto* rec = new (mem) vlanmgr_cb_record{};
  bool ok = alloc_map(&rec->member) == 0 && alloc_map(&rec->untagged) == 0;
  if (ok && event == 3) ok = alloc_map(&rec->old_member) == 0 && alloc_map(&rec->old_untagged) == 0;
  if (!ok) {
    release_record(rec);
    return false;
  }
  rec->event = event;
  rec->vid = vid;
  if (event == 2) {
    copy_map(&rec->member, &d.member);
    copy_map(&rec->untagged, &d.untagged);
  } else {
    if (event == 3) {
      copy_map(&rec->old_member, &d.member);
      copy_map(&rec->old_untagged, &d.untagged);
    }
    copy_map(&rec->member, member);
    copy_map(&rec->untagged, untagged);
    copy_map(&d.member, member);
    copy_map(&d.untagged, untagged);
  }
  rec->arg = 0;
  // Handlers never run under "VLANMGR": with the deferred-call queue full
  // the notification is dropped.
  ++g_in_flight;
  if (sal_dpc(dispatch, rec, nullptr, nullptr, nullptr) != 0) {
    --g_in_flight;
    release_record(rec);
  }
  return true;
}

void record_change(uint32_t event, uint32_t vid, Detail& d, const UserPortBitmap* member,
                   const UserPortBitmap* untagged) {
  if (!notify(event, vid, d, member, untagged)) {
    copy_map(&d.member, member);
    copy_map(&d.untagged, untagged);
  }
}

// ---- creating ---------------------------------------------------------------------

int create_locked(uint32_t vid) {
  if (vid < 2 || vid > 4094) return -13;
  if (g_count >= kVlanRows) return -6;
  if (find_row(vid) >= 0) return -8;
  uint32_t at = g_count;
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].vid > vid) {
      at = r;
      break;
    }
  }
  const uint32_t limit = g_mode == kVlanModePortBased ? kVlanGroups : kVlanRows;
  uint32_t detail = limit;
  for (uint32_t i = 0; i < limit; ++i) {
    if (g_details[i].in_use == 0) {
      detail = i;
      break;
    }
  }
  if (detail == limit) return -11;
  const int rv = bcmx_vlan_create(static_cast<bcm_vlan_t>(vid));
  if (rv != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "bcmx_vlan_create %s: %s", "falhou", bcm_errmsg(rv));
    return rv;
  }
  Detail& d = g_details[detail];
  if (alloc_map(&d.member) != 0 || alloc_map(&d.untagged) != 0) {
    free_map(&d.member);
    free_map(&d.untagged);
    bcmx_vlan_destroy(static_cast<bcm_vlan_t>(vid));
    return -2;
  }
  for (uint32_t r = g_count; r > at; --r) g_rows[r] = g_rows[r - 1];
  g_rows[at] = Slot{1, static_cast<uint8_t>(detail), static_cast<uint16_t>(vid), 0};
  d.in_use = 1;
  d.name.fill('\0');
  ++g_count;
  return 0;
}

// ---- port programming ---------------------------------------------------------------

struct Lists {
  bcmx_lplist_t change{};
  bcmx_lplist_t untagged{};
  ~Lists() {
    bcmx_lplist_free(&change);
    bcmx_lplist_free(&untagged);
  }
};

void add_port(bcmx_lplist_t* list, int32_t p) {
  bcmx_lport_t lp = 0;
  if (uport_lport(p, &lp)) bcmx_lplist_add(list, lp);
}

bool in_other_vlan(uint32_t vid, int32_t p) {
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].in_use == 0 || g_rows[r].vid == vid) continue;
    if (test(&g_details[g_rows[r].detail].member, p)) return true;
  }
  return false;
}

int program_ports(uint32_t vid, Detail& d, UserPortBitmap* member, const UserPortBitmap* untagged, bool rules) {
  Lists l;
  const auto bv = static_cast<bcm_vlan_t>(vid);
  const int32_t n = ports();
  for (int32_t p = 1; p <= n; ++p) {
    if (!test(&d.member, p) || test(member, p)) continue;
    if (rules) {
      if (wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) == vid) {
        upbmp_clear(member);
        upbmp_add(member, p);
        return -13;
      }
      if (port_holds_static_group(vid, p)) return kVlanErrStaticGroup;
      if (!in_other_vlan(vid, p)) return -15;
    }
    add_port(&l.change, p);
  }
  if (bcmx_lplist_count(&l.change) > 0) {
    if (bcmx_vlan_port_remove(bv, &l.change) != BCM_E_NONE) {
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s: bcmx_vlan_port_remove %s", "Configurar VLAN ", "falhou");
    }
    bcmx_lplist_clear(&l.change);
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (test(&d.untagged, p) && !test(untagged, p) && test(member, p)) add_port(&l.change, p);
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (test(untagged, p) && !test(&d.untagged, p)) {
      add_port(&l.untagged, p);
      add_port(&l.change, p);
    }
  }
  if (bcmx_vlan_port_remove(bv, &l.change) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_port_remove %s", "Configurar VLAN ", "falhou");
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (test(member, p) && !test(&d.member, p)) add_port(&l.change, p);
  }
  const int rv = bcmx_vlan_port_add(bv, &l.change, &l.untagged);
  if (rv != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_port_add %s", "Configurar VLAN ", "falhou");
    return rv;
  }
  return 0;
}

// ---- port-based egress lists --------------------------------------------------------

bcmx_lplist_t* egress(int32_t p) {
  if (!g_egress_present || p < 1 || p > ports()) return nullptr;
  return &g_egress[static_cast<size_t>(p - 1)];
}

void egress_free_all() {
  for (auto& l : g_egress) bcmx_lplist_free(&l);
  g_egress_present = false;
}

void egress_program(int32_t p) {
  bcmx_lplist_t* l = egress(p);
  bcmx_lport_t self = 0;
  if (l == nullptr || !uport_lport(p, &self)) return;
  int unit = 0;
  bcm_port_t chip_port = 0;
  if (bcmx_lport_to_unit_port(self, &unit, &chip_port) != BCM_E_NONE) return;
  bcm_pbmp_t pbmp;
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(unit);
  for (int i = 0; i < bcmx_lplist_count(l); ++i) {
    const bcmx_lport_t lp = l->lp_ports[i];
    int u = 0;
    bcm_port_t cp = 0;
    if (lp == cpu) {
      BCM_PBMP_PORT_ADD(pbmp, BCM_CPU_PORT);
    } else if (bcmx_lport_to_unit_port(lp, &u, &cp) == BCM_E_NONE && u == unit) {
      BCM_PBMP_PORT_ADD(pbmp, cp);
    }
  }
  drv_port_vlan_set(unit, chip_port, pbmp);
}

bool in_group_other_than(uint32_t g, int32_t p) {
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].vid == kVlanFreeVid || g_rows[r].vid == g) continue;
    if (test(&g_details[g_rows[r].detail].member, p)) return true;
  }
  return false;
}

bool share_other_group(uint32_t g, int32_t p, int32_t q) {
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].vid == kVlanFreeVid || g_rows[r].vid == g) continue;
    const UserPortBitmap* m = &g_details[g_rows[r].detail].member;
    if (test(m, p) && test(m, q)) return true;
  }
  return false;
}

void egress_reset(int32_t p) {
  bcmx_lplist_t* l = egress(p);
  if (l == nullptr) return;
  bcmx_lplist_clear(l);
  bcmx_lplist_populate(l, kFlagsCpu);
}

void egress_link(int32_t p, int32_t q) {
  bcmx_lplist_t* l = egress(p);
  bcmx_lport_t lq = 0;
  if (l != nullptr && uport_lport(q, &lq) && !bcmx_lplist_member(l, lq)) bcmx_lplist_add(l, lq);
}

void egress_unlink(int32_t p, int32_t q) {
  bcmx_lplist_t* l = egress(p);
  bcmx_lport_t lq = 0;
  if (l == nullptr || !uport_lport(q, &lq)) return;
  int w = 0;
  const int n = bcmx_lplist_count(l);
  for (int i = 0; i < n; ++i) {
    if (l->lp_ports[i] != lq) l->lp_ports[w++] = l->lp_ports[i];
  }
  l->lp_last = w - 1;
}

// ---- the default VLAN ----------------------------------------------------------------

void rebuild_default(uint32_t m) {
  bcmx_vlan_control_set(BCM_VLAN_CONTROL_SHARED_LEARNING, 1);
  bcmx_vlan_control_set(BCM_VLAN_CONTROL_PORT_BASED, static_cast<int>(m));
  Detail& d0 = g_details[g_rows[0].detail];
  const int32_t n = ports();
  if (m == kVlanMode8021q) {
    d0.name.fill('\0');
    egress_free_all();
  } else {
    std::strncpy(d0.name.data(), "Default", kVlanNameMax);
    if (!g_egress_present) g_egress_present = true;
    for (int32_t p = 1; p <= n; ++p) {
      bcmx_lplist_t* l = egress(p);
      bcmx_lplist_free(l);
      bcmx_lplist_init(l, n + 1, 0);
      bcmx_lplist_populate(l, kFlagsCpu);
      for (int32_t q = 1; q <= n; ++q) add_port(l, q);
    }
  }
  Lists all;  // change: CPU and user ports; untagged: user ports
  bcmx_lplist_populate(&all.change, kFlagsCpu);
  for (int32_t p = 1; p <= n; ++p) {
    add_port(&all.change, p);
    add_port(&all.untagged, p);
  }
  int unit = 0;
  bcm_port_t cp = 0;
  const bcm_pbmp_t reach_all = bcmx_lplist_to_pbmp(&all.change, 0);
  for (int32_t p = 1; p <= n; ++p) {
    bcmx_lport_t lp = 0;
    if (uport_lport(p, &lp) && bcmx_lport_to_unit_port(lp, &unit, &cp) == BCM_E_NONE) {
      drv_port_vlan_set(unit, cp, reach_all);
    }
  }
  bcmx_vlan_port_remove(1, &all.change);
  bcmx_vlan_port_add(1, &all.change, &all.untagged);
  upbmp_clear(&d0.member);
  for (int32_t p = 1; p <= n; ++p) upbmp_add(&d0.member, p);
  if (m == kVlanMode8021q) {
    upbmp_clear(&d0.untagged);
    for (int32_t p = 1; p <= n; ++p) upbmp_add(&d0.untagged, p);
  }
}

// Valid logical port; the CPU port is passed over (0) by the per-port setters.
int check_lport(int32_t lport, bool* skip) {
  *skip = false;
  if (lport < 0 || lport >= bcmx_lport_count() || (bcmx_lport_flags(lport) & BCMX_PORT_F_VALID) == 0) return -18;
  if ((bcmx_lport_flags(lport) & BCMX_PORT_F_CPU) != 0) *skip = true;
  return 0;
}

}  // namespace

// ---- start and lookups ------------------------------------------------------------------

int wss_vlanmgr_init() {
  wss_vlanmgr_reset();
  g_rows[0] = Slot{1, 0, 1, 0};
  g_count = 1;
  Detail& d0 = g_details[0];
  alloc_map(&d0.member);
  alloc_map(&d0.untagged);
  d0.in_use = 1;
  g_mode = kVlanMode8021q;
  g_deletes = 0;
  g_lock = sal_mutex_create("VLANMGR");
  if (g_lock == nullptr) event_logf(LOG_ERROR, LOGMOD_VLAN, "%s", "Falha ao criar VLAN MGR mutex!");
  g_cb_lock = sal_mutex_create("VLANMGR CB");
  if (g_cb_lock == nullptr) event_logf(LOG_ERROR, LOGMOD_VLAN, "%s", "Falha ao criar VLAN MGR CB mutex!");
  return 0;
}

void wss_vlanmgr_reset() {
  // Queued notifications still use the handler list and its lock.
  while (g_in_flight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& d : g_details) release_detail(d);
  g_rows.fill(Slot{});
  g_count = 0;
  g_deletes = 0;
  g_mode = kVlanMode8021q;
  egress_free_all();
  g_handlers.fill(Handler{});
  if (g_lock != nullptr) sal_mutex_destroy(g_lock);
  if (g_cb_lock != nullptr) sal_mutex_destroy(g_cb_lock);
  g_lock = nullptr;
  g_cb_lock = nullptr;
}

uint16_t wss_vlanmgr_count() { return g_count; }

int wss_vlanmgr_exists(uint32_t vid) {
  SalLock lk(g_lock);
  return find_row(vid) >= 0 ? 1 : 0;
}

uint32_t wss_vlanmgr_vid_get(uint32_t row) {
  SalLock lk(g_lock);
  if (row >= kVlanRows || g_rows[row].in_use == 0) return kVlanFreeVid;
  return g_rows[row].vid;
}

uint32_t wss_vlanmgr_vid_get_by_slot(uint32_t row) {
  SalLock lk(g_lock);
  return row >= kVlanRows ? kVlanFreeVid : g_rows[row].vid;
}

uint32_t wss_vlanmgr_get_by_slot(uint32_t row, UserPortBitmap* member, UserPortBitmap* untagged) {
  SalLock lk(g_lock);
  if (row >= kVlanRows || g_rows[row].in_use == 0 || member == nullptr || untagged == nullptr) return kVlanFreeVid;
  const Detail& d = g_details[g_rows[row].detail];
  if (alloc_map(member) != 0) return kVlanFreeVid;
  if (alloc_map(untagged) != 0) {
    free_map(member);
    return kVlanFreeVid;
  }
  copy_map(member, &d.member);
  copy_map(untagged, &d.untagged);
  return g_rows[row].vid;
}

uint32_t wss_vlanmgr_get_by_index(uint32_t row, UserPortBitmap* member, UserPortBitmap* untagged) {
  return wss_vlanmgr_get_by_slot(row, member, untagged);
}

int wss_vlanmgr_get(uint32_t vid, UserPortBitmap* member, UserPortBitmap* untagged) {
  SalLock lk(g_lock);
  const Detail* d = detail_of(vid);
  if (d == nullptr) return -7;
  if (member == nullptr || untagged == nullptr) return -4;
  if (alloc_map(member) != 0) return -2;
  if (alloc_map(untagged) != 0) {
    free_map(member);
    return -2;
  }
  copy_map(member, &d->member);
  copy_map(untagged, &d->untagged);
  return 0;
}

int wss_vlanmgr_port_is_member(uint32_t vid, uint32_t uport) {
  SalLock lk(g_lock);
  const Detail* d = detail_of(vid);
  return d != nullptr && test(&d->member, static_cast<int32_t>(uport)) ? 1 : 0;
}

int wss_vlanmgr_port_in_any_vlan(uint32_t uport) {
  SalLock lk(g_lock);
  for (uint32_t r = 0; r < g_count; ++r) {
    if (test(&g_details[g_rows[r].detail].member, static_cast<int32_t>(uport))) return 1;
  }
  return 0;
}

int wss_vlanmgr_name_set(uint32_t vid, const char* name) {
  if (vid < 1 || vid > 4094) return -13;
  if (name != nullptr && std::strlen(name) > kVlanNameMax) return -11;
  SalLock lk(g_lock);
  Detail* d = detail_of(vid);
  if (d == nullptr || name == nullptr) return 0;
  d->name.fill('\0');
  std::memcpy(d->name.data(), name, std::strlen(name));
  return 0;
}

int wss_vlanmgr_name_get(uint32_t vid, char* out) {
  if (vid < 1 || vid > 4094) return -13;
  SalLock lk(g_lock);
  const Detail* d = detail_of(vid);
  if (d != nullptr && out != nullptr) std::memcpy(out, d->name.data(), d->name.size());
  return 0;
}

int wss_vlanmgr_create(uint32_t vid) {
  if (vid < 2 || vid > 4094) return -13;
  SalLock lk(g_lock);
  return create_locked(vid);
}

int wss_vlanmgr_set(uint32_t vid, UserPortBitmap* member, UserPortBitmap* untagged) {
  if (vid < 1 || vid > 4094) return -13;
  if (member == nullptr || untagged == nullptr) return -4;
  for (int32_t p = 1; p <= last_port(untagged); ++p) {
    if (test(untagged, p) && !test(member, p)) return -4;
  }
  SalLock lk(g_lock);
  // GVRP hears of the new static membership before the rules below run.
  if (GarpApplication* app = gvrp_application(); app != nullptr && vid != 1) {
    for (int32_t p = 1; p <= last_port(member); ++p) {
      if (test(member, p)) {
        gvrp_static_vlan_port_added(app, static_cast<uint32_t>(p), vid);
      } else {
        gvrp_static_vlan_port_removed(app, static_cast<uint32_t>(p), vid);
      }
    }
  }
  uint32_t event = 3;
  if (find_row(vid) < 0) {
    const int rv = create_locked(vid);
    if (rv != 0) return rv;
    Detail* d = detail_of(vid);
    if (d == nullptr) return -11;
    d->name.fill('\0');
    event = 1;
  } else {
    const int rv = program_ports(vid, *detail_of(vid), member, untagged, true);
    if (rv < 0) return rv;
  }
  record_change(event, vid, *detail_of(vid), member, untagged);
  return 0;
}

int wss_vlanmgr_entry_set(const wss_vlan_entry* e, uint32_t no_checks) {
  if (e == nullptr) return -4;
  if (e->vid < 1 || e->vid > 4094) return -13;
  if (e->name != nullptr && std::strlen(e->name) > kVlanNameMax) return -11;
  if (e->member == nullptr || e->untagged == nullptr) return -4;
  SalLock lk(g_lock);
  uint32_t event = 3;
  if (find_row(e->vid) < 0) {
    const int rv = create_locked(e->vid);
    if (rv != 0) return rv;
    if (find_row(e->vid) < 0) return -11;
    event = 1;
  } else {
    const int rv = program_ports(e->vid, *detail_of(e->vid), e->member, e->untagged, no_checks == 0);
    if (rv < 0) return rv;
  }
  Detail& d = *detail_of(e->vid);
  d.name.fill('\0');
  record_change(event, e->vid, d, e->member, e->untagged);
  if (e->name != nullptr) std::memcpy(d.name.data(), e->name, std::strlen(e->name));
  return 0;
}

int wss_vlanmgr_destroy(uint32_t vid) {
  if (vid == 1) return -11;
  SalLock lk(g_lock);
  if (GarpApplication* app = gvrp_application(); app != nullptr) {
    std::vector<char> text(static_cast<size_t>(board_info().uport_count) + 1);
    gvrp_vlan_port_string(vid, text.data());
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '0') gvrp_static_vlan_port_removed(app, static_cast<uint32_t>(i + 1), vid);
    }
  }
  // A destroyed VLAN leaves the DHCP relay's list (kept with the relay on or
  // off), even when it was absent: the others keep their order at the front.
  {
    std::array<uint16_t, kDhcpRelayVlans> vlans{}, kept{};
    dhcprelay_get_vlans(vlans.data());
    size_t n = 0;
    for (uint16_t v : vlans) {
      if (v != 0 && v != vid) kept[n++] = v;
    }
    if (kept != vlans) dhcprelay_set_vlans(kept.data());
  }
  const int r = find_row(vid);
  if (r < 0) return 0;
  const int rv = bcmx_vlan_destroy(static_cast<bcm_vlan_t>(vid));
  if (rv != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_destroy vid = %d %s", "Exclusao VLAN", static_cast<int>(vid),
               "falhou");
    return rv;
  }
  Detail& d = g_details[g_rows[static_cast<size_t>(r)].detail];
  notify(2, vid, d, nullptr, nullptr);
  release_detail(d);
  for (uint32_t i = static_cast<uint32_t>(r); i + 1 < g_count; ++i) g_rows[i] = g_rows[i + 1];
  --g_count;
  g_rows[g_count] = Slot{};
  ++g_deletes;
  return 0;
}

int wss_vlanmgr_destroy_all() {
  SalLock lk(g_lock);
  if (g_mode == kVlanMode8021q) {
    g_deletes = 0;
    for (uint32_t r = 1; r < g_count; ++r) {
      Slot& s = g_rows[r];
      if (s.vid != kVlanFreeVid) {
        if (bcmx_vlan_destroy(s.vid) != BCM_E_NONE) {
          event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_destroy vid %d %s", "Exclusao VLAN",
                     static_cast<int>(s.vid), "falhou");
        }
        notify(2, s.vid, g_details[s.detail], nullptr, nullptr);
      }
      release_detail(g_details[s.detail]);
      s = Slot{};
    }
  } else {
    upbmp_clear(&g_details[g_rows[0].detail].member);
    for (uint32_t r = 1; r < kVlanGroups; ++r) {
      if (g_rows[r].in_use != 0) release_detail(g_details[g_rows[r].detail]);
      g_rows[r] = Slot{};
    }
  }
  g_count = g_count > 0 ? 1 : 0;
  return 0;
}

int wss_vlanmgr_static_get(uint32_t vid) {
  SalLock lk(g_lock);
  for (uint32_t r = 0; r < kVlanRows && g_rows[r].in_use != 0; ++r) {
    if (g_rows[r].vid == vid) return g_rows[r].is_static;
  }
  return -7;
}

int wss_vlanmgr_static_set(uint32_t vid, uint32_t flag) {
  SalLock lk(g_lock);
  const int r = find_row(vid);
  if (r < 0) return -7;
  g_rows[static_cast<size_t>(r)].is_static = flag != 0 ? 1 : 0;
  return 0;
}

uint32_t wss_vlanmgr_num_deletes_get() { return g_deletes; }

int wss_vlanmgr_lplist_to_bmp(const bcmx_lplist_t* list, UserPortBitmap* out) {
  upbmp_clear(out);
  int n = 0;
  for (int i = 0; i < bcmx_lplist_count(list); ++i) {
    uint32_t up = 0;
    if (ulpm_to_uport(static_cast<uint32_t>(list->lp_ports[i]), &up) == 0 && upbmp_add(out, up) == 0) ++n;
  }
  return n;
}

int wss_vlanmgr_trunk_check(uint32_t, UserPortBitmap* member, UserPortBitmap* untagged) {
  const uint32_t trunks = board_info().trunk_count;
  for (uint32_t t = 0; t < trunks; ++t) {
    UserPortBitmap tb;
    if (trunkmgr_members_get(static_cast<int32_t>(t), &tb) != 0) continue;
    int total = 0;
    int in_map = 0;
    int expected = -1;
    int rv = 0;
    for (int32_t p = 1; p <= last_port(&tb); ++p) {
      if (!test(&tb, p)) continue;
      ++total;
      if (!test(member, p)) continue;
      ++in_map;
      const int tagging = test(untagged, p) ? 1 : 0;
      if (expected < 0) expected = tagging;
      else if (tagging != expected && rv == 0) rv = -15;
    }
    upbmp_free(&tb);
    if (rv != 0) return rv;
    if (in_map != 0 && in_map != total) return -18;
  }
  return 0;
}

int wss_vlanmgr_handler_register(vlanmgr_handler_t handler) {
  if (handler == nullptr) return -4;
  SalLock lk(g_cb_lock);
  for (const auto& h : g_handlers) {
    if (h.used && h.handler == handler) return 0;
  }
  Handler h;
  h.handler = handler;
  return handler_list::add(g_handlers, h) != nullptr ? 0 : -2;
}

int wss_vlanmgr_handler_unregister(vlanmgr_handler_t handler) {
  SalLock lk(g_cb_lock);
  for (auto& h : g_handlers) {
    if (h.used && h.handler == handler) h = Handler{};
  }
  return 0;
}

// ---- modes and groups ---------------------------------------------------------------------

int wss_vlanmgr_mode_get(uint32_t* out) {
  if (out != nullptr) *out = g_mode;
  return 0;
}

int wss_vlanmgr_mode_set(uint32_t mode, uint32_t save) {
  mode = mode != 0 ? kVlanModePortBased : kVlanMode8021q;
  if (save != 0) static_groups_clear();
  if (mode != g_mode) {
    trunkmgr_clear_all();
    wss_vlanmgr_destroy_all();
  }
  SalLock lk(g_lock);
  if (g_count == 0) return 0;  // not started
  rebuild_default(mode);
  int rv = 0;
  for (int32_t p = 1; p <= ports(); ++p) {
    bcmx_lport_t lp = 0;
    if (uport_lport(p, &lp)) rv = bcmx_port_ifilter_set(lp, mode == kVlanMode8021q ? 1 : 0);
  }
  g_mode = mode;
  if (save != 0 && config_save_group(0x0000fffe) != 1) return kVlanErrNotSaved;
  return rv;
}

uint16_t wss_vlanmgr_default_vid_get() {
  bcm_vlan_t vid = 1;
  bcmx_vlan_default_get(&vid);
  return vid;
}

int wss_vlanmgr_group_add(uint32_t g, const char* description, UserPortBitmap* map) {
  if (g < 1 || g > kVlanGroups) return -13;
  if (description != nullptr && std::strlen(description) > kVlanNameMax) return -11;
  if (map == nullptr) return -4;
  SalLock lk(g_lock);
  const int32_t n = ports();
  Slot& row = g_rows[g - 1];
  Detail* d = nullptr;
  if (row.vid == kVlanFreeVid) {
    uint32_t rec = kVlanGroups;
    for (uint32_t i = 0; i < kVlanGroups; ++i) {
      if (g_details[i].in_use == 0) {
        rec = i;
        break;
      }
    }
    if (rec == kVlanGroups) return -6;
    for (int32_t p = 1; p <= n; ++p) {
      if (test(map, p) && !in_group_other_than(g, p)) egress_reset(p);
    }
    for (int32_t p = 1; p <= n; ++p) {
      if (!test(map, p)) continue;
      for (int32_t q = 1; q <= n; ++q) {
        if (test(map, q)) egress_link(p, q);
      }
      egress_program(p);
    }
    d = &g_details[rec];
    if (alloc_map(&d->member) != 0) return -2;
    d->in_use = 1;
    d->name.fill('\0');
    row = Slot{1, static_cast<uint8_t>(rec), static_cast<uint16_t>(g), 0};
    ++g_count;
  } else {
    d = &g_details[row.detail];
    bool changed = false;
    for (int32_t p = 1; p <= n; ++p) {
      if (!test(map, p) || test(&d->member, p)) continue;
      if (!in_group_other_than(g, p)) egress_reset(p);
      for (int32_t q = 1; q <= n; ++q) {
        if (q == p || !test(&d->member, q)) continue;
        egress_link(p, q);
        egress_link(q, p);
      }
      upbmp_add(&d->member, p);
      changed = true;
    }
    for (int32_t p = 1; p <= n; ++p) {
      if (test(map, p) || !test(&d->member, p)) continue;
      for (int32_t q = 1; q <= n; ++q) {
        if (q == p || !test(&d->member, q) || share_other_group(g, p, q)) continue;
        egress_unlink(p, q);
        egress_unlink(q, p);
      }
      if (!in_group_other_than(g, p)) egress_reset(p);
      changed = true;
    }
    if (changed) {
      for (int32_t p = 1; p <= n; ++p) {
        if (test(&d->member, p)) egress_program(p);
      }
    }
  }
  d->name.fill('\0');
  if (description != nullptr) std::memcpy(d->name.data(), description, std::strlen(description));
  copy_map(&d->member, map);
  return 0;
}

// Groups stay at row id - 1: the rows above a deleted group move down and
// take the id of their new row, so ids stay 1..count without holes.
int wss_vlanmgr_group_delete(uint32_t g) {
  if (g == 1 || g == 0 || g > g_count) return -11;
  SalLock lk(g_lock);
  if (g > g_count) return -11;
  Slot& row = g_rows[g - 1];
  Detail& d = g_details[row.detail];
  const int32_t n = ports();
  for (int32_t p = 1; p <= n; ++p) {
    if (!test(&d.member, p)) continue;
    for (int32_t q = 1; q <= n; ++q) {
      if (q != p && test(&d.member, q) && !share_other_group(g, p, q)) egress_unlink(p, q);
    }
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (!test(&d.member, p)) continue;
    if (!in_group_other_than(g, p)) egress_reset(p);
    egress_program(p);
  }
  release_detail(d);
  for (uint32_t i = g - 1; i + 1 < g_count; ++i) {
    g_rows[i] = g_rows[i + 1];
    g_rows[i].vid = static_cast<uint16_t>(i + 1);
  }
  --g_count;
  g_rows[g_count] = Slot{};
  return 0;
}

int wss_vlanmgr_name_get_by_index(uint32_t row, char* out) {
  SalLock lk(g_lock);
  if (row >= kVlanRows || g_rows[row].vid == kVlanFreeVid) return -7;
  if (out != nullptr) std::memcpy(out, g_details[g_rows[row].detail].name.data(), kVlanNameMax + 1);
  return 0;
}

int wss_vlanmgr_member_get_by_index(uint32_t row, UserPortBitmap* out) {
  SalLock lk(g_lock);
  if (row >= kVlanRows || g_rows[row].vid == kVlanFreeVid) return -7;
  if (out == nullptr) return -4;
  if (alloc_map(out) != 0) return -2;
  copy_map(out, &g_details[g_rows[row].detail].member);
  return 0;
}

// ---- per-port settings ----------------------------------------------------------------------

namespace {

// The protected-port register of the unit that holds the port, and its
// port-map field.
struct ProtectedMap {
  int unit = 0;
  bcm_port_t port = 0;
  uint32_t addr = 0;
  int len = 0;
  std::array<uint32_t, 4> reg{};
  std::array<uint32_t, 2> field{};

  int read(int32_t lport) {
    if (bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return -18;
    addr = drv_reg_addr(unit, DRV_REG_PROTECTED_PORT, 0, 0);
    len = drv_reg_length_get(unit, DRV_REG_PROTECTED_PORT);
    if (len < 0) return len;
    if (static_cast<size_t>(len) > sizeof reg) return -4;
    if (int rv = drv_reg_read(unit, addr, reg.data(), len); rv != 0) return rv;
    return drv_reg_field_get(unit, DRV_REG_PROTECTED_PORT, reg.data(), DRV_FLD_PROTECTED_MAP, field.data());
  }
  uint32_t& word() { return field[static_cast<size_t>(port / 32)]; }
  uint32_t bit() const { return 1u << (port % 32); }
  int write() {
    if (int rv = drv_reg_field_set(unit, DRV_REG_PROTECTED_PORT, reg.data(), DRV_FLD_PROTECTED_MAP, field.data());
        rv != 0) {
      return rv;
    }
    return drv_reg_write(unit, addr, reg.data(), len);
  }
};

}  // namespace

int wss_vlanmgr_protected_port_set(int32_t lport, uint32_t enable) {
  ProtectedMap m;
  if (int rv = m.read(lport); rv != 0) return rv;
  if (((m.word() & m.bit()) != 0) == (enable != 0)) return 0;
  if (enable != 0) m.word() |= m.bit();
  else m.word() &= ~m.bit();
  return m.write();
}

int wss_vlanmgr_protected_port_get(int32_t lport, uint32_t* out) {
  ProtectedMap m;
  if (int rv = m.read(lport); rv != 0) return rv;
  if (out != nullptr) *out = (m.word() & m.bit()) != 0 ? 1 : 0;
  return 0;
}

int wss_vlanmgr_drop_non1q_set(int32_t lport, uint32_t enable) {
  bool skip = false;
  if (int rv = check_lport(lport, &skip); rv != 0) return rv;
  if (skip) return 0;
  int unit = 0;
  bcm_port_t port = 0;
  if (bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return -18;
  return drv_port_set(unit, BCM_PBMP_PORT(port), DRV_PORT_PROP_DROP_NON1Q, enable != 0 ? 1 : 0);
}

int wss_vlanmgr_drop_non1q_get(int32_t lport, uint32_t* out) {
  bool skip = false;
  if (int rv = check_lport(lport, &skip); rv != 0) return rv;
  if (skip) {
    if (out != nullptr) *out = 0;
    return 0;
  }
  int unit = 0;
  bcm_port_t port = 0;
  if (bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return -18;
  uint32_t v = 0;
  const int rv = drv_port_get(unit, port, DRV_PORT_PROP_DROP_NON1Q, &v);
  if (rv == 0 && out != nullptr) *out = v;
  return rv;
}

int wss_vlanmgr_ingress_filter_set(int32_t lport, uint32_t flags) {
  bool skip = false;
  if (int rv = check_lport(lport, &skip); rv != 0) return rv;
  if (skip) return 0;
  const int rv = bcmx_port_vlan_member_set(lport, flags);
  if (rv != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "bcmx_port_vlan_member_set %s: %s", "falhou", bcm_errmsg(rv));
  }
  return rv;
}

int wss_vlanmgr_ingress_filter_get(int32_t lport, uint32_t* flags) {
  bool skip = false;
  if (int rv = check_lport(lport, &skip); rv != 0) return rv;
  uint32_t f = 0;
  const int rv = bcmx_port_vlan_member_get(lport, &f);
  if (rv != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "bcmx_port_vlan_member_get %s: %s", "falhou", bcm_errmsg(rv));
    return rv;
  }
  if (flags != nullptr) *flags = f;
  return 0;
}

// ---- membership, delete and PVID workflows --------------------------------------------------

namespace {

// A port map of the board's size, freed with its scope.
struct Map {
  UserPortBitmap b{};
  Map() { alloc_map(&b); }
  ~Map() { free_map(&b); }
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
  bool ok() const { return b.bytes != nullptr; }
};

void put(UserPortBitmap* b, int32_t p, bool on) {
  if (on) upbmp_add(b, p);
  else upbmp_remove(b, p);
}

// A VLAN's membership as member and untagged maps (untagged only of members).
void membership_of(const Detail& d, Map& m, Map& u) {
  copy_map(&m.b, &d.member);
  upbmp_clear(&u.b);
  for (int32_t p = 1; p <= ports(); ++p) {
    if (test(&d.member, p) && test(&d.untagged, p)) upbmp_add(&u.b, p);
  }
}

bool is_member(uint32_t vid, int32_t p) {
  const Detail* d = detail_of(vid);
  return d != nullptr && test(&d->member, p);
}

// VLANs whose member set holds the port, the VLAN being changed included.
int vlans_of(int32_t p) {
  int n = 0;
  for (uint32_t r = 0; r < g_count; ++r) {
    if (g_rows[r].in_use != 0 && test(&g_details[g_rows[r].detail].member, p)) ++n;
  }
  return n;
}

// Members of the VLANs other than vid, VLAN 1 and free rows.
void members_elsewhere(uint32_t vid, UserPortBitmap* out) {
  upbmp_clear(out);
  for (uint32_t r = 0; r < g_count; ++r) {
    const uint32_t v = g_rows[r].vid;
    if (g_rows[r].in_use == 0 || v == vid || v == 1 || v == kVlanFreeVid) continue;
    const Detail& d = g_details[g_rows[r].detail];
    for (int32_t p = 1; p <= ports(); ++p) {
      if (test(&d.member, p)) upbmp_add(out, p);
    }
  }
}

// The new PVID of a port leaving vid: the highest other VLAN holding it, else 1.
uint32_t next_pvid(int32_t p, uint32_t vid) {
  for (int r = static_cast<int>(g_count) - 1; r >= 0; --r) {
    const Slot& s = g_rows[static_cast<size_t>(r)];
    if (s.in_use == 0 || s.vid == vid || s.vid == kVlanFreeVid) continue;
    const Detail& d = g_details[s.detail];
    if (test(&d.member, p) || test(&d.untagged, p)) return s.vid;
  }
  return 1;
}

// The chip's PVID and the port manager's together; the chip goes back when
// the port manager refuses.
int set_pvid(int32_t p, uint32_t pvid) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  const uint32_t old = wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1));
  if (int rv = bcmx_port_untagged_vlan_set(lp, static_cast<bcm_vlan_t>(pvid & 0xffff)); rv != BCM_E_NONE) return rv;
  if (wss_portmgr_pvid_set(static_cast<uint32_t>(p - 1), pvid) != 1) {
    bcmx_port_untagged_vlan_set(lp, static_cast<bcm_vlan_t>(old & 0xffff));
    return -11;
  }
  return 0;
}

// PVIDs moved off a VLAN: each port with the PVID it had.
using MovedPvids = std::vector<std::pair<int32_t, uint32_t>>;

// Moves the PVID of every leaving port (null: every port) whose PVID is vid
// (see next_pvid); what moved is returned, for a refused change to put it
// back.
MovedPvids move_pvids_leaving(const UserPortBitmap* leaving, uint32_t vid) {
  MovedPvids moved;
  for (int32_t p = 1; p <= ports(); ++p) {
    if (leaving != nullptr && !test(leaving, p)) continue;
    if (wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) != vid) continue;
    if (set_pvid(p, next_pvid(p, vid)) == 0) moved.emplace_back(p, vid);
  }
  return moved;
}

void restore_pvids(const MovedPvids& moved) {
  for (const auto& [p, old] : moved) set_pvid(p, old);
}

// The port words of the command set: 1..24, then g1 and g2.
void append_port_words(std::string& text, const UserPortBitmap* b) {
  for (int32_t p = 1; p <= ports(); ++p) {
    if (!test(b, p)) continue;
    char item[16];
    if (p <= 24 || p > 26) std::snprintf(item, sizeof item, " %d,", static_cast<int>(p));
    else std::snprintf(item, sizeof item, " g%d,", static_cast<int>(p - 24));
    text += item;
  }
}

bool any(const UserPortBitmap* b) {
  for (int32_t p = 1; p <= ports(); ++p) {
    if (test(b, p)) return true;
  }
  return false;
}

// A trunk that the member map would split: kVlanErrTrunkSplit with the trunk
// (1..T) in detail; 0 when every trunk is all in or all out.
int trunk_split(const UserPortBitmap* m, int32_t* detail) {
  for (uint32_t t = 0; t < board_info().trunk_count; ++t) {
    UserPortBitmap tb;
    if (trunkmgr_ports_get(static_cast<int32_t>(t), &tb) != 0) continue;
    int total = 0;
    int in = 0;
    for (int32_t p = 1; p <= ports(); ++p) {
      if (upbmp_test(&tb, p) == 0) continue;
      ++total;
      if (test(m, p)) ++in;
    }
    upbmp_free(&tb);
    if (in != 0 && in != total) {
      if (detail != nullptr) *detail = static_cast<int32_t>(t + 1);
      return kVlanErrTrunkSplit;
    }
  }
  return 0;
}

// Whether port p, joining another VLAN, may leave VLAN 1: not while VLAN 1
// is its PVID, nor while it holds a static multicast group of VLAN 1 (the
// rules of program_ports, decided here port by port).
bool may_leave_home(int32_t p) {
  return wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) != 1 && !port_holds_static_group(1, p);
}

// Gives vid the membership m/u (the lock held): the trunk rule, the PVID
// moves and VLAN 1 as the home of ports in no other VLAN. A port that joins
// vid leaves VLAN 1 when the rules let it (see may_leave_home); a port that
// leaves vid for no other VLAN returns to VLAN 1 untagged. Ports already in
// vid keep their VLAN 1 membership, so a command repeated changes nothing.
// Every set is checked: a refusal puts back what the steps before changed.
int apply_membership(uint32_t vid, Map& m, Map& u, int32_t* detail) {
  const Detail* d = detail_of(vid);
  if (d == nullptr) return kVlanErrAbsent;
  const int32_t n = ports();
  if (int rv = trunk_split(&m.b, detail); rv != 0) return rv;
  Map removed;
  Map elsewhere;
  Map old_m;
  Map old_u;
  Map old1_m;
  Map old1_u;
  Map home_m;
  Map home_u;
  if (!removed.ok() || !elsewhere.ok() || !old_m.ok() || !old_u.ok() || !old1_m.ok() || !old1_u.ok() ||
      !home_m.ok() || !home_u.ok()) {
    return -2;
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (test(&d->member, p) && !test(&m.b, p)) upbmp_add(&removed.b, p);
  }
  // Checked before anything moves: a port holding a static multicast group
  // of the VLAN may not leave it.
  for (int32_t p = 1; p <= n; ++p) {
    if (test(&removed.b, p) && port_holds_static_group(vid, p)) {
      if (detail != nullptr) *detail = p;
      return kVlanErrStaticGroup;
    }
  }
  membership_of(*d, old_m, old_u);
  const Detail* home = vid != 1 ? detail_of(1) : nullptr;
  bool returning = false;
  bool leaving = false;
  if (home != nullptr) {
    membership_of(*home, old1_m, old1_u);
    membership_of(*home, home_m, home_u);
    members_elsewhere(vid, &elsewhere.b);
    for (int32_t p = 1; p <= n; ++p) {
      if (test(&removed.b, p) && !test(&elsewhere.b, p) && !test(&home->member, p)) {
        put(&home_m.b, p, true);
        put(&home_u.b, p, true);
        returning = true;
      }
    }
  }
  const MovedPvids moved = move_pvids_leaving(&removed.b, vid);

  // Back to where the command found things, as far as the switch lets.
  auto undo = [&](bool vid_set, bool home_set) {
    if (vid_set) wss_vlanmgr_set(vid, &old_m.b, &old_u.b);
    restore_pvids(moved);
    if (home_set) wss_vlanmgr_set(1, &old1_m.b, &old1_u.b);
  };
  // VLAN 1 takes back first the ports that return to it, so that vid may
  // let them go.
  if (returning) {
    if (int rv = wss_vlanmgr_set(1, &home_m.b, &home_u.b); rv != 0) {
      undo(false, false);
      return rv;
    }
  }
  const int rv = wss_vlanmgr_set(vid, &m.b, &u.b);
  if (rv != 0) {
    undo(false, returning);
    return rv;
  }
  // Then the ports that joined vid leave VLAN 1, now that they are in vid.
  if (home != nullptr) {
    for (int32_t p = 1; p <= n; ++p) {
      if (test(&m.b, p) && !test(&old_m.b, p) && test(&home_m.b, p) && may_leave_home(p)) {
        put(&home_m.b, p, false);
        put(&home_u.b, p, false);
        leaving = true;
      }
    }
    if (leaving) {
      if (int r1 = wss_vlanmgr_set(1, &home_m.b, &home_u.b); r1 != 0) {
        undo(true, returning);
        return r1;
      }
    }
  }

  std::string text = "Set Vlan : VLAN ID = " + std::to_string(vid) + ", ";
  if (any(&m.b)) {
    text += "member port =";
    append_port_words(text, &m.b);
  }
  if (any(&u.b)) {
    text += "untagger member port =";
    append_port_words(text, &u.b);
  }
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s", text.c_str());
  return 0;
}

void set_mode(Map& m, Map& u, int32_t p, uint32_t mode) {
  put(&m.b, p, mode != kVlanPortExclude);
  put(&u.b, p, mode == kVlanPortUntagged);
}

}  // namespace


int wss_vlanmgr_ports_join(uint32_t vid, const UserPortBitmap* sel, uint32_t mode, uint32_t flags, int32_t* detail) {
  if (mode > kVlanPortTagged) return -4;
  SalLock lk(g_lock);
  const int r = find_row(vid);
  if (r < 0) return kVlanErrAbsent;
  if ((flags & kVlanJoinStaticOnly) != 0 && g_rows[static_cast<size_t>(r)].is_static == 0) return kVlanErrDynamic;
  const int32_t n = ports();
  auto chosen = [sel](int32_t p) { return sel == nullptr || test(sel, p); };
  for (int32_t p = 1; p <= n; ++p) {
    if (chosen(p) && lacp_port_lag(p) != 0) {
      if (detail != nullptr) *detail = p;
      return kVlanErrLagPort;
    }
  }
  Map m;
  Map u;
  if (!m.ok() || !u.ok()) return -2;
  membership_of(*detail_of(vid), m, u);
  for (int32_t p = 1; p <= n; ++p) {
    if (chosen(p)) set_mode(m, u, p, mode);
  }
  if (mode == kVlanPortExclude) {
    for (int32_t p = 1; p <= n; ++p) {
      if (chosen(p) && vlans_of(p) < 2) {
        if (detail != nullptr) *detail = p;
        return kVlanErrLastVlan;
      }
    }
  }
  return apply_membership(vid, m, u, detail);
}

int wss_vlanmgr_lag_join(uint32_t vid, int32_t lag, uint32_t mode, int32_t* detail) {
  if (mode > kVlanPortTagged) return -4;
  SalLock lk(g_lock);
  const Detail* d = detail_of(vid);
  if (d == nullptr) return kVlanErrAbsent;
  const int32_t n = ports();
  int32_t last = 0;
  for (int32_t p = 1; p <= n; ++p) {
    if (lag != 0 && lacp_port_lag(p) == lag) last = p;
  }
  if (last == 0) {
    if (detail != nullptr) *detail = lag;
    return kVlanErrNoLag;
  }
  Map m;
  Map u;
  if (!m.ok() || !u.ok()) return -2;
  membership_of(*d, m, u);
  for (int32_t p = 1; p <= n; ++p) {
    if (lacp_port_lag(p) == lag) set_mode(m, u, p, mode);
  }
  if (mode == kVlanPortExclude && vlans_of(last) < 2) {
    if (detail != nullptr) *detail = last;
    return kVlanErrLastVlan;
  }
  return apply_membership(vid, m, u, detail);
}

int wss_vlanmgr_trunk_split(const UserPortBitmap* member, int32_t* detail) {
  if (member == nullptr) return -4;
  return trunk_split(member, detail);
}

int wss_vlanmgr_members_replace(uint32_t vid, const UserPortBitmap* member, const UserPortBitmap* untagged,
                                int32_t* detail) {
  if (member == nullptr || untagged == nullptr) return -4;
  SalLock lk(g_lock);
  const Detail* d = detail_of(vid);
  if (d == nullptr) return kVlanErrAbsent;
  const int32_t n = ports();
  Map m;
  Map u;
  Map leaving;
  if (!m.ok() || !u.ok() || !leaving.ok()) return -2;
  for (int32_t p = 1; p <= n; ++p) {
    const bool in = test(member, p);
    put(&m.b, p, in);
    put(&u.b, p, in && test(untagged, p));
    if (test(&d->member, p) && !in) upbmp_add(&leaving.b, p);
  }
  if (int rv = trunk_split(&m.b, detail); rv != 0) return rv;
  for (int32_t p = 1; p <= n; ++p) {
    if (test(&leaving.b, p) && !in_other_vlan(vid, p)) {
      if (detail != nullptr) *detail = p;
      return kVlanErrLastVlan;
    }
  }
  // The PVIDs move before the set (which refuses a port leaving its PVID
  // VLAN) and come back when the set is refused.
  const MovedPvids moved = move_pvids_leaving(&leaving.b, vid);
  const int rv = wss_vlanmgr_set(vid, &m.b, &u.b);
  if (rv != 0) {
    restore_pvids(moved);
    if (detail != nullptr) *detail = 0;
  }
  return rv;
}

int wss_vlanmgr_delete(uint32_t vid) {
  if (vid == 1) return -4;
  SalLock lk(g_lock);
  const int r = find_row(vid);
  if (r < 0) return kVlanErrAbsent;
  if (g_rows[static_cast<size_t>(r)].is_static == 0) return kVlanErrDynamic;
  uint32_t mgmt = 1;
  mgmtvlan_get(&mgmt);
  if (mgmt == vid) {
    if (cpuport_vlan_add(1) != 0) return kVlanErrMgmtCpu;
    if (mgmtvlan_set(1) != 0) return kVlanErrMgmtVlan;
  }
  Map home_m;
  Map home_u;
  Map elsewhere;
  Map leaving;
  if (!home_m.ok() || !home_u.ok() || !elsewhere.ok() || !leaving.ok()) return -2;
  if (const Detail* d1 = detail_of(1); d1 != nullptr) membership_of(*d1, home_m, home_u);
  copy_map(&leaving.b, &detail_of(vid)->member);
  members_elsewhere(vid, &elsewhere.b);
  for (int32_t p = 1; p <= ports(); ++p) {
    if (test(&leaving.b, p) && !test(&elsewhere.b, p)) {
      put(&home_m.b, p, true);
      put(&home_u.b, p, true);
    }
  }
  wss_vlanmgr_set(1, &home_m.b, &home_u.b);
  // Every port whose PVID it was moves, members or not.
  move_pvids_leaving(nullptr, vid);
  const int rv = wss_vlanmgr_destroy(vid);
  if (rv != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_destroy vid = %d %s", "Excluir VLAN ", static_cast<int>(vid),
               "falhou");
  }
  return rv;
}

void wss_vlanmgr_pvids_leave(uint32_t vid, const UserPortBitmap* sel) {
  SalLock lk(g_lock);
  move_pvids_leaving(sel, vid);
}

int wss_vlanmgr_pvid_set(const UserPortBitmap* sel, uint32_t pvid, int32_t* detail) {
  SalLock lk(g_lock);
  if (detail_of(pvid) == nullptr) return kVlanErrAbsent;
  const int32_t n = ports();
  for (int32_t p = 1; p <= n; ++p) {
    if ((sel == nullptr || test(sel, p)) && !is_member(pvid, p)) {
      if (detail != nullptr) *detail = p;
      return kVlanErrNotMember;
    }
  }
  for (int32_t p = 1; p <= n; ++p) {
    if (sel != nullptr && !test(sel, p)) continue;
    if (int rv = set_pvid(p, pvid); rv != 0) {
      if (detail != nullptr) *detail = p;
      return rv;
    }
  }
  return 0;
}
