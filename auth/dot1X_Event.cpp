// Port records, the event ring and the dispatch of events to the machines.
#include <array>
#include <cstring>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "core/log/event_log.h"
#include "core/proto/pdep_platform.h"
#include "platform/kit/sal.h"

Dot1xStaticConfig g_dot1x_static{};
LockId g_dot1x_static_lock = 0;
uint32_t Dot1xLoginStatus = 0;

namespace {

struct Dot1xEvent {
  uint32_t code;
  uint8_t port;
};

uint8_t g_first = 0;
uint8_t g_count = 0;
uint8_t g_last = 0;
uint32_t g_session_low = 0;
uint32_t g_session_high = 0;
LockId g_port_list_lock = 0;
LockId g_event_lock = 0;
LockId g_run_lock = 0;
std::array<Dot1xPortRecord*, kDot1xMaxIndices> g_ports{};
std::array<Dot1xEvent, kDot1xRingSize> g_ring{};
uint8_t g_write = 0;
uint8_t g_read = 0;

#define LOCK(id) PdepLockGuard guard_##id(id, __LINE__, DOT1X_FILE_EVENT)

// The flags each handler sets, under the port's "AuthLock"; false when the
// port has no authenticator record.
template <typename F>
bool with_auth(Dot1xPortRecord* pr, F&& f) {
  Dot1xAuthRecord* ar = nullptr;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_EVENT);
    ar = pr->auth;
  }
  if (ar == nullptr) return false;
  PdepLockGuard g(pr->auth_lock, __LINE__, DOT1X_FILE_EVENT);
  f(ar);
  return true;
}

void ev_nothing(Dot1xPortRecord*) {}

void ev_logoff(Dot1xPortRecord* pr) {
  if (!with_auth(pr, [](Dot1xAuthRecord* ar) { ar->eapLogoff = 1; })) return;
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
}

void ev_start(Dot1xPortRecord* pr) {
  if (!with_auth(pr, [](Dot1xAuthRecord* ar) { ar->eapStart = 1; })) return;
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
  dot1X_RunAuthPae(pr);
}

void ev_resp_id(Dot1xPortRecord* pr) {
  bool run = false;
  with_auth(pr, [&](Dot1xAuthRecord* ar) {
    if (ar->receivedId == static_cast<int32_t>(ar->currentId)) {
      ar->rxRespId = 1;
      run = true;
    }
  });
  if (!run) return;
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
}

void ev_resp_md5(Dot1xPortRecord* pr) {
  bool run = false;
  with_auth(pr, [&](Dot1xAuthRecord* ar) {
    if (ar->receivedId == static_cast<int32_t>(ar->currentId)) {
      ar->rxResp = 1;
      run = true;
    }
  });
  if (run) dot1X_RunBackend(pr);
}

void ev_timer(Dot1xPortRecord* pr) { dot1X_HandleTimer(pr); }
void ev_port_status(Dot1xPortRecord* pr) { dot1X_HandlePortStatus(pr); }
// A mode change also moves the backend out of INITIALIZE at once: left
// there, its first step on the supplicant's identity would clear the
// authStart that the PAE has just raised, and the exchange would never reach
// the server.
void ev_mode_change(Dot1xPortRecord* pr) {
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
}

void ev_started(Dot1xPortRecord* pr) {
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
}

// Server answers: id is the identifier of the server's message.
void server_answer(Dot1xPortRecord* pr, uint32_t code) {
  const bool pseudo = dot1X_IsPseudoPort(pr->port);
  const bool has = with_auth(pr, [&](Dot1xAuthRecord* ar) {
    if (code == DOT1X_EV_SERVER_REQUEST) ar->aReq = 1;
    if (code == DOT1X_EV_SERVER_FAILURE) ar->aFail = 1;
    if (code == DOT1X_EV_SERVER_SUCCESS) ar->aSuccess = 1;
    ar->idFromServer = ar->server_eap_length >= 2 ? ar->server_eap[1] : -1;
  });
  if (!has) return;
  if (pseudo) {
    Dot1xLoginStatus = code == DOT1X_EV_SERVER_REQUEST ? 2 : code == DOT1X_EV_SERVER_FAILURE ? 6 : 5;
    return;
  }
  dot1X_RunBackend(pr);
  if (code != DOT1X_EV_SERVER_REQUEST) dot1X_RunAuthPae(pr);
}
void ev_server_request(Dot1xPortRecord* pr) { server_answer(pr, DOT1X_EV_SERVER_REQUEST); }
void ev_server_failure(Dot1xPortRecord* pr) { server_answer(pr, DOT1X_EV_SERVER_FAILURE); }
void ev_server_success(Dot1xPortRecord* pr) { server_answer(pr, DOT1X_EV_SERVER_SUCCESS); }

