#include "auth/dot1X_radclient.h"

#include <sys/select.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "auth/dot1X_internal.h"
#include "auth/radius/radlib.h"
#include "core/log/event_log.h"
#include "core/proto/pdep_lock.h"
#include "platform/kit/sal.h"

namespace {

constexpr const char* kFile = "dot1X_radclient";

struct RadiusServerEntry {
  char address[kRadServerAddressText];
  uint32_t port;
  char secret[kRadServerSecretText];
  uint32_t timeout;
  uint32_t tries;
};

struct RadiusPortRequest {
  uint8_t port;
  RadiusContext* ctx;
  uint32_t sent;
  uint32_t challenged;
  int socket;
  uint8_t state[256];
  uint8_t state_length;
  uint32_t wait_s;
  RadiusPortRequest* next;
};

struct Queue {
  RadiusPortRequest* head = nullptr;
  RadiusPortRequest* tail = nullptr;
};

Dot1xRadEapCallback g_eap_cb = nullptr;
Dot1xRadMethodCallback g_method_cb = nullptr;
bool g_running = false;
Queue g_send;
Queue g_challenge;
LockId g_req_lock = 0;
LockId g_sync_lock = 0;
LockId g_addr_lock = 0;
LockId g_server_lock = 0;
constexpr uint8_t kServerRows = 1;
std::array<RadiusServerEntry, kServerRows> g_servers{};
uint8_t g_server_count = 0;

void push(Queue& q, RadiusPortRequest* r) {
  r->next = nullptr;
  if (q.tail != nullptr) {
    q.tail->next = r;
  } else {
    q.head = r;
  }
  q.tail = r;
}

RadiusPortRequest* pop(Queue& q) {
  RadiusPortRequest* r = q.head;
  if (r == nullptr) return nullptr;
  q.head = r->next;
  if (q.head == nullptr) q.tail = nullptr;
  r->next = nullptr;
  return r;
}

RadiusPortRequest* take_port(Queue& q, uint8_t port) {
  RadiusPortRequest* prev = nullptr;
  for (RadiusPortRequest* r = q.head; r != nullptr; prev = r, r = r->next) {
    if (r->port != port) continue;
    if (prev != nullptr) {
      prev->next = r->next;
    } else {
      q.head = r->next;
    }
    if (q.tail == r) q.tail = prev;
    r->next = nullptr;
    return r;
  }
  return nullptr;
}

void free_request(RadiusPortRequest* r) {
  if (r == nullptr) return;
  rad_context_free(r->ctx);
  std::memset(r, 0, sizeof *r);
  sal_free(r);
}

void queue_push(Queue& q, RadiusPortRequest* r) {
  PdepLockGuard g(g_req_lock, __LINE__, kFile);
  push(q, r);
}

constexpr uint8_t kEapSuccess = 3;
constexpr uint8_t kEapFailure = 4;

void handle_response(RadiusPortRequest* r, int code) {
  const uint8_t port = r->port;
  if (code == RAD_ACCESS_ACCEPT || code == RAD_ACCESS_REJECT) {
    const uint32_t nas = dot1X_GetNasAddress();
    const RadiusContextServer& s = r->ctx->servers[r->ctx->current];
    const uint32_t server = __builtin_bswap32(s.address);
    if (g_method_cb != nullptr) g_method_cb(port, nas != 0 && server == nas ? 1 : 0);
    const uint8_t* v = nullptr;
    uint32_t l = 0;
    int t = 0;
    while ((t = rad_attr_next(r->ctx, &v, &l)) > 0) {
      if (t == RAD_EAP_MESSAGE) {
        // RFC 3579 2.6.3: the packet type decides, never the EAP packet
        // inside; one that says otherwise reaches neither the port nor the
        // supplicant.
        const uint8_t verdict = code == RAD_ACCESS_ACCEPT ? kEapSuccess : kEapFailure;
        const uint8_t own[4] = {verdict, static_cast<uint8_t>(l >= 2 ? v[1] : 0), 0, 4};
        if (l < 1 || v[0] != verdict) {
          v = own;
          l = sizeof own;
        }
        if (g_eap_cb != nullptr) g_eap_cb(port, v, l);
        break;
      }
    }
    free_request(r);
    return;
  }
  // Access-Challenge: keep the State, gather the EAP message.
  uint8_t eap[kDot1xFrameMax];
  uint32_t eap_length = 0;
  const uint8_t* v = nullptr;
  uint32_t l = 0;
  int t = 0;
  bool ok = true;
  while ((t = rad_attr_next(r->ctx, &v, &l)) > 0) {
    if (t == RAD_STATE) {
      std::memcpy(r->state, v, l);
      r->state_length = static_cast<uint8_t>(l);
    } else if (t == RAD_EAP_MESSAGE) {
      // A message that does not fit the collection area is dropped whole.
      if (eap_length + l > sizeof eap) {
        ok = false;
        break;
      }
      std::memcpy(eap + eap_length, v, l);
      eap_length += l;
    }
  }
  // An outcome has no place in a challenge (RFC 3579 2.6.3): the packet is
  // dropped as a bad one.
  if (eap_length > 0 && (eap[0] == kEapSuccess || eap[0] == kEapFailure)) ok = false;
  if (t < 0 || !ok) {
    free_request(r);
    return;
  }
  if (Dot1xPortRecord* pr = dot1X_LookupPort(port); pr != nullptr) {
    PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
    PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
    if (pr->auth != nullptr) std::memcpy(pr->auth->server_collect, eap, eap_length);
  }
  r->challenged = 1;
  r->sent = 0;
  queue_push(g_challenge, r);
  if (g_eap_cb != nullptr) g_eap_cb(port, eap, eap_length);
}

void rad_thread(void*) {
  while (g_running) {
    RadiusPortRequest* r = nullptr;
    {
      PdepLockGuard g(g_req_lock, __LINE__, kFile);
      r = pop(g_send);
    }
    if (r == nullptr) {
      sal_usleep(50000);
      continue;
    }
    if (!r->sent) {
      r->sent = 1;
      if (rad_request_send(r->ctx, &r->socket, &r->wait_s) != 0) {
        free_request(r);
        continue;
      }
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(r->socket, &fds);
    // What is left of the try: a dropped datagram does not restart it.
    const uint64_t wait_us = rad_response_wait_us(r->ctx);
    timeval tv{static_cast<time_t>(wait_us / 1'000'000), static_cast<suseconds_t>(wait_us % 1'000'000)};
    const int n = ::select(r->socket + 1, &fds, nullptr, nullptr, &tv);
    if (n < 0) {
      queue_push(g_send, r);
      continue;
    }
    const int code = rad_response_poll(r->ctx, n > 0 ? 1 : 0, &r->socket, &r->wait_s);
    if (code < 0) {
      free_request(r);
    } else if (code > 0) {
      handle_response(r, code);
    } else {
      queue_push(g_send, r);
    }
  }
}

}  // namespace

int dot1X_radclient_init(Dot1xRadEapCallback eap, Dot1xRadMethodCallback method) {
  g_eap_cb = eap;
  g_method_cb = method;
  g_running = true;
  g_send = Queue{};
  g_challenge = Queue{};
  g_req_lock = FE_PdepLockCreate("RadReqMutex");
  g_sync_lock = FE_PdepLockCreate("RadSyncMutex");
  g_addr_lock = FE_PdepLockCreate("RadAddrMutex");
  sal_thread_t t = SAL_THREAD_ERROR;
  if (g_req_lock != 0 && g_sync_lock != 0 && g_addr_lock != 0) {
    t = sal_thread_create("Dot1X_rad", 16384, 0, rad_thread, nullptr);
  }
  if (t != SAL_THREAD_ERROR) g_server_lock = FE_PdepLockCreate("RadServerMutex");
  if (t == SAL_THREAD_ERROR || g_server_lock == 0) {
    g_running = false;
    for (LockId* id : {&g_req_lock, &g_sync_lock, &g_addr_lock, &g_server_lock}) {
      if (*id != 0) FE_PdepLockDelete(*id);
      *id = 0;
    }
    return 0;
  }
  return 1;
}

int dot1X_radclient_request(uint8_t port, const uint8_t* eap, uint16_t length, uint8_t*) {
  if (g_req_lock == 0) return 0;
  RadiusPortRequest* r = nullptr;
  {
    PdepLockGuard g(g_req_lock, __LINE__, kFile);
    r = take_port(g_challenge, port);
  }
  const bool continuing = r != nullptr;
  if (r == nullptr) {
    r = static_cast<RadiusPortRequest*>(sal_alloc(sizeof(RadiusPortRequest), "Proto"));
    if (r == nullptr) return 3;
    std::memset(r, 0, sizeof *r);
    r->socket = -1;
    r->ctx = dot1X_radclient_context_new();
    if (r->ctx == nullptr) {
      free_request(r);
      return 0;
    }
    r->port = port;
  }
  r->sent = 0;
  r->challenged = 0;
  RadiusContext* c = r->ctx;
  bool ok = dot1X_radclient_request_start(c, port) == 1;
  if (ok && length > 0 && eap[0] == 2) {
    char identity[kDot1xIdentityMax] = "";
    uint16_t identity_length = 0;
    if (Dot1xPortRecord* pr = dot1X_LookupPort(port); pr != nullptr) {
      PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
      PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
      if (pr->auth != nullptr) {
        identity_length = pr->auth->identity_length;
        std::memcpy(identity, pr->auth->identity, identity_length);
      }
    }
    ok = rad_attr_add(c, RAD_USER_NAME, identity, identity_length) == 0;
  }
  for (uint32_t off = 0; ok && off < length; off += kRadValueMax) {
    const uint32_t n = length - off < kRadValueMax ? length - off : kRadValueMax;
    ok = rad_attr_add(c, RAD_EAP_MESSAGE, eap + off, n) == 0;
  }
  if (ok && continuing && r->state_length > 0) ok = rad_attr_add(c, RAD_STATE, r->state, r->state_length) == 0;
  if (!ok) {
    free_request(r);
    return 0;
  }
  queue_push(g_send, r);
  return 1;
}

int dot1X_radclient_port_drop(uint8_t port) {
  if (g_req_lock == 0) return 1;
  RadiusPortRequest* a = nullptr;
  RadiusPortRequest* b = nullptr;
  {
    PdepLockGuard g(g_req_lock, __LINE__, kFile);
    a = take_port(g_challenge, port);
    b = take_port(g_send, port);
  }
  free_request(a);
  free_request(b);
  return 1;
}

int dot1X_radclient_server_get(int index, char* address, uint32_t* port, char* secret) {
  if (g_addr_lock == 0) return 0;
  PdepLockGuard g(g_addr_lock, __LINE__, kFile);
  if (index < 0 || index >= g_server_count) return 0;
  std::snprintf(address, kRadServerAddressText, "%s", g_servers[index].address);
  *port = g_servers[index].port;
  std::snprintf(secret, kRadServerSecretText, "%s", g_servers[index].secret);
  return 1;
}

int dot1X_radclient_server_add(const char* address, uint32_t port, const char* secret, uint32_t timeout,
                               uint32_t tries) {
  if (g_addr_lock == 0) return 0;
  {
    PdepLockGuard g(g_addr_lock, __LINE__, kFile);
    if (g_server_count < kServerRows) {
      RadiusServerEntry& s = g_servers[g_server_count++];
      std::snprintf(s.address, sizeof s.address, "%s", address);
      s.port = port;
      std::snprintf(s.secret, sizeof s.secret, "%s", secret);
      s.timeout = timeout;
      s.tries = tries;
      // The secret stays out of the log.
      event_logf(2, LOGMOD_DOT1X, "%s:%s %s:%lu", "Adicionar IP do servidor radius", address, "portas",
                 static_cast<unsigned long>(port));
      return 1;
    }
  }
  event_logf(1, LOGMOD_DOT1X, "%s", "Num. Maximo de servidores radius excedido");
  return 0;
}

int dot1X_radclient_server_remove(const char* address) {
  if (g_addr_lock == 0) return 0;
  PdepLockGuard g(g_addr_lock, __LINE__, kFile);
  if (g_server_count == 0) {
    event_logf(1, LOGMOD_DOT1X, "%s (%s) %s", "Servidor Radius", address, "nao encontrado");
    return 0;
  }
  for (uint8_t i = 0; i < g_server_count;) {
    // The whole address: "10.0.0.1" must not remove "10.0.0.10".
    if (std::strcmp(g_servers[i].address, address) == 0) {
      event_logf(2, LOGMOD_DOT1X, "%s %ld", "Remover entrada de servidor radius do indx", static_cast<long>(i));
      std::move(g_servers.begin() + i + 1, g_servers.begin() + g_server_count, g_servers.begin() + i);
      --g_server_count;
      g_servers[g_server_count] = RadiusServerEntry{};
    } else {
      ++i;
    }
  }
  return 1;
}

uint8_t dot1X_radclient_server_count() {
  if (g_addr_lock == 0) return 0;
  PdepLockGuard g(g_addr_lock, __LINE__, kFile);
  return g_server_count;
}

int dot1X_radclient_request_start(RadiusContext* ctx, uint8_t port) {
  char mac_text[18] = "";
  uint8_t status = 0;
  dot1X_GetPortAuthStatus(port, mac_text, &status);
  const bool ok =
      rad_packet_new(ctx, RAD_ACCESS_REQUEST) == 0 &&
      rad_attr_add_u32(ctx, RAD_NAS_IP_ADDRESS, dot1X_GetNasAddress()) == 0 &&
      rad_attr_add_u32(ctx, RAD_NAS_PORT, port) == 0 && rad_attr_add_u32(ctx, RAD_NAS_PORT_TYPE, 15) == 0 &&
      rad_attr_add(ctx, RAD_CALLING_STATION_ID, mac_text, static_cast<uint32_t>(std::strlen(mac_text))) == 0;
  return ok ? 1 : 0;
}

RadiusContext* dot1X_radclient_context_new() {
  if (g_addr_lock == 0) return nullptr;
  RadiusContext* ctx = rad_context_create();
  if (ctx == nullptr) return nullptr;
  PdepLockGuard g(g_addr_lock, __LINE__, kFile);
  bool ok = g_server_count > 0;
  for (uint8_t i = 0; ok && i < g_server_count; ++i) {
    const RadiusServerEntry& s = g_servers[i];
    ok = rad_server_add(ctx, s.address, static_cast<uint16_t>(s.port), s.secret, s.timeout, s.tries) == 0;
  }
  if (!ok) {
    rad_context_free(ctx);
    return nullptr;
  }
  return ctx;
}
