#include "web/server/web_auth.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "auth/dot1X_API.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "cli/shell/login_methods.h"
#include "core/config/config_writer.h"
#include "core/config/ipaccess.h"
#include "core/config/serialize.h"
#include "core/config/session_timeout.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/login_policy.h"
#include "core/net/netif.h"
#include "core/net/service_listener.h"
#include "core/proto/sys_events.h"
#include "core/system/account.h"
#include "platform/clock/clock.h"
#include "web/pages/web_common.h"
#include "web/server/httpd.h"

namespace {

// ---- the session table ---------------------------------------------------------

struct Session {
  bool in_use = false;
  std::array<uint8_t, kWebTokenBytes> token{};
  uint32_t owner = 0;    // the browser's identity given at login, 0 none
  uint32_t address = 0;  // the client's IPv4 address, network order
  int64_t last = 0;      // uptime seconds of the last request (or the shortened end)
};

std::array<Session, kWebSessionSlots> g_sessions;
// The management address at the last login: a new one ends every session.
char g_saved_address[16] = {};
// The account as the sessions knew it: a change of name or password ends them.
uint32_t g_account_seen = 0;
bool g_account_known = false;

// What a request found out about its session (kept in a private block).
struct RequestSession {
  uint32_t slot;
  std::array<uint8_t, kWebTokenBytes> token;
};

constexpr const char* kCookieName = "Switch";
constexpr const char* kOwnerCookie = "WSSHID";
constexpr const char* kCookieDropped = "INVALID; expires=Tue, 15-Jan-1980 10:10:10 GMT";
constexpr const char* kLoginPage = "login_nb_timeout.htm";
constexpr size_t kHostMax = 255;
constexpr size_t kCookieKeepMax = 64;
constexpr size_t kUserMax = 64;       // longer names are refused unseen
constexpr size_t kPasswordMax = 128;  // and so are longer passwords
constexpr size_t kPasswordTextMax = 15;
// A login whose turn would come only after its connection's time is up.
constexpr const char* kLoginLaterText = "Muitas tentativas de acesso; tente novamente mais tarde!";

// Private block keys.
uintptr_t key_target() { return ssp_key(sspvar_redirect_tag_page); }
uintptr_t key_host() { return ssp_key(sspvar_redirect_tag_page, 1); }
uintptr_t key_session() { return ssp_key(web_session_check); }
uintptr_t key_leave() { return ssp_key(ssphandler_leave_page_cgi); }
uintptr_t key_cookie_out() { return ssp_key(web_session_cookie); }
uintptr_t key_origin() { return ssp_key(web_auth_hook, 1); }
uintptr_t key_referer() { return ssp_key(web_auth_hook, 2); }
uintptr_t key_location() { return ssp_key(web_auth_hook, 3); }
uintptr_t key_get_refused() { return ssp_key(web_auth_hook, 4); }
uintptr_t key_login_switch() { return ssp_key(ssphandler_login_cgi); }
uintptr_t key_login_wsshid() { return ssp_key(ssphandler_login_cgi, 1); }
uintptr_t key_login_owner() { return ssp_key(ssphandler_login_cgi, 2); }
uintptr_t key_login_header() { return ssp_key(ssphandler_login_cgi, 3); }
uintptr_t key_logout_switch() { return ssp_key(ssphandler_logout_cgi); }
uintptr_t key_login_turn() { return ssp_key(web_login_hold_until); }
uintptr_t key_login_unchecked() { return ssp_key(web_login_hold_until, 1); }

int64_t now_s() { return static_cast<int64_t>(clk_now_us() / 1000000u); }

uint32_t time_limit() {
  const uint32_t t = session_get_timeout();
  return t == 0 ? kWebSessionNoLimit : t;
}

struct AddrText {
  char text[16];
};
AddrText addr_text(uint32_t addr_be) {
  AddrText a{};
  web_addr_to_text(a.text, sizeof a.text, addr_be);
  return a;
}

void end_slot(Session& s) {
  OPENSSL_cleanse(s.token.data(), s.token.size());
  s = Session{};
}

// A changed administrator name or password ends every session.
void follow_account() {
  const uint32_t gen = account_generation();
  if (g_account_known && gen != g_account_seen) web_sessions_end_all();
  g_account_seen = gen;
  g_account_known = true;
}

void expire_idle(int64_t now) {
  const int64_t limit = time_limit();
  for (Session& s : g_sessions) {
    if (s.in_use && now - s.last > limit) {
      event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s.", "Usuario", addr_text(s.address).text, "expirou");
      end_slot(s);
    }
  }
}

bool hex_token(const char* value, std::array<uint8_t, kWebTokenBytes>* out) {
  if (value == nullptr || strnlen(value, kWebTokenChars + 1) != kWebTokenChars) return false;
  for (size_t i = 0; i < kWebTokenBytes; ++i) {
    // Two hexadecimal digits of either case, no sign or prefix.
    const char* pair = value + 2 * i;
    uint8_t v = 0;
    const auto [end, ec] = std::from_chars(pair, pair + 2, v, 16);
    if (ec != std::errc() || end != pair + 2) return false;
    (*out)[i] = v;
  }
  return true;
}

bool new_token(std::array<uint8_t, kWebTokenBytes>* out) {
  if (RAND_bytes(out->data(), static_cast<int>(out->size())) == 1) return true;
  return getrandom(out->data(), out->size(), 0) == static_cast<ssize_t>(out->size());
}

// The slot holding this token for this address, or -1. Every slot is looked
// at the same way, so the time taken tells nothing about the tokens.
int find_slot(const std::array<uint8_t, kWebTokenBytes>& token, uint32_t address) {
  int found = -1;
  for (size_t i = 0; i < g_sessions.size(); ++i) {
    const Session& s = g_sessions[i];
    const bool same = CRYPTO_memcmp(s.token.data(), token.data(), token.size()) == 0;
    if (s.in_use && same && s.address == address && found < 0) found = static_cast<int>(i);
  }
  return found;
}

char* keep_text(WebRequest* req, uintptr_t key, const char* text, size_t max) {
  const size_t len = strnlen(text, max);
  auto* block = static_cast<char*>(ssp_private_alloc(req, key, len + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text, len);
  block[len] = '\0';
  return block;
}

const char* block_text(WebRequest* req, uintptr_t key) {
  const auto* text = static_cast<const char*>(ssp_private_get(req, key));
  const size_t size = ssp_private_size(req, key);
  if (text == nullptr || size == 0 || std::memchr(text, '\0', size) == nullptr) return nullptr;
  return text;
}

const char* cookie_attributes(WebRequest* req) {
  return web_request_is_tls(req) ? "; HttpOnly; SameSite=Strict; Secure" : "; HttpOnly; SameSite=Strict";
}

const char* dropped_cookie(WebRequest* req) {
  char text[128];
  std::snprintf(text, sizeof text, "%s%s", kCookieDropped, cookie_attributes(req));
  return keep_text(req, key_cookie_out(), text, sizeof text);
}

const char* token_cookie(WebRequest* req, const std::array<uint8_t, kWebTokenBytes>& token) {
  // Every logged-in page renews its cookie: the digits without a format.
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[kWebTokenChars + 64];
  size_t n = 0;
  for (uint8_t b : token) {
    text[n++] = kDigits[b >> 4];
    text[n++] = kDigits[b & 0xf];
  }
  const char* attributes = cookie_attributes(req);
  const size_t len = std::min(std::strlen(attributes), sizeof text - n - 1);
  std::memcpy(text + n, attributes, len);
  text[n + len] = '\0';
  const char* value = keep_text(req, key_cookie_out(), text, sizeof text);
  OPENSSL_cleanse(text, sizeof text);
  return value;
}

// ---- hosts and origins --------------------------------------------------------------

bool valid_port(const char* p, size_t len) {
  if (len == 0 || len > 5) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < len; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  return v >= 1 && v <= 65535;
}

bool valid_host_name(const char* h, size_t len) {
  if (len == 0 || len > 253) return false;
  size_t label = 0;
  bool all_numeric = true;
  for (size_t i = 0; i <= len; ++i) {
    const char c = i < len ? h[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || h[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (c == '-' && label == 0) return false;
    if (!std::isdigit(static_cast<unsigned char>(c))) all_numeric = false;
    ++label;
  }
  if (!all_numeric) return true;
  // Digits and dots only: it must be an IPv4 address.
  char text[16] = {};
  if (len >= sizeof text) return false;
  std::memcpy(text, h, len);
  return ip_from_string_strict(text, nullptr) == 0;
}

// host[:port] of an Origin or Referer value ("scheme://authority/..."), in
// small letters and without the scheme's own port; false when it has none.
bool url_authority(const char* url, char* out, size_t size) {
  if (url == nullptr) return false;
  const char* sep = std::strstr(url, "://");
  if (sep == nullptr) return false;
  const size_t scheme_len = static_cast<size_t>(sep - url);
  bool tls;
  if (scheme_len == 4 && strncasecmp(url, "http", 4) == 0) {
    tls = false;
  } else if (scheme_len == 5 && strncasecmp(url, "https", 5) == 0) {
    tls = true;
  } else {
    return false;
  }
  const char* a = sep + 3;
  const size_t len = std::strcspn(a, "/?#");
  if (len == 0 || len >= size) return false;
  std::memcpy(out, a, len);
  out[len] = '\0';
  if (!web_host_is_valid(out)) return false;
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  const char* own = tls ? ":443" : ":80";
  const size_t own_len = std::strlen(own);
  if (len > own_len && std::strcmp(out + len - own_len, own) == 0) out[len - own_len] = '\0';
  return true;
}

// host[:port] the request was sent to, normalised as url_authority does.
void request_authority(WebRequest* req, char* out, size_t size) {
  const bool tls = web_request_is_tls(req) != 0;
  const char* host = web_request_host(req);
  if (host != nullptr)
    std::snprintf(out, size, "%s", host);
  else
    web_own_authority(req, out, size);
  for (char* p = out; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  const char* own = tls ? ":443" : ":80";
  const size_t len = std::strlen(out);
  const size_t own_len = std::strlen(own);
  if (len > own_len && std::strcmp(out + len - own_len, own) == 0) out[len - own_len] = '\0';
}

// True when an Origin or Referer header names a host other than the one the
// request was sent to ("null" and unreadable values included).
bool cross_site(WebRequest* req) {
  char own[kHostMax + 8];
  request_authority(req, own, sizeof own);
  for (uintptr_t key : {key_origin(), key_referer()}) {
    const char* value = block_text(req, key);
    if (value == nullptr) {
      if (ssp_private_get(req, key) != nullptr) return true;  // present but unreadable
      continue;
    }
    char theirs[kHostMax + 8];
    if (!url_authority(value, theirs, sizeof theirs) || std::strcmp(theirs, own) != 0) return true;
  }
  return false;
}

// Keeps an Origin or Referer value; one too long to keep whole is kept as
// an empty block, which counts as another site.
void keep_origin(WebRequest* req, uintptr_t key, const char* value) {
  const size_t len = strnlen(value, kSspTagBufferSize);
  if (len >= kSspTagBufferSize) {
    ssp_private_free(req, key);
    auto* b = static_cast<char*>(ssp_private_alloc(req, key, 1));
    if (b != nullptr) b[0] = 'x';  // no NUL: unreadable
    return;
  }
  keep_text(req, key, value, len);
}

// ---- replies ---------------------------------------------------------------------------

void redirect_to(SspHandlerCall* call, WebRequest* req, const char* page) {
  call->items = ssp_url_items(req, "/redirect.htm", nullptr);
  keep_text(req, key_target(), page, 64);
  call->flags |= SSP_F_REDIRECT;
}

// What a request that is refused before its handler runs must not let the
// handler do: act on the form, take the upload, set its own cookie or
// header, or offer a download.
constexpr uint32_t kHandlerActs = SSP_F_CGI | SSP_F_UPLOAD | SSP_F_SET_COOKIE | SSP_F_HEADER_OUT | SSP_F_ATTACHMENT;

void auth_failure_event() { sys_event_post_auth_failure(SYS_AUTH_WEB, 0); }

void clear_text(const char* text) {
  if (text != nullptr) OPENSSL_cleanse(const_cast<char*>(text), std::strlen(text));
}


bool parse_u32(const char* text, int base, uint32_t* out, bool allow_fraction) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    int d;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isdigit(c)) {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      d = std::tolower(c) - 'a' + 10;
    } else {
      break;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > UINT32_MAX) return false;
  }
  if (p == text) return false;
  if (*p != '\0') {
    if (!allow_fraction || *p != '.') return false;
    for (++p; *p != '\0'; ++p) {
      if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    }
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// ---- sessions ------------------------------------------------------------------------------

int web_session_check(WebRequest* req, const char* name, const char* value) {
  if (name == nullptr || std::strcmp(name, kCookieName) != 0) return -1;
  std::array<uint8_t, kWebTokenBytes> token{};
  if (!hex_token(value, &token)) return -1;
  follow_account();
  const uint32_t address = web_peer_address(req);
  const int slot = find_slot(token, address);
  if (slot < 0) return -1;
  Session& s = g_sessions[static_cast<size_t>(slot)];
  const int64_t now = now_s();
  if (now - s.last > static_cast<int64_t>(time_limit())) {
    event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s.", "Usuario", addr_text(address).text, "expirou");
    end_slot(s);
    return -1;
  }
  s.last = now;
  if (ssp_private_get(req, key_session()) == nullptr) {
    auto* rs = static_cast<RequestSession*>(ssp_private_alloc(req, key_session(), sizeof(RequestSession)));
    if (rs != nullptr) {
      rs->slot = static_cast<uint32_t>(slot);
      rs->token = token;
    }
  }
  return 0;
}

const char* web_session_cookie(WebRequest* req, uint32_t create, uint32_t owner) {
  follow_account();
  const int64_t now = now_s();
  const uint32_t address = web_peer_address(req);
  if (create != 0) {
    NetIfConfig mgmt;
    web_mgmt_config(&mgmt);
    if (g_saved_address[0] != '\0' && std::strcmp(g_saved_address, mgmt.address) != 0) web_sessions_end_all();
    std::snprintf(g_saved_address, sizeof g_saved_address, "%s", mgmt.address);
    expire_idle(now);
    if (owner != 0) {
      // The same browser logging in again from the same address takes its
      // old session over.
      for (Session& s : g_sessions) {
        if (s.in_use && s.owner == owner && s.address == address) {
          event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s.", "Usuario", addr_text(s.address).text, "foi apropriado");
          end_slot(s);
          break;
        }
      }
    }
    size_t slot = 0;
    while (slot < g_sessions.size() && g_sessions[slot].in_use) ++slot;
    if (slot == g_sessions.size()) return nullptr;
    Session fresh;
    if (!new_token(&fresh.token)) return nullptr;
    fresh.in_use = true;
    fresh.owner = owner;
    fresh.address = address;
    fresh.last = now;
    g_sessions[slot] = fresh;
    auto* rs = static_cast<RequestSession*>(ssp_private_alloc(req, key_session(), sizeof(RequestSession)));
    if (rs == nullptr) return nullptr;
    rs->slot = static_cast<uint32_t>(slot);
    rs->token = fresh.token;
    return token_cookie(req, fresh.token);
  }
  // Renewal: the check already moved the slot's time; the cookie keeps its
  // token. A session that ended meanwhile makes the browser drop it.
  const auto* rs = static_cast<const RequestSession*>(ssp_private_get(req, key_session()));
  if (rs == nullptr || rs->slot >= g_sessions.size()) return dropped_cookie(req);
  Session& s = g_sessions[rs->slot];
  if (!s.in_use || CRYPTO_memcmp(s.token.data(), rs->token.data(), s.token.size()) != 0) return dropped_cookie(req);
  const uint32_t configured = session_get_timeout();
  if (ssp_private_get(req, key_leave()) != nullptr && (configured == 0 || configured >= kWebLeaveGrace + 1)) {
    // The browser left the interface: the session ends shortly unless a new
    // request renews it.
    s.last = now - static_cast<int64_t>(time_limit()) + kWebLeaveGrace;
  }
  return token_cookie(req, s.token);
}

void web_sessions_end_all() {
  for (Session& s : g_sessions) end_slot(s);
}

size_t web_sessions_count() {
  size_t n = 0;
  for (const Session& s : g_sessions) n += s.in_use ? 1 : 0;
  return n;
}

bool web_request_body_admit(WebRequest* req, int32_t length, bool* long_body) {
  if (long_body != nullptr) *long_body = false;
  if (req == nullptr) return false;
  bool upload = false;
  if (length <= ssp_request_body_limit(req, &upload)) {
    // The hook let the upload through, and the cookie named a live session.
    if (long_body != nullptr) *long_body = upload && ssp_private_get(req, key_session()) != nullptr;
    return true;
  }
  SspHandlerCall page;
  page.flags = req->flags;
  web_error_page(&page, req, "ERRO!",
                 "Requisi\xe7\xe3o recusada: o conte\xfa" "do enviado excede o tamanho aceito por esta p\xe1gina!",
                 kWebRetryText, kWebRetryAction);
  ssp_request_refuse_body(req, length, "413 Request Entity Too Large", page.items);
  return false;
}

void web_request_refuse(WebRequest* req, int status) {
  if (req == nullptr) return;
  const char* line = "400 Bad Request";
  const char* message = "Requisi\xe7\xe3o recusada: o tamanho do conte\xfa" "do enviado n\xe3o \xe9 v\xe1lido!";
  if (status == 411) {
    line = "411 Length Required";
    message = "Requisi\xe7\xe3o recusada: o tamanho do conte\xfa" "do enviado n\xe3o foi informado!";
  } else if (status == 501) {
    line = "501 Not Implemented";
    message = "Requisi\xe7\xe3o recusada: a codifica\xe7\xe3o do conte\xfa" "do enviado n\xe3o \xe9 aceita!";
  }
  SspHandlerCall page;
  page.flags = req->flags;
  web_error_page(&page, req, "ERRO!", message, kWebRetryText, kWebRetryAction);
  // The plain listener of the HTTPS mode holds no error page of its own.
  if (page.items == nullptr) {
    const SspRealm* main = ssp_realms_main;
    if (const SspUrl* row = ssp_url_lookup(&main, "/errormsg.htm"); row != nullptr) page.items = row->items;
  }
  ssp_request_refuse(req, line, page.items);
}

int web_host_is_valid(const char* text) {
  if (text == nullptr) return 0;
  const size_t len = strnlen(text, kHostMax + 1);
  if (len == 0 || len > kHostMax) return 0;
  const char* colon = static_cast<const char*>(std::memchr(text, ':', len));
  const size_t host_len = colon != nullptr ? static_cast<size_t>(colon - text) : len;
  if (colon != nullptr && !valid_port(colon + 1, len - host_len - 1)) return 0;
  return valid_host_name(text, host_len) ? 1 : 0;
}

const char* web_own_authority(WebRequest* req, char* out, size_t size) {
  if (out == nullptr || size == 0) return "";
  out[0] = '\0';
  if (req == nullptr) return out;
  uint16_t port = 0;
  const uint32_t local = web_local_address(req, &port);
  // The port the listener serves, where the host moved it (the same as the
  // connection's own).
  if (req->listener != nullptr && req->listener->port != 0) port = service_port_number(req->listener->port);
  const uint16_t scheme_port = web_request_is_tls(req) ? 443 : 80;
  if (port == 0 || port == scheme_port)
    std::snprintf(out, size, "%s", addr_text(local).text);
  else
    std::snprintf(out, size, "%s:%u", addr_text(local).text, port);
  return out;
}

const char* web_request_host(WebRequest* req) { return req != nullptr ? block_text(req, key_host()) : nullptr; }

bool web_request_may_act(WebRequest* req) {
  return req != nullptr && req->method == SSP_METHOD_POST && ssp_private_get(req, key_session()) != nullptr &&
         !cross_site(req);
}

void web_auth_reset() {
  web_sessions_end_all();
  login_throttle().reset();
  login_known_sources().reset();
  g_saved_address[0] = '\0';
  g_account_known = false;
}

int web_restore_refusal(SspHandlerCall* call, WebRequest* req) {
  return web_error_page(call, req, "ERRO!",
                        "Uma restaura\xe7\xe3o da configura\xe7\xe3o est\xe1 em andamento: nada foi alterado. "
                        "Tente de novo quando ela terminar.",
                        kWebRetryText, kWebRetryAction);
}

int web_form_refusal(SspHandlerCall* call, WebRequest* req) {
  return web_error_page(call, req, "ERRO!",
                        "Requisi\xe7\xe3o recusada: um campo do formul\xe1rio tem um caractere de controle!",
                        kWebRetryText, kWebRetryAction);
}

// ---- the main realm's hook ------------------------------------------------------------

int web_auth_hook(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_HEADER: {
      if (call->name != nullptr) {
        const char* value = call->value != nullptr ? call->value : "";
        if (strcasecmp(call->name, "Host") == 0) {
          if (web_host_is_valid(value)) keep_text(req, key_host(), value, kHostMax);
        } else if (strcasecmp(call->name, "Origin") == 0) {
          keep_origin(req, key_origin(), value);
        } else if (strcasecmp(call->name, "Referer") == 0) {
          keep_origin(req, key_referer(), value);
        }
        return 0;
      }
      // End of the headers: every cookie has been seen.
      if ((call->flags & SSP_F_PUBLIC) == 0) {
        redirect_to(call, req, kLoginPage);
        call->flags &= ~kHandlerActs;
        return 1;
      }
      const bool changes_state = (call->flags & SSP_F_CGI) != 0 || req->method == SSP_METHOD_POST;
      if (changes_state && cross_site(req)) {
        event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s %s.", "Pagina", req->url != nullptr ? req->url->name : "",
                   "requisicao de outro site recusada de", addr_text(web_peer_address(req)).text);
        web_error_page(call, req, "ERRO!",
                       "Requisi\xe7\xe3o recusada: ela veio de uma p\xe1gina de outro endere\xe7o!", kWebRetryText,
                       kWebRetryAction);
        call->flags &= ~(kHandlerActs | SSP_F_REDIRECT);
        return 1;
      }
      // While a restore runs it alone changes settings: an operator's form
      // (or upload) is refused rather than undone by it afterwards. The
      // login, with no session yet, changes no setting.
      if (changes_state && ssp_private_get(req, key_session()) != nullptr && config_restore_pending()) {
        web_restore_refusal(call, req);
        call->flags &= ~(kHandlerActs | SSP_F_REDIRECT);
        return 1;
      }
      // A form that the pages post is taken by POST only: a link, or an
      // address typed or planted elsewhere, changes nothing.
      if ((call->flags & SSP_F_POST_FORM) != 0 && req->method != SSP_METHOD_POST) {
        event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s %s.", "Pagina", req->url != nullptr ? req->url->name : "",
                   "requisicao GET recusada de", addr_text(web_peer_address(req)).text);
        web_error_page(call, req, "ERRO!",
                       "Requisi\xe7\xe3o recusada: este formul\xe1rio \xe9 aceito somente pelo m\xe9todo POST!",
                       kWebRetryText, kWebRetryAction);
        call->flags &= ~(kHandlerActs | SSP_F_REDIRECT);
        ssp_private_alloc(req, key_get_refused(), 1);
        return 1;
      }
      return 0;
    }
    case SSP_OP_COOKIE:
      if ((call->flags & SSP_F_PUBLIC) != 0) return 0;
      call->flags |= SSP_F_COOKIE_SEEN;
      if (web_session_check(req, call->name, call->value) == 0) call->flags |= SSP_F_PUBLIC;
      return 1;
    case SSP_OP_STATUS: {
      const char* row = req->url != nullptr && req->url->name != nullptr ? req->url->name : "";
      // Every request passes here: the address is made text only for a log
      // that keeps the event.
      if (event_log_wants(LOG_DEBUG)) {
        const AddrText peer = addr_text(web_peer_address(req));
        event_logf(LOG_DEBUG, LOGMOD_HTTPD, "%s %s %s %s", "Pagina", row, "acessado de", peer.text);
      }
      if (ssp_private_get(req, key_get_refused()) != nullptr) {
        call->name = "405 Method Not Allowed";
        return 1;
      }
      if ((call->flags & SSP_F_REDIRECT) == 0) return 0;
      if ((call->flags & SSP_F_PUBLIC) == 0) {
        event_logf(LOG_DEBUG, LOGMOD_WEB, "%s %s %s.", "Pagina", row,
                   "requisicao nao autorizada; Redirecionado para o login");
      }
      call->name = "302 Found";
      return 1;
    }
    case SSP_OP_HEADER_OUT: {
      if (ssp_private_get(req, key_get_refused()) != nullptr) {
        ssp_private_free(req, key_get_refused());
        call->name = "Allow";
        call->value = "POST";
        return 1;
      }
      if ((call->flags & SSP_F_REDIRECT) == 0) return 0;
      call->flags &= ~SSP_F_REDIRECT;
      const char* scheme = web_request_is_tls(req) ? "https" : "http";
      const char* target = block_text(req, key_target());
      if (target == nullptr) target = "";
      // The switch's own address, whatever Host the client named: a
      // redirect never sends a browser elsewhere.
      char own[32];
      char location[160];
      std::snprintf(location, sizeof location, "%s://%s/%s", scheme, web_own_authority(req, own, sizeof own),
                    target);
      call->name = "Location";
      call->value = keep_text(req, key_location(), location, sizeof location);
      return 1;
    }
    case SSP_OP_SET_COOKIE:
      if ((call->flags & SSP_F_COOKIE_SEEN) == 0) return 0;
      call->flags &= ~SSP_F_COOKIE_SEEN;
      call->name = kCookieName;
      call->value = (call->flags & SSP_F_PUBLIC) != 0 ? web_session_cookie(req, 0, 0) : dropped_cookie(req);
      return 1;
    default:
      return 0;
  }
}

namespace {

// The form that login.cgi checks: the three fields of the login page, posted.
bool carries_credentials(const WebRequest* req) {
  if (req->method != SSP_METHOD_POST || (req->flags & SSP_F_CGI) == 0) return false;
  // Parsed from a copy: the form text is taken apart in place at dispatch.
  std::array<char, kSspTextSize> text{};
  const size_t len = std::min<size_t>(req->text_length, text.size() - 1);
  std::memcpy(text.data(), req->text, len);
  std::array<SspFormVar, 4> vars{};
  const bool three = ssp_form_parse(text.data(), vars.data(), static_cast<uint32_t>(vars.size())) == 3;
  OPENSSL_cleanse(text.data(), len);
  return three;
}

}  // namespace

uint64_t web_login_hold_until(WebRequest* req, uint64_t deadline_us) {
  if (req == nullptr || req->url == nullptr || req->url->handler != ssphandler_login_cgi) return 0;
  if (!carries_credentials(req)) return 0;
  auto* turn = static_cast<LoginTurn*>(ssp_private_alloc(req, key_login_turn(), sizeof(LoginTurn)));
  if (turn == nullptr || !login_turn_take(web_peer_address(req), deadline_us, turn)) {
    // No turn within the connection's time: answered at once, unchecked.
    ssp_private_alloc(req, key_login_unchecked(), 1);
    return 0;
  }
  return turn->at_us;
}

void web_login_hold_end(WebRequest* req) {
  if (req == nullptr) return;
  login_turn_give_back(static_cast<LoginTurn*>(ssp_private_get(req, key_login_turn())));
  ssp_private_alloc(req, key_login_unchecked(), 1);
}

// ---- login.cgi -----------------------------------------------------------------------------

int ssphandler_login_cgi(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_COOKIE:
      if (call->name != nullptr && call->value != nullptr) {
        if (std::strcmp(call->name, kCookieName) == 0) {
          keep_text(req, key_login_switch(), call->value, kCookieKeepMax);
        } else if (std::strcmp(call->name, kOwnerCookie) == 0) {
          keep_text(req, key_login_wsshid(), call->value, kCookieKeepMax);
        }
      }
      return 0;
    case SSP_OP_CGI: {
      if (call->count != 3) {
        call->flags &= ~SSP_F_SET_COOKIE;
        call->items = ssp_url_items(req, "/login.htm", nullptr);
        return 1;
      }
      const char* user = call->vars[0].value != nullptr ? call->vars[0].value : "";
      const char* password = call->vars[1].value != nullptr ? call->vars[1].value : "";
      const char* rtime = call->vars[2].value;
      const uint32_t address = web_peer_address(req);
      const AddrText peer = addr_text(address);
      const uint8_t method = login_method_get();

      auto* turn = static_cast<LoginTurn*>(ssp_private_get(req, key_login_turn()));
      if (ssp_private_get(req, key_login_unchecked()) != nullptr) {
        // Its turn would have come after the connection's time: nothing
        // was checked, so nothing counts as a failure either.
        clear_text(password);
        call->flags &= ~SSP_F_SET_COOKIE;
        return web_error_page(call, req, "ERRO!", kLoginLaterText, kWebRetryText, kWebRetryAction);
      }

      if (!ipaccess_peer_allowed(address)) {
        clear_text(password);
        call->flags &= ~SSP_F_SET_COOKIE;
        if (login_result(turn, address, false)) auth_failure_event();
        return web_error_page(call, req, "ERRO!", "Endere\xe7o IP n\xe3o autorizado!", kWebRetryText,
                              kWebRetryAction);
      }

      const bool accepted = std::strlen(user) <= kUserMax && std::strlen(password) <= kPasswordMax &&
                            login_accepted(login_decide(method, user, password));
      clear_text(password);
      // One event per burst of failures from an address, not one per try.
      if (login_result(turn, address, accepted)) auth_failure_event();
      if (!accepted) {
        event_logf(LOG_INFO, LOGMOD_WEB, "%s(%.64s) %s %s", "Nome de usuario de accesso invalido", user, "ou senha de",
                   peer.text);
        call->flags &= ~SSP_F_SET_COOKIE;
        return web_error_page(call, req, "ERRO!", "Usu\xe1rio ou senha incorretos!", kWebRetryText, kWebRetryAction);
      }

      const char* presented = block_text(req, key_login_switch());
      if (presented != nullptr && web_session_check(req, kCookieName, presented) == 0) {
        // This browser's session goes on.
        call->flags &= ~SSP_F_SET_COOKIE;
      } else {
        const char* wsshid = block_text(req, key_login_wsshid());
        uint32_t owner = 0;
        const bool have_owner_cookie = wsshid != nullptr && parse_u32(wsshid, 16, &owner, false);
        if (!have_owner_cookie && !parse_u32(rtime, 10, &owner, true)) owner = 0;
        if (web_session_cookie(req, 1, owner) == nullptr) {
          event_logf(LOG_INFO, LOGMOD_WEB, "%s %s %s", "Usuario conectado de", peer.text,
                     "rejeitado devido ao max. de usuarios");
          call->flags &= ~SSP_F_SET_COOKIE;
          return web_error_page(call, req, "ERRO!", "N\xfamero m\xe1ximo de usu\xe1rios logados foi atingido!",
                                kWebRetryText, kWebRetryAction);
        }
        if (!have_owner_cookie && owner != 0) {
          auto* kept = static_cast<uint32_t*>(ssp_private_alloc(req, key_login_owner(), sizeof(uint32_t)));
          if (kept != nullptr) *kept = owner;
        }
      }
      redirect_to(call, req, "login_in.htm");
      event_logf(LOG_INFO, LOGMOD_WEB, "%s %.64s %s %s", "Usuario", user, "Usuario conectado de", peer.text);
      return 1;
    }
    case SSP_OP_SET_COOKIE:
      call->flags &= ~SSP_F_SET_COOKIE;
      call->name = kCookieName;
      call->value = web_session_cookie(req, 0, 0);
      return 1;
    case SSP_OP_HEADER_OUT: {
      call->flags &= ~SSP_F_HEADER_OUT;
      const auto* owner = static_cast<const uint32_t*>(ssp_private_get(req, key_login_owner()));
      if (owner == nullptr) return 1;
      // The browser keeps its identity for ten years of its half-second clock.
      char text[160];
      std::snprintf(text, sizeof text, "%s=%X; expires=Sun, 16-Dec-%u 11:11:11 GMT; path=/login.cgi%s", kOwnerCookie,
                    *owner, *owner / 63072000u + 1980u, cookie_attributes(req));
      call->name = "Set-Cookie";
      call->value = keep_text(req, key_login_header(), text, sizeof text);
      return 1;
    }
    default:
      return 0;
  }
}

