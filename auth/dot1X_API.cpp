// The authenticator's configuration and status calls.
#include "auth/dot1X_API.h"

#include <cstdio>
#include <cstring>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "core/log/event_log.h"

namespace {

#define STATIC_LOCK() PdepLockGuard static_guard(g_dot1x_static_lock, __LINE__, DOT1X_FILE_API)

uint32_t bitmap_bytes() { return (dot1X_PortCount() + 7) / 8; }
bool bit(const uint8_t* b, uint32_t p) { return (b[p / 8] >> (p % 8)) & 1u; }
void set_bit(uint8_t* b, uint32_t p, bool on) {
  if (on) {
    b[p / 8] = static_cast<uint8_t>(b[p / 8] | (1u << (p % 8)));
  } else {
    b[p / 8] = static_cast<uint8_t>(b[p / 8] & ~(1u << (p % 8)));
  }
}

bool in_range(uint8_t port) { return dot1X_PortCount() > 0 && port >= dot1X_FirstIndex() && port <= dot1X_LastIndex(); }

// Runs f on the port's authenticator record under "AuthLock" (and the run
// lock, so that the record cannot go away meanwhile); false without one.
template <typename F>
bool read_auth(uint8_t port, F&& f) {
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return false;
  PdepLockGuard run(dot1X_RunLock(), __LINE__, DOT1X_FILE_API);
  PdepLockGuard g(pr->auth_lock, __LINE__, DOT1X_FILE_API);
  if (pr->auth == nullptr) return false;
  f(pr->auth);
  return true;
}

bool port_controlled(uint8_t port) {
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return false;
  PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_API);
  return pr->controlled != 0;
}

uint32_t counter_now(uint8_t port, bool received) {
  return dot1X_Platform().octets(dot1X_Platform().ctx, port, received);
}

void mac_text(const uint8_t m[6], char* out) {
  std::snprintf(out, 18, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

int dot1X_EnablePorts(uint8_t* ports) {
  if (dot1X_PortCount() == 0) return 0;
  uint8_t enabled[kDot1xBitmapMax];
  {
    STATIC_LOCK();
    std::memcpy(enabled, g_dot1x_static.enabled, sizeof enabled);
  }
  for (uint32_t p = dot1X_FirstIndex(); p <= dot1X_LastIndex(); ++p) {
    bool start = false;
    if (bit(ports, p)) {
      start = !bit(enabled, p);
    } else if (dot1X_IsPseudoPort(static_cast<uint8_t>(p))) {
      set_bit(ports, p, true);
      start = !bit(enabled, p);
    }
    if (!start) continue;
    {
      STATIC_LOCK();
      set_bit(g_dot1x_static.enabled, p, true);
    }
    dot1X_PortStart(static_cast<uint8_t>(p));
  }
  event_logf(2, LOGMOD_DOT1X, "%s", "Ativar portas especificadas");
  return 0;
}

int dot1X_DisablePorts(const uint8_t* ports) {
  if (dot1X_PortCount() == 0) return 0;
  for (uint32_t p = dot1X_FirstIndex(); p <= dot1X_LastIndex(); ++p) {
    if (!bit(ports, p)) continue;
    {
      STATIC_LOCK();
      if (!bit(g_dot1x_static.enabled, p)) continue;
      set_bit(g_dot1x_static.enabled, p, false);
    }
    dot1X_PortStop(static_cast<uint8_t>(p));
  }
  event_logf(2, LOGMOD_DOT1X, "%s", "Desativar portas especificadas");
  return 0;
}

int dot1X_GetEnabledPorts(uint8_t* out) {
  if (dot1X_PortCount() == 0) return 0;
  STATIC_LOCK();
  std::memcpy(out, g_dot1x_static.enabled, bitmap_bytes());
  return 0;
}

int dot1X_SetGlobalState(uint32_t state) {
  if (dot1X_PortCount() == 0) return -1;
  {
    STATIC_LOCK();
    if (state == g_dot1x_static.global_state) return 0;
    g_dot1x_static.global_state = static_cast<uint8_t>(state);
  }
  for (uint32_t p = dot1X_FirstIndex(); p <= dot1X_LastIndex(); ++p) {
    uint32_t mode = DOT1X_FORCE_AUTHORIZED;
    if (state == 1) {
      STATIC_LOCK();
      mode = dot1X_PortModeOf(static_cast<uint8_t>(p));
    }
    if (!read_auth(static_cast<uint8_t>(p), [&](Dot1xAuthRecord* ar) { ar->portControl = mode; })) continue;
    if (dot1X_PostEvent(DOT1X_EV_GLOBAL, static_cast<uint8_t>(p)) != 1) return -1;
  }
  dot1X_DrainEvents();
  // The chip follows the global state for every port, started or not.
  for (uint32_t p = dot1X_FirstIndex(); p <= dot1X_LastIndex(); ++p) dot1X_ApplyPortStatus(static_cast<uint8_t>(p));
  event_logf(2, LOGMOD_DOT1X, "%s 802.1X", state == 1 ? "Ativado" : "Desativado");
  return 0;
}

int dot1X_SetPortControl(uint8_t port, uint32_t mode) {
  if (!in_range(port) || !port_controlled(port) || mode > 3) return -1;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  uint32_t up = 0;
  if (!dot1X_IsPseudoPort(port) && dot1X_Platform().link(dot1X_Platform().ctx, port, &up) == 0 && up) {
    {
      PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_API);
      pr->port_up = 1;
    }
    if (dot1X_PostEvent(DOT1X_EV_PORT_STATUS, port) == 1) dot1X_DrainEvents();
  }
  {
    STATIC_LOCK();
    uint8_t& b = g_dot1x_static.modes[port / 4];
    const uint32_t shift = 2 * (port % 4);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (mode << shift));
  }
  read_auth(port, [&](Dot1xAuthRecord* ar) { ar->portControl = mode; });
  if (dot1X_PostEvent(DOT1X_EV_PORT_CONTROL, port) != 1) return -1;
  dot1X_DrainEvents();
  return 0;
}

