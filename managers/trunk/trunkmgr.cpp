#include "managers/trunk/trunkmgr.h"

#include <array>
#include <cstring>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/proto/handler_list.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kModuleTrunking = 58;
constexpr size_t kHandlers = 16;

struct Handler {
  bool used = false;
  uint64_t seq = 0;
  trunkmgr_handler_t handler = nullptr;
};

struct State {
  UserPortBitmap* trunks = nullptr;  // T bitmaps; byte count 0 = unconfigured
  int32_t* port_trunk = nullptr;     // per user port - 1
  uint32_t trunk_count = 0;          // T
  int32_t port_count = 0;            // N
  uint32_t configured = 0;
  uint32_t untrunked = 0;
  sal_mutex_t lock = nullptr;     // "TRUNKMGR"
  sal_mutex_t cb_lock = nullptr;  // "TRUNKMGR CB"
  std::array<Handler, kHandlers> handlers{};  // called oldest first
};
State g;

bool test_port(const UserPortBitmap* bmp, int32_t p) {
  if (bmp == nullptr || bmp->bytes == nullptr || p < 0) return false;
  const auto byte = static_cast<uint32_t>(p / 8);
  return byte < bmp->count && ((bmp->bytes[byte] >> (p % 8)) & 1) != 0;
}

// Only user ports 1..N count: bits of port 0 and beyond N are not ports.
bool empty_map(const UserPortBitmap* bmp) {
  for (int32_t p = 1; p <= g.port_count; ++p) {
    if (test_port(bmp, p)) return false;
  }
  return true;
}

bool same_ports(const UserPortBitmap* a, const UserPortBitmap* b) {
  for (int32_t p = 1; p <= g.port_count; ++p) {
    if (test_port(a, p) != test_port(b, p)) return false;
  }
  return true;
}

bool configured(uint32_t t) { return g.trunks[t].count != 0; }

// Copies the ports 1..N of src into dst (allocated for N ports).
void copy_ports(UserPortBitmap* dst, const UserPortBitmap* src) {
  std::memset(dst->bytes, 0, dst->count);
  for (int32_t p = 1; p <= g.port_count; ++p) {
    if (test_port(src, p)) dst->bytes[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  }
}

void release_ports_of(uint32_t t) {
  for (int32_t p = 1; p <= g.port_count; ++p) {
    if (test_port(&g.trunks[t], p)) {
      if (g.port_trunk[p - 1] == static_cast<int32_t>(t)) g.port_trunk[p - 1] = -1;
      ++g.untrunked;
    }
  }
}

void free_bitmap(UserPortBitmap* bmp) {
  upbmp_free(bmp);
  bmp->bytes = nullptr;
  bmp->count = 0;
}

void free_record(trunkmgr_cb_record* rec) {
  free_bitmap(&rec->members);
  free_bitmap(&rec->old_members);
  sal_free(rec);
}

void dispatch(void*, void* p2, void*, void*) {
  auto* rec = static_cast<trunkmgr_cb_record*>(p2);
  {
    SalLock l(g.cb_lock);
    handler_list::walk_held(g.handlers, handler_list::Order::OldestFirst, [rec](const Handler& h) {
      h.handler(rec);
      return false;
    });
  }
  free_record(rec);
}

void free_state() {
  if (g.trunks != nullptr) {
    for (uint32_t t = 0; t < g.trunk_count; ++t) free_bitmap(&g.trunks[t]);
    sal_free(g.trunks);
  }
  if (g.port_trunk != nullptr) sal_free(g.port_trunk);
  g.trunks = nullptr;
  g.port_trunk = nullptr;
}

}  // namespace

int trunkmgr_init() {
  if (g.lock == nullptr) {
    g.lock = sal_mutex_create("TRUNKMGR");
    if (g.lock == nullptr) event_logf(0, kModuleTrunking, "%s", "Falha ao criar Gerente Mutex");
  }
  if (g.cb_lock == nullptr) {
    g.cb_lock = sal_mutex_create("TRUNKMGR CB");
    if (g.cb_lock == nullptr) event_logf(0, kModuleTrunking, "%s", "Falha ao criar Gerente Mutex");
  }
  SalLock l(g.lock);
  free_state();
  const BoardInfo& b = board_info();
  g.trunk_count = b.trunk_count;
  g.port_count = b.uport_count;
  g.configured = 0;
  g.untrunked = static_cast<uint32_t>(g.port_count);
  const uint32_t tsize = (g.trunk_count > 0 ? g.trunk_count : 1) * sizeof(UserPortBitmap);
  g.trunks = static_cast<UserPortBitmap*>(sal_alloc(tsize, "TRUNK_MGR"));
  const uint32_t psize = static_cast<uint32_t>(g.port_count > 0 ? g.port_count : 1) * sizeof(int32_t);
  g.port_trunk = static_cast<int32_t*>(sal_alloc(psize, "TRUNK_MGR"));
  if (g.trunks == nullptr || g.port_trunk == nullptr) {
    free_state();
    g.trunk_count = 0;
    g.port_count = 0;
    return 0;
  }
  for (uint32_t t = 0; t < g.trunk_count; ++t) g.trunks[t] = UserPortBitmap{};
  for (int32_t p = 0; p < g.port_count; ++p) g.port_trunk[p] = -1;
  return 0;
}