void ev_resp_other(Dot1xPortRecord* pr) {
  if (!with_auth(pr, [](Dot1xAuthRecord* ar) { ar->rxResp = 1; })) return;
  dot1X_RunAuthPae(pr);
  dot1X_RunBackend(pr);
}

using Handler = void (*)(Dot1xPortRecord*);
constexpr std::array<Handler, DOT1X_EV_COUNT> dot1X_EventHandlers = {
    ev_nothing,        ev_logoff,         ev_start,          ev_resp_id,    ev_nothing,     ev_nothing,
    ev_resp_md5,       ev_timer,          ev_nothing,        ev_nothing,    ev_port_status, ev_nothing,
    ev_nothing,        ev_nothing,        ev_mode_change, ev_mode_change,    ev_nothing,     ev_started,
    ev_server_request, ev_server_failure, ev_server_success, ev_resp_other, ev_resp_other,
};

void delete_locks() {
  FE_PdepLockDelete(g_port_list_lock);
  FE_PdepLockDelete(g_event_lock);
  FE_PdepLockDelete(g_dot1x_static_lock);
  FE_PdepLockDelete(g_run_lock);
  g_port_list_lock = g_event_lock = g_dot1x_static_lock = g_run_lock = 0;
}

}  // namespace

uint8_t dot1X_FirstIndex() { return g_first; }
uint8_t dot1X_LastIndex() { return g_last; }
uint32_t dot1X_UserPorts() { return g_count >= 2 ? g_count - 2u : 0u; }
uint32_t dot1X_PortCount() { return g_count; }
bool dot1X_IsPseudoPort(uint8_t port) { return g_count >= 2 && port >= g_count - 2 && port < g_count; }
LockId dot1X_RunLock() { return g_run_lock; }

Dot1xPortRecord* dot1X_LookupPort(uint8_t port) {
  if (port >= kDot1xMaxIndices || g_port_list_lock == 0) return nullptr;
  LOCK(g_port_list_lock);
  return g_ports[port];
}

uint32_t dot1X_PortModeOf(uint8_t port) {
  return (g_dot1x_static.modes[port / 4] >> (2 * (port % 4))) & 3u;
}
bool dot1X_PortEnabledBit(uint8_t port) { return (g_dot1x_static.enabled[port / 8] >> (port % 8)) & 1u; }

void dot1X_NextSessionId(uint32_t* low, uint32_t* high) {
  if (g_session_low == 65535) {
    g_session_low = 0;
    ++g_session_high;
  }
  ++g_session_low;
  *low = g_session_low;
  *high = g_session_high;
}

