#include "managers/trunk/trunkmgr.h"

#include <array>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/trunk_record.h"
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
  sal_mutex_t cb_lock = nullptr;  // "TRUNKMGR CB"
  std::array<Handler, kHandlers> handlers{};  // called oldest first
};
State g;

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

// The notification of a change of the trunk record, made before the change
// so that a shortage refuses it.
int prepare_notice(uint32_t trunk, const UserPortBitmap* before, const UserPortBitmap* after, void** note) {
  const uint32_t event = before == nullptr  ? TRUNKMGR_EVENT_CREATED
                         : after == nullptr ? TRUNKMGR_EVENT_DELETED
                                            : TRUNKMGR_EVENT_CHANGED;
  auto* rec = static_cast<trunkmgr_cb_record*>(sal_alloc(sizeof(trunkmgr_cb_record), "trunkmgr cb"));
  if (rec == nullptr) return -2;
  *rec = trunkmgr_cb_record{};
  const int32_t n = trunk_record_port_count();
  if (upbmp_alloc(&rec->members, n) != 0 ||
      (event == TRUNKMGR_EVENT_CHANGED && upbmp_alloc(&rec->old_members, n) != 0)) {
    free_record(rec);
    return -2;
  }
  rec->trunk = trunk;
  rec->event = event;
  trunk_record_copy_ports(&rec->members, event == TRUNKMGR_EVENT_DELETED ? before : after);
  if (event == TRUNKMGR_EVENT_CHANGED) trunk_record_copy_ports(&rec->old_members, before);
  *note = rec;
  return 0;
}

void publish_notice(void* note) {
  auto* rec = static_cast<trunkmgr_cb_record*>(note);
  if (sal_dpc(dispatch, &g, rec, nullptr, nullptr) != 0) free_record(rec);
}

}  // namespace

int trunkmgr_init() {
  if (g.cb_lock == nullptr) {
    g.cb_lock = sal_mutex_create("TRUNKMGR CB");
    if (g.cb_lock == nullptr) event_logf(0, kModuleTrunking, "%s", "Falha ao criar Gerente Mutex");
  }
  trunk_record_observe(prepare_notice, publish_notice);
  return trunk_record_init();
}

int trunkmgr_set(int32_t trunk, UserPortBitmap* ports) { return trunk_record_set(trunk, ports); }

void trunkmgr_clear(int32_t trunk) {
  UserPortBitmap none{};
  trunkmgr_set(trunk, &none);
}

void trunkmgr_clear_all() {
  for (uint32_t t = 0; t < trunk_record_trunk_slots(); ++t) trunkmgr_clear(static_cast<int32_t>(t));
}

int trunkmgr_ports_get(int32_t trunk, UserPortBitmap* out) { return trunk_record_ports_get(trunk, out); }

int trunkmgr_members_get(int32_t trunk, UserPortBitmap* out) { return trunkmgr_ports_get(trunk, out); }

int32_t trunkmgr_trunk_of_port(int32_t uport) { return trunk_record_trunk_of_port(uport); }

uint32_t trunkmgr_count() { return trunk_record_count(); }

uint32_t trunkmgr_untrunked_count() { return trunk_record_untrunked_count(); }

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