int trunkmgr_set(int32_t trunk, UserPortBitmap* ports) {
  if (trunk < 0 || static_cast<uint32_t>(trunk) >= g.trunk_count || g.trunks == nullptr) return -13;
  const auto t = static_cast<uint32_t>(trunk);
  SalLock l(g.lock);
  uint32_t event = 0;
  if (!empty_map(ports)) {
    if (!configured(t)) {
      event = TRUNKMGR_EVENT_CREATED;
    } else if (same_ports(&g.trunks[t], ports)) {
      return 0;
    } else {
      event = TRUNKMGR_EVENT_CHANGED;
    }
  } else {
    if (!configured(t)) return 0;
    event = TRUNKMGR_EVENT_DELETED;
  }

  // Everything the change needs is allocated before anything changes, so a
  // shortage leaves the trunk, the port indexes and the counts as they were.
  auto* rec = static_cast<trunkmgr_cb_record*>(sal_alloc(sizeof(trunkmgr_cb_record), "trunkmgr cb"));
  if (rec == nullptr) return -2;
  *rec = trunkmgr_cb_record{};
  UserPortBitmap fresh{};
  const bool alloc_ok = upbmp_alloc(&rec->members, g.port_count) == 0 &&
                        (event != TRUNKMGR_EVENT_CHANGED || upbmp_alloc(&rec->old_members, g.port_count) == 0) &&
                        (event != TRUNKMGR_EVENT_CREATED || upbmp_alloc(&fresh, g.port_count) == 0);
  if (!alloc_ok) {
    free_record(rec);
    return -2;
  }
  rec->trunk = t;
  rec->event = event;
  if (event == TRUNKMGR_EVENT_DELETED) {
    release_ports_of(t);
    --g.configured;
    copy_ports(&rec->members, &g.trunks[t]);
    free_bitmap(&g.trunks[t]);
  } else {
    if (event == TRUNKMGR_EVENT_CHANGED) {
      release_ports_of(t);
      copy_ports(&rec->old_members, &g.trunks[t]);
    } else {
      ++g.configured;
      g.trunks[t] = fresh;
    }
    copy_ports(&rec->members, ports);
    copy_ports(&g.trunks[t], ports);
    for (int32_t p = 1; p <= g.port_count; ++p) {
      if (test_port(ports, p)) {
        g.port_trunk[p - 1] = trunk;
        --g.untrunked;
      }
    }
  }
  if (sal_dpc(dispatch, &g, rec, nullptr, nullptr) != 0) free_record(rec);
  return 0;
}

void trunkmgr_clear(int32_t trunk) {
  UserPortBitmap none{};
  trunkmgr_set(trunk, &none);
}

void trunkmgr_clear_all() {
  for (uint32_t t = 0; t < g.trunk_count; ++t) trunkmgr_clear(static_cast<int32_t>(t));
}

int trunkmgr_ports_get(int32_t trunk, UserPortBitmap* out) {
  if (trunk < 0 || static_cast<uint32_t>(trunk) >= g.trunk_count || g.trunks == nullptr || out == nullptr)
    return -13;
  SalLock l(g.lock);
  if (!configured(static_cast<uint32_t>(trunk))) return -7;
  if (upbmp_alloc(out, g.port_count) != 0) return -2;
  copy_ports(out, &g.trunks[trunk]);
  return 0;
}

int trunkmgr_members_get(int32_t trunk, UserPortBitmap* out) { return trunkmgr_ports_get(trunk, out); }

int32_t trunkmgr_trunk_of_port(int32_t uport) {
  if (uport < 1 || uport > g.port_count || g.port_trunk == nullptr) return -1;
  SalLock l(g.lock);
  return g.port_trunk[uport - 1];
}

uint32_t trunkmgr_count() {
  SalLock l(g.lock);
  return g.configured;
}

uint32_t trunkmgr_untrunked_count() {
  SalLock l(g.lock);
  return g.untrunked;
}

int trunkmgr_handler_register(trunkmgr_handler_t handler) {
  if (handler == nullptr) return -4;
  SalLock l(g.cb_lock);
  for (const auto& h : g.handlers) {
    if (h.used && h.handler == handler) return 0;
  }
  Handler h;
  h.handler = handler;
  return handler_list::add(g.handlers, h) != nullptr ? 0 : -2;
}

int trunkmgr_handler_unregister(trunkmgr_handler_t handler) {
  SalLock l(g.cb_lock);
  for (auto& h : g.handlers) {
    if (h.used && h.handler == handler) h = Handler{};
  }
  return 0;
}