int dot1X_EventInit(uint8_t count) {
  g_first = 0;
  g_count = count;
  g_session_low = g_session_high = 0;
  if (count > kDot1xMaxIndices || count < 2) return -1;
  g_port_list_lock = FE_PdepLockCreate("PortListLock");
  g_ports.fill(nullptr);
  g_event_lock = FE_PdepLockCreate("EventQLock");
  g_ring.fill(Dot1xEvent{0, 0xff});
  g_write = g_read = 0;
  g_dot1x_static_lock = FE_PdepLockCreate("dot1XStaticConfigLock");
  g_run_lock = FE_PdepLockCreate("Dot1xRunLock");
  if (g_port_list_lock == 0 || g_event_lock == 0 || g_dot1x_static_lock == 0 || g_run_lock == 0) {
    delete_locks();
    return -1;
  }
  std::memset(&g_dot1x_static, 0, sizeof g_dot1x_static);
  g_last = static_cast<uint8_t>(g_first + count - 1);
  dot1X_ResetStaticConfig();
  if (dot1X_CreatePortRecords(g_last, g_first) == 0 ||
      dot1X_radclient_init(dot1X_RadiusEapCallback, dot1X_RadiusMethodCallback) == 0) {
    dot1X_FreePortRecords();
    delete_locks();
    return -1;
  }
  for (uint32_t p = g_first; p <= g_last; ++p) {
    dot1X_PortAuthorize(static_cast<uint8_t>(p), 0);
    Dot1xPortRecord* pr = dot1X_LookupPort(static_cast<uint8_t>(p));
    if (pr != nullptr && pr->controlled) pr->started = dot1X_PortStart(static_cast<uint8_t>(p)) == 1;
  }
  return 0;
}

int dot1X_CreatePortRecords(uint8_t last, uint8_t first) {
  const uint32_t users = dot1X_UserPorts();
  for (uint32_t p = first; p <= last; ++p) {
    auto* pr = static_cast<Dot1xPortRecord*>(sal_alloc(sizeof(Dot1xPortRecord), "Proto"));
    if (pr == nullptr) {
      dot1X_FreePortRecords();
      return 0;
    }
    std::memset(pr, 0, sizeof *pr);
    pr->port = static_cast<uint8_t>(p);
    pr->constant = 1;
    pr->stopped = 1;
    pr->port_lock = FE_PdepLockCreate("PortLock");
    {
      PdepLockGuard g(g_dot1x_static_lock, __LINE__, DOT1X_FILE_EVENT);
      pr->controlled = dot1X_PortEnabledBit(static_cast<uint8_t>(p)) ? 1 : 0;
    }
    pr->authorised = pr->controlled ? 0 : 1;
    pr->auth_lock = FE_PdepLockCreate("AuthLock");
    if (p < users) {
      uint32_t up = 0;
      if (dot1X_Platform().link(dot1X_Platform().ctx, static_cast<uint8_t>(p), &up) == 0 && up) pr->port_up = pr->oper_up = 1;
      pr->admin_up = 1;
    }
    LOCK(g_port_list_lock);
    g_ports[p] = pr;
  }
  return 1;
}

void dot1X_FreePortRecords() {
  for (auto& slot : g_ports) {
    Dot1xPortRecord* pr = nullptr;
    {
      LOCK(g_port_list_lock);
      pr = slot;
      slot = nullptr;
    }
    if (pr == nullptr) continue;
    FE_PdepLockDelete(pr->port_lock);
    FE_PdepLockDelete(pr->auth_lock);
    sal_free(pr);
  }
}

int dot1X_PostEvent(uint32_t code, uint8_t port) {
  if (code == DOT1X_EV_NONE) return 1;
  if (g_event_lock == 0) return 8;
  {
    LOCK(g_event_lock);
    const auto next = static_cast<uint8_t>((g_write + 1) % kDot1xRingSize);
    if ((g_write + 2) % kDot1xRingSize != g_read) {
      g_ring[g_write] = Dot1xEvent{code, port};
      g_write = next;
      return 1;
    }
  }
  event_logf(0, LOGMOD_DOT1X, "%s", "Fila de eventos esta cheia");
  return 8;
}

void dot1X_DrainEvents() {
  if (g_run_lock == 0) return;
  // One drain at a time: the events of a port run in order on one thread.
  PdepLockGuard run(g_run_lock, __LINE__, DOT1X_FILE_EVENT);
  for (;;) {
    Dot1xEvent ev{};
    {
      LOCK(g_event_lock);
      if (g_read == g_write) return;
      ev = g_ring[g_read];
      g_read = static_cast<uint8_t>((g_read + 1) % kDot1xRingSize);
    }
    Dot1xPortRecord* pr = dot1X_LookupPort(ev.port);
    if (pr == nullptr) return;
    if (ev.code < dot1X_EventHandlers.size()) dot1X_EventHandlers[ev.code](pr);
  }
}