// ---- logout.cgi ----------------------------------------------------------------------------

int ssphandler_logout_cgi(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_COOKIE:
      if (call->name != nullptr && call->value != nullptr && std::strcmp(call->name, kCookieName) == 0) {
        keep_text(req, key_logout_switch(), call->value, kCookieKeepMax);
      }
      return 0;
    case SSP_OP_CGI:
      call->flags &= ~SSP_F_COOKIE_SEEN;  // no renewal: the session ends here
      return 1;
    case SSP_OP_SET_COOKIE: {
      const uint32_t address = web_peer_address(req);
      event_logf(LOG_INFO, LOGMOD_WEB, "%s %s", "Usuario desconectado de ", addr_text(address).text);
      std::array<uint8_t, kWebTokenBytes> token{};
      if (hex_token(block_text(req, key_logout_switch()), &token)) {
        const int slot = find_slot(token, address);
        if (slot >= 0) end_slot(g_sessions[static_cast<size_t>(slot)]);
      }
      call->flags &= ~SSP_F_SET_COOKIE;
      call->name = kCookieName;
      call->value = dropped_cookie(req);
      return 1;
    }
    default:
      return 0;
  }
}

// ---- password.cgi --------------------------------------------------------------------------

int ssphandler_password_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 3) return 0;
  const char* old_pw = call->vars[0].value != nullptr ? call->vars[0].value : "";
  const char* new_pw = call->vars[1].value != nullptr ? call->vars[1].value : "";
  const char* confirm = call->vars[2].value != nullptr ? call->vars[2].value : "";
  const char* title = "Alterar senha";
  const char* refusal = nullptr;
  char too_long[64];
  char name[kPasswordTextMax + 2] = {};
  if (user_get_name(name, sizeof name) != 1 || account_check_password(name, old_pw) != 1) {
    refusal = "Senha antiga incorreta!";
  } else if (std::strcmp(new_pw, confirm) != 0) {
    refusal = "Nova senha n\xe3o confere!";
  } else if (std::strlen(new_pw) > kPasswordTextMax) {
    std::snprintf(too_long, sizeof too_long, "A senha n\xe3o pode exceder %d caracteres!",
                  static_cast<int>(kPasswordTextMax));
    refusal = too_long;
  } else if (user_set_password(new_pw) != 1) {
    refusal = "Falha ao alterar a senha!";
  }
  clear_text(old_pw);
  clear_text(new_pw);
  clear_text(confirm);
  if (refusal != nullptr) return web_error_page(call, req, title, refusal, kWebRetryText, kWebRetryAction);
  const bool saved = config_save_item("password") == 1;
  event_log(LOG_INFO, LOGMOD_WEB, "Senha alterada");
  // Every session ends, this browser's too: its next request goes to the login.
  web_sessions_end_all();
  follow_account();
  // In force, but a restart would bring the old one back: the operator is told.
  if (!saved)
    return web_error_page(call, req, title, "Senha alterada, mas n\xe3o \xe9 poss\xedvel salvar na nvram", nullptr,
                          nullptr);
  return 0;
}

