// The authenticator PAE and backend machines, the port start and stop, the
// timers, link changes, session accounting and the port's authorisation in
// the switch chip.
#include <cstring>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "core/proto/pdep_platform.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "platform/kit/sal.h"

namespace {

#define AUTH_LOCK(ar) PdepLockGuard auth_guard((ar)->port->auth_lock, __LINE__, DOT1X_FILE_AUTH)

Dot1xAuthRecord* auth_of(Dot1xPortRecord* pr) {
  PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
  return pr->auth;
}

uint32_t uptime_seconds() { return dot1X_Platform().now_s(dot1X_Platform().ctx); }

uint32_t counter(uint8_t port, bool received) { return dot1X_Platform().octets(dot1X_Platform().ctx, port, received); }

void timer_stop(wpTimer* t) {
  if (t != nullptr) dot1X_Platform().timer_stop(dot1X_Platform().ctx, t);
}

wpTimer* new_timer() { return dot1X_Platform().timer_create(dot1X_Platform().ctx, dot1X_TimerExpired); }

void free_timer(wpTimer* t) { dot1X_Platform().timer_delete(dot1X_Platform().ctx, t); }


// The user port of a refused supplicant; 0 for the ports beyond the board's.
void post_auth_failure(uint8_t port) {
  const int32_t uport = port + 1;
  sys_event_post_auth_failure(SYS_AUTH_DOT1X, uport <= board_info().uport_count ? static_cast<uint32_t>(uport) : 0);
}

void set_force_auth(Dot1xAuthRecord* ar) {
  ar->pae_state = PAE_FORCE_AUTH;
  dot1X_SessionStart(&ar->session, 0);
  ar->session.terminate_cause = 999;
}

void set_force_unauth(Dot1xAuthRecord* ar) {
  ar->pae_state = PAE_FORCE_UNAUTH;
  ar->session.terminate_cause = 5;
  dot1X_SessionStop(&ar->session);
}

void next_id(Dot1xAuthRecord* ar) { ar->currentId = (ar->currentId + 1) & 0xff; }

}  // namespace

// ---- session accounting ---------------------------------------------------------

void dot1X_SessionStart(Dot1xSession* s, uint8_t id) {
  s->stopped = 0;
  s->id_low = id;
  s->id_high = 0;
  s->base_rx = counter(s->port, true);
  s->base_tx = counter(s->port, false);
  s->frames_rx = s->frames_tx = 0;
  s->time = 0;
  s->start = uptime_seconds();
}

void dot1X_SessionStop(Dot1xSession* s) {
  if (s->stopped) return;
  s->stopped = 1;
  s->octets_rx = counter(s->port, true) - s->base_rx;
  s->octets_tx = counter(s->port, false) - s->base_tx;
  s->time = uptime_seconds() - s->start;
}

// ---- timers -------------------------------------------------------------------------

void dot1X_TimerStart(wpTimer* timer, uint32_t cookie, uint32_t ms) {
  if (timer == nullptr) return;
  // The cookie is a number, not a pointer into the record: an expiry that
  // races with the port's stop reads nothing freed.
  dot1X_Platform().timer_start(dot1X_Platform().ctx, timer, ms, reinterpret_cast<void*>(static_cast<uintptr_t>(cookie)));
}

void dot1X_TimerExpired(void* cookie) {
  const auto c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cookie));
  const auto port = static_cast<uint8_t>(c >> 8);
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    switch (c & 0xff) {
      case DOT1X_TIMER_AWHILE:
        pr->awhile_expired = 1;
        break;
      case DOT1X_TIMER_QUIETWHILE:
        pr->quietwhile_expired = 1;
        break;
      case DOT1X_TIMER_TXWHEN:
        pr->txwhen_expired = 1;
        break;
      default:
        return;
    }
  }
  if (dot1X_PostEvent(DOT1X_EV_TIMER, port) == 1) dot1X_DrainEvents();
}