int dot1X_GetPortParam(uint8_t port, uint32_t field, uint32_t* out) {
  switch (field) {
    case 0:
    case 1: {
      if (!in_range(port)) return -1;
      Dot1xPortRecord* pr = dot1X_LookupPort(port);
      if (pr == nullptr) return -1;
      PdepLockGuard g(pr->port_lock, __LINE__, DOT1X_FILE_API);
      *out = field == 0 ? pr->constant : pr->stopped;
      return 0;
    }
    case 3: {
      if (g_dot1x_static_lock == 0) {
        *reinterpret_cast<uint8_t*>(out) = 0;
        return 0;
      }
      STATIC_LOCK();
      *reinterpret_cast<uint8_t*>(out) = g_dot1x_static.global_state;
      return 0;
    }
    default:
      return -1;
  }
}

int dot1X_GetPortSessionInfo(uint8_t port, uint32_t field, uint32_t* out) {
  if (!in_range(port) || field > 8) return -1;
  uint32_t global = 0;
  dot1X_GetPortParam(port, 3, &global);
  bool ok = read_auth(port, [&](Dot1xAuthRecord* ar) {
    const Dot1xSession& s = ar->session;
    switch (field) {
      case 0:
        *out = (global & 0xff) == 1 ? s.terminate_cause : 999;
        break;
      case 1:
        *out = s.authentic_method;
        break;
      case 2:
        *out = s.stopped ? s.octets_rx : counter_now(port, true) - s.base_rx;
        break;
      case 3:
        *out = s.stopped ? s.octets_tx : counter_now(port, false) - s.base_tx;
        break;
      case 4:
      case 5:
        *out = 0;
        break;
      case 6:
        *out = s.id_low;
        break;
      case 7: {
        *out = s.stopped ? s.time : dot1X_Platform().now_s(dot1X_Platform().ctx) - s.start;
        break;
      }
      case 8:
        if (ar->identity_length == 0) {
          *out = 0;
        } else {
          std::memcpy(out, ar->identity, ar->identity_length + 1u);
        }
        break;
      default:
        break;
    }
  });
  return ok ? 0 : -1;
}

void dot1X_GetPortAuthStatus(uint8_t port, char* text, uint8_t* status) {
  const uint32_t count = dot1X_PortCount();
  if (count >= 2 && port == count - 1) {
    uint8_t m[6];
    dot1X_GetPortMac(static_cast<uint8_t>(port + 1), m);
    mac_text(m, text);
  }
  const bool pseudo_login = count >= 2 && port == count - 1;
  uint32_t global = 0;
  dot1X_GetPortParam(port, 3, &global);
  if ((global & 0xff) != 1) {
    *status = 0;
    if (!pseudo_login) text[0] = '\0';
    return;
  }
  if (port >= count) return;
  if (!port_controlled(port)) {
    *status = 0;
    if (!pseudo_login) text[0] = '\0';
    return;
  }
  uint32_t ctl = 0, pae = 0, frames = 0;
  uint8_t src[6] = {};
  // An enabled port whose start failed has no record: it reads as not
  // authenticated.
  if (!read_auth(port, [&](Dot1xAuthRecord* ar) {
        ctl = ar->portControl;
        pae = ar->pae_state;
        frames = ar->eapolFramesRx;
        std::memcpy(src, ar->last_source, 6);
      })) {
    *status = 4;
    if (!pseudo_login) text[0] = '\0';
    return;
  }
  if (pseudo_login) {
    *status = ctl == DOT1X_AUTO ? (pae == PAE_AUTHENTICATED ? 2 : pae == PAE_AUTHENTICATING ? 3 : 4) : 0;
    return;
  }
  text[0] = '\0';
  if (frames == 0) {
    *status = 5;
  } else if (ctl == DOT1X_AUTO) {
    *status = pae == PAE_AUTHENTICATED ? 2 : pae == PAE_AUTHENTICATING ? 3 : 4;
    mac_text(src, text);
  } else {
    *status = ctl == DOT1X_FORCE_AUTHORIZED ? 0 : 1;
  }
}

