#include "core/ports/trunk_record.h"

#include <atomic>
#include <cstring>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kModuleTrunking = 58;

struct State {
  UserPortBitmap* trunks = nullptr;  // T bitmaps; byte count 0 = unconfigured
  int32_t* port_trunk = nullptr;     // per user port - 1
  uint32_t trunk_count = 0;          // T
  int32_t port_count = 0;            // N
  uint32_t configured = 0;
  uint32_t untrunked = 0;
  sal_mutex_t lock = nullptr;  // "TRUNKMGR"
};
State g;
std::atomic<TrunkChangePrepare> g_prepare{nullptr};
std::atomic<TrunkChangePublish> g_publish{nullptr};

bool test_port(const UserPortBitmap* bmp, int32_t p) {
  if (bmp == nullptr || bmp->bytes == nullptr || p < 0) return false;
  const auto byte = static_cast<uint32_t>(p / 8);
  return byte < bmp->count && ((bmp->bytes[byte] >> (p % 8)) & 1) != 0;
}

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

void trunk_record_observe(TrunkChangePrepare prepare, TrunkChangePublish publish) {
  g_prepare.store(prepare);
  g_publish.store(publish);
}

int trunk_record_init() {
  if (g.lock == nullptr) {
    g.lock = sal_mutex_create("TRUNKMGR");
    if (g.lock == nullptr) event_logf(0, kModuleTrunking, "%s", "Falha ao criar Gerente Mutex");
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

int trunk_record_set(int32_t trunk, const UserPortBitmap* ports) {
  if (trunk < 0 || static_cast<uint32_t>(trunk) >= g.trunk_count || g.trunks == nullptr) return -13;
  const auto t = static_cast<uint32_t>(trunk);
  SalLock l(g.lock);
  const bool emptied = empty_map(ports);
  if (emptied ? !configured(t) : configured(t) && same_ports(&g.trunks[t], ports)) return 0;

  // Everything the change needs is allocated before anything changes, so a
  // shortage or a refusal leaves the trunk, the port indexes and the counts
  // as they were.
  UserPortBitmap fresh{};
  if (!configured(t) && upbmp_alloc(&fresh, g.port_count) != 0) return -2;
  const TrunkChangePrepare prepare = g_prepare.load();
  const TrunkChangePublish publish = g_publish.load();
  void* note = nullptr;
  if (prepare != nullptr) {
    if (const int rc = prepare(t, configured(t) ? &g.trunks[t] : nullptr, emptied ? nullptr : ports, &note);
        rc != 0) {
      free_bitmap(&fresh);
      return rc;
    }
  }
  if (emptied) {
    release_ports_of(t);
    --g.configured;
    free_bitmap(&g.trunks[t]);
  } else {
    if (configured(t)) {
      release_ports_of(t);
    } else {
      ++g.configured;
      g.trunks[t] = fresh;
    }
    trunk_record_copy_ports(&g.trunks[t], ports);
    for (int32_t p = 1; p <= g.port_count; ++p) {
      if (test_port(ports, p)) {
        g.port_trunk[p - 1] = trunk;
        --g.untrunked;
      }
    }
  }
  if (prepare != nullptr && publish != nullptr) publish(note);
  return 0;
}

int trunk_record_ports_get(int32_t trunk, UserPortBitmap* out) {
  if (trunk < 0 || static_cast<uint32_t>(trunk) >= g.trunk_count || g.trunks == nullptr || out == nullptr)
    return -13;
  SalLock l(g.lock);
  if (!configured(static_cast<uint32_t>(trunk))) return -7;
  if (upbmp_alloc(out, g.port_count) != 0) return -2;
  trunk_record_copy_ports(out, &g.trunks[trunk]);
  return 0;
}

int32_t trunk_record_trunk_of_port(int32_t uport) {
  if (uport < 1 || uport > g.port_count || g.port_trunk == nullptr) return -1;
  SalLock l(g.lock);
  return g.port_trunk[uport - 1];
}

uint32_t trunk_record_count() {
  SalLock l(g.lock);
  return g.configured;
}

uint32_t trunk_record_untrunked_count() {
  SalLock l(g.lock);
  return g.untrunked;
}

uint32_t trunk_record_trunk_slots() { return g.trunk_count; }

int32_t trunk_record_port_count() { return g.port_count; }

void trunk_record_copy_ports(UserPortBitmap* dst, const UserPortBitmap* src) {
  std::memset(dst->bytes, 0, dst->count);
  for (int32_t p = 1; p <= g.port_count; ++p) {
    if (test_port(src, p)) dst->bytes[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  }
}