void dot1X_HandleTimer(Dot1xPortRecord* pr) {
  uint32_t awhile = 0, txwhen = 0, quiet = 0;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    awhile = pr->awhile_expired;
    txwhen = pr->txwhen_expired;
    quiet = pr->quietwhile_expired;
    pr->awhile_expired = pr->txwhen_expired = pr->quietwhile_expired = 0;
  }
  Dot1xAuthRecord* ar = auth_of(pr);
  if (ar == nullptr) return;
  if (awhile) {
    {
      AUTH_LOCK(ar);
      ar->be_state = BE_TIMEOUT;
    }
    if (!dot1X_IsPseudoPort(pr->port)) {
      dot1X_RunBackend(pr);
      dot1X_RunAuthPae(pr);
      dot1X_RunBackend(pr);
      dot1X_RunAuthPae(pr);
    }
  }
  if (txwhen) {
    {
      AUTH_LOCK(ar);
      ar->pae_timer_kind = 0xff;  // expired
    }
    dot1X_RunAuthPae(pr);
  }
  if (quiet) {
    {
      AUTH_LOCK(ar);
      ar->pae_timer_kind = 0xff;
    }
    dot1X_RunAuthPae(pr);
  }
}

// ---- link changes -------------------------------------------------------------------

void dot1X_HandlePortStatus(Dot1xPortRecord* pr) {
  Dot1xAuthRecord* ar = auth_of(pr);
  if (ar == nullptr) return;
  {
    AUTH_LOCK(ar);
    ar->portEnabled = pr->port_up;
    if (!pr->port_up) {
      if (!ar->session.stopped) ar->session.terminate_cause = 2;
      ar->eapStart = 1;
    }
    ar->admin_up = pr->admin_up;
    ar->oper_up = pr->oper_up;
  }
  dot1X_RunAuthPae(pr);
}

// ---- authorisation --------------------------------------------------------------------

void dot1X_ApplyPortStatus(uint8_t port) {
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  uint32_t authorised = 1;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    if (pr->controlled) authorised = pr->auth != nullptr && pr->auth->portStatus == 1 ? 1 : 0;
    pr->authorised = authorised;
  }
  dot1X_PortAuthorize(port, authorised);
}

void dot1X_PortAuthorize(uint8_t port, uint32_t authorised) {
  if (port >= dot1X_Platform().port_count(dot1X_Platform().ctx)) return;
  uint32_t global = 0;
  {
    PdepLockGuard g(g_dot1x_static_lock, __LINE__, DOT1X_FILE_AUTH);
    global = g_dot1x_static.global_state;
  }
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  uint32_t controlled = 0;
  if (pr != nullptr) {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    controlled = pr->controlled;
  }
  uint32_t mode = kDot1xChipUncontrolled;
  if (global == 1 && controlled) mode = authorised == 1 ? kDot1xChipAuthorized : kDot1xChipUnauthorized;
  dot1X_Platform().set_auth_mode(dot1X_Platform().ctx, port, mode);
}

// ---- start and stop -----------------------------------------------------------------------

int dot1X_PortStart(uint8_t port) {
  if (port > dot1X_LastIndex()) return 0;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return 0;
  PdepLockGuard run(dot1X_RunLock(), __LINE__, DOT1X_FILE_AUTH);
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    if (pr->started || pr->auth != nullptr) return 0;
    pr->controlled = 1;
    pr->authorised = 0;
    pr->stopped = 0;
  }
  // Until the machines decide, the port passes EAPOL only, also when the
  // start fails below.
  dot1X_PortAuthorize(port, 0);
  auto* ar = static_cast<Dot1xAuthRecord*>(sal_alloc(sizeof(Dot1xAuthRecord), "Proto"));
  if (ar == nullptr) return 0;
  std::memset(ar, 0, sizeof *ar);
  {
    PdepLockGuard g(pr->auth_lock, __LINE__, DOT1X_FILE_AUTH);
    ar->port = pr;
    ar->receivedId = -1;
    ar->portEnabled = pr->port_up;
    ar->admin_up = pr->admin_up;
    ar->oper_up = pr->oper_up;
    {
      PdepLockGuard s(g_dot1x_static_lock, __LINE__, DOT1X_FILE_AUTH);
      ar->portControl = dot1X_PortModeOf(port);
    }
    ar->pae_state = PAE_INITIALIZE;
    ar->portMode = 3;
    Dot1xPortDefaults d{};
    dot1X_GetDefaults(0, port, &d);
    ar->quietPeriod = d.quietPeriod;
    ar->txPeriod = d.txPeriod;
    ar->suppTimeout = d.suppTimeout;
    ar->serverTimeout = d.serverTimeout;
    ar->maxReq = d.maxReq;
    ar->reAuthMax = d.reAuthMax;
    ar->reAuthEnabled = 0;
    ar->reAuthPeriod = d.reAuthPeriod;
    ar->pae_timer = new_timer();
    ar->be_timer = new_timer();
    ar->reauth_timer = new_timer();
    ar->pae_timer_kind = DOT1X_TIMER_TXWHEN;
    ar->idFromServer = -1;
    ar->be_state = BE_INITIALIZE;
    ar->session.port = port;
    ar->session.stopped = 1;
    PdepLockGuard g2(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    pr->auth = ar;
  }
  if (dot1X_PostEvent(DOT1X_EV_PORT_STARTED, port) == 1) {
    {
      PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
      pr->started = 1;
    }
    dot1X_DrainEvents();
    return 1;
  }
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    pr->auth = nullptr;
  }
  if (ar->pae_timer) free_timer(ar->pae_timer);
  if (ar->be_timer) free_timer(ar->be_timer);
  if (ar->reauth_timer) free_timer(ar->reauth_timer);
  sal_free(ar);
  return 0;
}