int dot1X_GetPortAuthParam(uint8_t port, uint32_t field, uint32_t* out) {
  if (!in_range(port) || !port_controlled(port)) return -1;
  bool known = true;
  const bool ok = read_auth(port, [&](Dot1xAuthRecord* ar) {
    switch (field) {
      case 0: *out = ar->pae_state; break;
      case 1: *out = ar->be_state; break;
      case 4: *out = ar->portControl; break;
      case 5: *out = ar->portStatus; break;
      case 6: *out = ar->quietPeriod; break;
      case 7: *out = ar->txPeriod; break;
      case 8: *out = ar->suppTimeout; break;
      case 9: *out = ar->serverTimeout; break;
      case 10: *out = ar->reAuthPeriod; break;
      case 11: *out = ar->maxReq; break;
      case 13: *out = ar->reAuthEnabled; break;
      default: known = false; break;
    }
  });
  return ok && known ? 0 : -1;
}

int dot1X_GetPortStats(uint8_t port, uint32_t field, void* out) {
  if (!in_range(port) || !port_controlled(port)) return -1;
  bool known = true;
  const bool ok = read_auth(port, [&](Dot1xAuthRecord* ar) {
    switch (field) {
      case 0: *static_cast<uint32_t*>(out) = ar->eapolFramesRx; break;
      case 10: *static_cast<uint32_t*>(out) = ar->last_version; break;
      case 11: std::memcpy(out, ar->last_source, 6); break;
      default: known = false; break;
    }
  });
  return ok && known ? 0 : -1;
}

int dot1X_GetRadiusServer(int8_t index, uint32_t* address, uint16_t* port, char* secret) {
  char text[kRadServerAddressText];
  char stored[kRadServerSecretText];
  uint32_t p = 0;
  if (dot1X_radclient_server_get(index, text, &p, stored) != 1) return 0;
  if (dot1X_ParseIpText(address, text) != 1) return 0;
  *port = static_cast<uint16_t>(p);
  const size_t n = strnlen(stored, kDot1xSecretMax);
  std::memcpy(secret, stored, n);
  secret[n] = '\0';
  std::memset(stored, 0, sizeof stored);
  return 1;
}

int dot1X_AddRadiusServer(uint32_t address, uint16_t port, const char* secret, uint8_t timeout, uint8_t tries) {
  // The item keeps 16 bytes of secret: a longer one would change at the
  // next start.
  if (secret == nullptr || std::strlen(secret) > kDot1xSecretMax) return 0;
  char text[16];
  dot1X_FormatIpText(address, text);
  return dot1X_radclient_server_add(text, port, secret, timeout, tries);
}

void dot1X_DeleteRadiusServer(uint32_t address) {
  char text[16];
  dot1X_FormatIpText(address, text);
  dot1X_radclient_server_remove(text);
}

uint8_t dot1X_GetRadiusServerCount() { return dot1X_radclient_server_count(); }

int dot1X_ParseIpText(uint32_t* out, const char* text) {
  *out = 0;
  if (text == nullptr) return 0;
  uint32_t value = 0;
  uint32_t octet = 0;
  uint32_t digits = 0;
  uint32_t octets = 0;
  for (const char* c = text;; ++c) {
    if (*c >= '0' && *c <= '9') {
      octet = octet * 10 + static_cast<uint32_t>(*c - '0');
      ++digits;
      if (octet > 255) return 0;
      continue;
    }
    if (*c != '.' && *c != '\0') return 0;
    if (digits == 0 || ++octets > 4) return 0;
    value = value * 256 + octet;
    octet = digits = 0;
    if (*c == '\0') break;
  }
  if (octets != 4) return 0;
  *out = value;
  return 1;
}

void dot1X_FormatIpText(uint32_t a, char* out) {
  std::snprintf(out, 16, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff);
}
