#include "core/proto/sys_events.h"

#include <array>
#include <mutex>

#include "core/proto/handler_list.h"

namespace {

struct Subscriber {
  bool used = false;
  uint64_t seq = 0;
  uint32_t kinds = 0;
  SysEventFn fn = nullptr;
  void* cookie = nullptr;
};

std::mutex g_mu;
std::array<Subscriber, kSysEventSubscribers> g_subscribers{};

Subscriber* find(SysEventFn fn, void* cookie) {
  for (auto& s : g_subscribers) {
    if (s.used && s.fn == fn && s.cookie == cookie) return &s;
  }
  return nullptr;
}

}  // namespace

int sys_event_subscribe(uint32_t kinds, SysEventFn fn, void* cookie) {
  kinds &= kSysEventAll;
  if (fn == nullptr || kinds == 0) return -4;
  std::lock_guard<std::mutex> g(g_mu);
  if (Subscriber* s = find(fn, cookie); s != nullptr) {
    s->kinds = kinds;
    return 0;
  }
  Subscriber s;
  s.kinds = kinds;
  s.fn = fn;
  s.cookie = cookie;
  return handler_list::add(g_subscribers, s) != nullptr ? 0 : -2;
}

int sys_event_unsubscribe(SysEventFn fn, void* cookie) {
  std::lock_guard<std::mutex> g(g_mu);
  Subscriber* s = find(fn, cookie);
  if (s == nullptr) return -7;
  *s = Subscriber{};
  return 0;
}

int sys_event_post(const SysEvent& event) {
  const uint32_t bit = sys_event_bit(event.kind);
  if ((bit & kSysEventAll) == 0) return 0;
  int called = 0;
  handler_list::walk(
      g_subscribers, [] { return std::unique_lock<std::mutex>(g_mu); }, handler_list::Order::NewestFirst,
      [&](const Subscriber& s) {
        if ((s.kinds & bit) != 0) {
          s.fn(event, s.cookie);
          ++called;
        }
        return false;
      });
  return called;
}

int sys_event_post_link(uint32_t uport, bool up) {
  SysEvent e;
  e.kind = up ? SYS_EVENT_LINK_UP : SYS_EVENT_LINK_DOWN;
  e.port = uport;
  return sys_event_post(e);
}

int sys_event_post_port_admin(uint32_t uport, bool enabled) {
  SysEvent e;
  e.kind = enabled ? SYS_EVENT_PORT_ENABLED : SYS_EVENT_PORT_DISABLED;
  e.port = uport;
  return sys_event_post(e);
}

int sys_event_post_topology_change(uint32_t uport, uint32_t instance) {
  SysEvent e;
  e.kind = SYS_EVENT_TOPOLOGY_CHANGE;
  e.port = uport;
  e.instance = instance;
  return sys_event_post(e);
}

int sys_event_post_auth_failure(uint32_t source, uint32_t uport) {
  SysEvent e;
  e.kind = SYS_EVENT_AUTH_FAILURE;
  e.source = source;
  e.port = uport;
  return sys_event_post(e);
}

int sys_event_post_lldp_remote_change(uint32_t inserts, uint32_t deletes, uint32_t drops, uint32_t ageouts) {
  SysEvent e;
  e.kind = SYS_EVENT_LLDP_REMOTE_CHANGE;
  e.inserts = inserts;
  e.deletes = deletes;
  e.drops = drops;
  e.ageouts = ageouts;
  return sys_event_post(e);
}

void sys_event_reset() {
  std::lock_guard<std::mutex> g(g_mu);
  g_subscribers.fill(Subscriber{});
}