int dot1X_PortStop(uint8_t port) {
  if (port > dot1X_LastIndex()) return 0;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return 0;
  // No event runs while the record goes away. "PortLock" is given back before
  // "AuthLock" is taken, the order every machine step uses.
  PdepLockGuard run(dot1X_RunLock(), __LINE__, DOT1X_FILE_AUTH);
  Dot1xAuthRecord* ar = nullptr;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
    if (!pr->started) return 0;
    ar = pr->auth;
  }
  {
    PdepLockGuard a(pr->auth_lock, __LINE__, DOT1X_FILE_AUTH);
    {
      PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_AUTH);
      pr->stopped = 1;
      pr->controlled = 0;
      pr->started = 0;
      pr->auth = nullptr;
    }
    if (ar != nullptr) ar->portStatus = 1;
    dot1X_ApplyPortStatus(port);
  }
  dot1X_radclient_port_drop(port);
  if (ar != nullptr) {
    if (ar->pae_timer) free_timer(ar->pae_timer);
    if (ar->be_timer) free_timer(ar->be_timer);
    if (ar->reauth_timer) free_timer(ar->reauth_timer);
    sal_free(ar);
  }
  return 1;
}

// ---- the PAE machine ----------------------------------------------------------------------

void dot1X_RunAuthPae(Dot1xPortRecord* pr) {
  Dot1xAuthRecord* ar = auth_of(pr);
  if (ar == nullptr) return;
  while (dot1X_AuthPaeStep(ar) == 1) dot1X_AuthPaeEnter(ar);
}

void dot1X_RunBackend(Dot1xPortRecord* pr) {
  Dot1xAuthRecord* ar = auth_of(pr);
  if (ar == nullptr) return;
  while (dot1X_BackendStep(ar) == 1) dot1X_BackendEnter(ar);
}