// ---- loginauth_sta.cgi and its page ------------------------------------------------------

int ssphandler_loginauth_sta_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  uint32_t method = 0;
  if (!parse_u32(call->vars[0].value, 10, &method, false) || method > kLoginRadiusThenLocal) {
    return web_error_page(call, req, "ERRO!", "M\xe9todo de autentica\xe7\xe3o inv\xe1lido!", kWebRetryText,
                          kWebRetryAction);
  }
  if (method == kLoginTacacs) {
    uint8_t count = 0;
    tac_get_server_count(&count);
    if (count == 0) {
      return web_error_page(call, req, "Tacacs+", "Por favor, adicione um servidor tacacs+ primeiro!", nullptr,
                            nullptr);
    }
  }
  if (method == kLoginRadius && dot1X_GetRadiusServerCount() == 0) {
    return web_error_page(call, req, "RADIUS", "Por favor, adicione um servidor Radius, primeiro!", nullptr, nullptr);
  }
  tac_set_login_method(static_cast<uint8_t>(method));
  if (config_save_item("tacplus") != 1)
    return web_error_page(call, req, "ERRO!", "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText,
                          kWebRetryAction);
  return 0;
}

void sspvar_loginauth_tag_method(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] != 0) return;
  ssp_tag_int(result, login_method_get());
}