int dot1X_AuthPaeStep(Dot1xAuthRecord* ar) {
  AUTH_LOCK(ar);
  const uint32_t ctl = ar->portControl;
  if (!ar->portEnabled) {
    if (ctl == DOT1X_AUTO) {
      ar->pae_state = PAE_INITIALIZE;
    } else if (ctl == DOT1X_FORCE_UNAUTHORIZED) {
      set_force_unauth(ar);
    } else if (ctl == DOT1X_FORCE_AUTHORIZED) {
      set_force_auth(ar);
    }
    return 0;
  }
  if (ctl == DOT1X_AUTO && ar->portMode != DOT1X_AUTO) {
    ar->pae_state = PAE_INITIALIZE;
    return 1;
  }
  if (ctl == DOT1X_FORCE_AUTHORIZED && ar->portMode != DOT1X_FORCE_AUTHORIZED) {
    set_force_auth(ar);
    return 1;
  }
  if (ctl == DOT1X_FORCE_UNAUTHORIZED && ar->portMode != DOT1X_FORCE_UNAUTHORIZED) {
    set_force_unauth(ar);
    return 1;
  }
  const bool txwhen_expired = ar->pae_timer_kind == 0xff;
  switch (ar->pae_state) {
    case PAE_INITIALIZE:
      ar->pae_state = PAE_DISCONNECTED;
      return 1;
    case PAE_DISCONNECTED:
      ar->pae_state = PAE_CONNECTING;
      return 1;
    case PAE_CONNECTING:
      if (ar->reAuthCount >= ar->reAuthMax || ar->eapLogoff) {
        ar->pae_state = PAE_DISCONNECTED;
        return 1;
      }
      if (ar->rxRespId) {
        ar->pae_state = PAE_AUTHENTICATING;
        return 1;
      }
      if (txwhen_expired || ar->eapStart) {
        ar->pae_state = PAE_CONNECTING;
        return 1;
      }
      return 0;
    case PAE_AUTHENTICATING:
      if (ar->authSuccess) {
        ar->pae_state = PAE_AUTHENTICATED;
        dot1X_SessionStart(&ar->session, static_cast<uint8_t>(ar->currentId));
        ar->session.terminate_cause = 999;
        return 1;
      }
      if (ar->authFail) {
        ar->pae_state = PAE_HELD;
        return 1;
      }
      if (ar->eapStart || ar->eapLogoff) {
        ar->pae_state = PAE_ABORTING;
        return 1;
      }
      return 0;
    case PAE_AUTHENTICATED:
      if (ar->eapStart) {
        ar->pae_state = PAE_CONNECTING;
        ar->session.terminate_cause = 3;
        dot1X_SessionStop(&ar->session);
        return 1;
      }
      if (ar->eapLogoff) {
        ar->pae_state = PAE_DISCONNECTED;
        ar->session.terminate_cause = 1;
        dot1X_SessionStop(&ar->session);
        return 1;
      }
      return 0;
    case PAE_ABORTING:
      if (ar->eapLogoff && !ar->authAbort) {
        ar->pae_state = PAE_DISCONNECTED;
        ar->session.terminate_cause = 1;
        dot1X_SessionStop(&ar->session);
        return 1;
      }
      if (!ar->eapLogoff && !ar->authAbort) {
        ar->pae_state = PAE_CONNECTING;
        return 1;
      }
      return 0;
    case PAE_HELD:
      if (txwhen_expired) {  // quietWhile ran out
        ar->pae_state = PAE_CONNECTING;
        return 1;
      }
      return 0;
    case PAE_FORCE_AUTH:
    case PAE_FORCE_UNAUTH:
      return ar->eapStart ? 1 : 0;
    default:
      return 0;
  }
}

void dot1X_AuthPaeEnter(Dot1xAuthRecord* ar) {
  const uint8_t port = ar->port->port;
  {
    AUTH_LOCK(ar);
    switch (ar->pae_state) {
      case PAE_INITIALIZE:
        ar->currentId = 0;
        ar->portMode = DOT1X_AUTO;
        if (!ar->oper_up) {
          ar->session.terminate_cause = ar->admin_up ? 2 : 7;
          dot1X_SessionStop(&ar->session);
        }
        break;
      case PAE_DISCONNECTED:
        timer_stop(ar->pae_timer);
        ar->pae_timer_kind = DOT1X_TIMER_TXWHEN;  // stopped, not expired
        ar->portStatus = 0;
        dot1X_ApplyPortStatus(port);
        ar->eapLogoff = 0;
        ar->reAuthCount = 0;
        dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_FAILURE);
        next_id(ar);
        break;
      case PAE_CONNECTING:
        ar->eapStart = 0;
        ar->pae_timer_kind = DOT1X_TIMER_TXWHEN;
        dot1X_TimerStart(ar->pae_timer, dot1X_TimerCookie(port, DOT1X_TIMER_TXWHEN), ar->txPeriod * 1000);
        ar->rxRespId = 0;
        dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_REQUEST_ID);
        ++ar->reAuthCount;
        break;
      case PAE_AUTHENTICATING:
        ar->authStart = 1;
        ar->authSuccess = ar->authFail = ar->authTimeout = 0;
        break;
      case PAE_AUTHENTICATED:
        ar->portStatus = 1;
        dot1X_NextSessionId(&ar->session.id_low, &ar->session.id_high);
        dot1X_ApplyPortStatus(port);
        ar->reAuthCount = 0;
        next_id(ar);
        break;
      case PAE_ABORTING:
        next_id(ar);
        ar->authAbort = 1;
        dot1X_SessionStop(&ar->session);
        break;
      case PAE_HELD:
        ar->portStatus = 0;
        dot1X_ApplyPortStatus(port);
        ar->pae_timer_kind = DOT1X_TIMER_QUIETWHILE;
        dot1X_TimerStart(ar->pae_timer, dot1X_TimerCookie(port, DOT1X_TIMER_QUIETWHILE), ar->quietPeriod * 1000);
        ar->eapLogoff = 0;
        next_id(ar);
        break;
      case PAE_FORCE_AUTH:
        ar->portStatus = 1;
        dot1X_NextSessionId(&ar->session.id_low, &ar->session.id_high);
        dot1X_ApplyPortStatus(port);
        ar->portMode = DOT1X_FORCE_AUTHORIZED;
        ar->eapStart = 0;
        dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_SUCCESS);
        next_id(ar);
        break;
      case PAE_FORCE_UNAUTH:
        ar->portStatus = 0;
        dot1X_ApplyPortStatus(port);
        ar->portMode = DOT1X_FORCE_UNAUTHORIZED;
        ar->eapStart = 0;
        dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_FAILURE);
        dot1X_SessionStop(&ar->session);
        ar->session.terminate_cause = 5;
        next_id(ar);
        break;
      default:
        break;
    }
  }
}

// ---- the backend machine ------------------------------------------------------------------

int dot1X_BackendStep(Dot1xAuthRecord* ar) {
  bool trap = false;
  int result = 0;
  {
    AUTH_LOCK(ar);
    if (ar->portControl != DOT1X_AUTO) {
      ar->be_state = BE_INITIALIZE;
      return 0;
    }
    if (ar->authAbort) {
      ar->be_state = BE_INITIALIZE;
      return 1;
    }
    if (ar->be_state == BE_INITIALIZE) {
      dot1X_radclient_port_drop(ar->port->port);
      ar->authAbort = 0;
    }
    switch (ar->be_state) {
      case BE_REQUEST:
        if (ar->rxResp) ar->be_state = BE_RESPONSE, result = 1;
        break;
      case BE_RESPONSE:
        if (ar->aReq) {
          ar->be_state = BE_REQUEST;
          result = 1;
        } else if (ar->aFail) {
          ar->be_state = BE_FAIL;
          trap = true;
          dot1X_SessionStop(&ar->session);
          ar->session.terminate_cause = 4;
          result = 1;
        } else if (ar->aSuccess) {
          ar->be_state = BE_SUCCESS;
          result = 1;
        }
        break;
      case BE_SUCCESS:
      case BE_FAIL:
        ar->be_state = BE_IDLE;
        result = 1;
        break;
      case BE_TIMEOUT:
        ar->be_state = BE_IDLE;
        trap = true;
        result = 1;
        break;
      case BE_IDLE:
        if (ar->authStart) ar->be_state = BE_RESPONSE, result = 1;
        break;
      case BE_INITIALIZE:
        ar->be_state = BE_IDLE;
        result = 1;
        break;
      default:
        break;
    }
  }
  if (trap) post_auth_failure(ar->port->port);
  return result;
}

void dot1X_BackendEnter(Dot1xAuthRecord* ar) {
  const uint8_t port = ar->port->port;
  AUTH_LOCK(ar);
  switch (ar->be_state) {
    case BE_REQUEST:
      timer_stop(ar->be_timer);
      ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
      dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_SERVER_REQUEST);
      dot1X_TimerStart(ar->be_timer, dot1X_TimerCookie(port, DOT1X_TIMER_AWHILE), ar->suppTimeout * 1000);
      ++ar->reqCount;
      break;
    case BE_RESPONSE:
      timer_stop(ar->be_timer);
      ar->aSuccess = ar->aReq = ar->aFail = ar->rxResp = ar->authTimeout = 0;
      dot1X_TimerStart(ar->be_timer, dot1X_TimerCookie(port, DOT1X_TIMER_AWHILE), ar->serverTimeout * 1000);
      ar->reqCount = 0;
      dot1X_SendToServer(port, ar, ar->supp_eap, ar->supp_eap_length);
      break;
    case BE_SUCCESS:
      dot1X_AbortServer(ar);
      timer_stop(ar->be_timer);
      ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
      dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_SUCCESS);
      ar->authSuccess = 1;
      break;
    case BE_FAIL:
      timer_stop(ar->be_timer);
      ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
      dot1X_TxEap(ar, static_cast<uint8_t>(ar->currentId), DOT1X_TX_FAILURE);
      ar->authFail = 1;
      break;
    case BE_IDLE:
      ar->authStart = 0;
      ar->reqCount = 0;
      break;
    case BE_INITIALIZE:
      dot1X_radclient_port_drop(port);
      ar->authAbort = 0;
      break;
    default:
      break;
  }
}