// ---- leave_page.cgi --------------------------------------------------------------------------

int ssphandler_leave_page_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  if (call->vars[0].value == nullptr || std::strcmp(call->vars[0].value, "yes") != 0) return 0;
  auto* marker = static_cast<uint32_t*>(ssp_private_alloc(req, key_leave(), sizeof(uint32_t)));
  if (marker != nullptr) *marker = 1;
  return 0;
}

// ---- redirect.htm ------------------------------------------------------------------------------

void sspvar_redirect_tag_page(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  const char* target = block_text(req, key_target());
  if (target != nullptr) ssp_tag_string(result, target);
}

// ---- the redirect realm --------------------------------------------------------------------

int web_redirect_hook(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_STATUS) return 0;
  const char* row = req->url != nullptr && req->url->name != nullptr ? req->url->name : "";
  event_logf(LOG_DEBUG, LOGMOD_HTTPD, "Non-HTTPS %s %s %s %s", "Pagina", row, "acessado de",
             addr_text(web_peer_address(req)).text);
  return 0;
}

int ssphandler_https_redirect(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_STATUS:
      call->flags |= SSP_F_REDIRECT;
      call->name = "302 Found";
      return 1;
    case SSP_OP_HEADER_OUT: {
      if ((call->flags & SSP_F_REDIRECT) == 0) return 0;
      call->flags &= ~(SSP_F_HEADER_OUT | SSP_F_REDIRECT);
      const uint32_t local = web_local_address(req, nullptr);
      // The HTTPS port is the switch's 443, moved where the host moves it.
      const uint16_t port = service_port_number(443);
      char port_text[8] = "";
      if (port != 443) std::snprintf(port_text, sizeof port_text, ":%u", port);
      char location[64];
      std::snprintf(location, sizeof location, "https://%s%s/", addr_text(local).text, port_text);
      call->name = "Location";
      call->value = keep_text(req, ssp_key(ssphandler_https_redirect), location, sizeof location);
      return 1;
    }
    default:
      return 0;
  }
}
