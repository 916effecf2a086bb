#include "auth/radius/radlib.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "auth/radius/rad_md5.h"
#include "core/log/event_log.h"
#include "core/proto/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kHeader = 20;
constexpr uint32_t kMessageAuthAttr = 18;
// Anyone who can send a datagram with the server's address can send many:
// the log gets one line of dropped datagrams per interval, counting the rest.
constexpr uint64_t kDroppedLogSpacingUs = 10'000'000;

// Why a datagram is not the answer (the log's words).
constexpr const char* kFromElsewhere = "origem errada";
constexpr const char* kOtherIdentifier = "identificador errado";
constexpr const char* kMalformed = "pacote malformado";
constexpr const char* kBadAuthenticator = "autenticador invalido";
constexpr const char* kDroppedText = "Resposta RADIUS descartada de";

bool append(RadiusContext* ctx, uint8_t type, const void* value, uint32_t length) {
  if (length > kRadValueMax) return false;
  if (ctx->request_length + 2 + length > kRadPacketMax) return false;
  uint8_t* p = ctx->request + ctx->request_length;
  p[0] = type;
  p[1] = static_cast<uint8_t>(length + 2);
  if (length > 0) std::memcpy(p + 2, value, length);
  ctx->request_length += 2 + length;
  return true;
}

// RFC 2865 5.2: c(i) = p(i) XOR MD5(secret + c(i-1)), c(0) the authenticator.
void hide_password(RadiusContext* ctx, const RadiusContextServer& s) {
  uint8_t* value = ctx->request + ctx->password_offset;
  const uint32_t padded = ctx->request[ctx->password_offset - 1] - 2u;
  uint8_t plain[kRadPasswordMax] = {};
  std::memcpy(plain, ctx->password, ctx->password_length);
  const uint8_t* prev = ctx->request + 4;
  for (uint32_t off = 0; off < padded; off += 16) {
    uint8_t b[16];
    const uint8_t* pieces[] = {reinterpret_cast<const uint8_t*>(s.secret), prev};
    const size_t lengths[] = {s.secret_length, 16};
    rad_md5_vector(2, pieces, lengths, b);
    for (int i = 0; i < 16; ++i) value[off + i] = plain[off + i] ^ b[i];
    prev = value + off;
  }
  OPENSSL_cleanse(plain, sizeof plain);
}

// Walks attributes in [20, length): false when one is malformed. Reports the
// offset of the Message-Authenticator's value (0: none) and whether EAP is
// present.
bool scan_attributes(const uint8_t* pkt, uint32_t length, uint32_t* ma_offset, bool* has_eap) {
  *ma_offset = 0;
  *has_eap = false;
  uint32_t off = kHeader;
  while (off < length) {
    if (length - off < 2) return false;
    const uint32_t alen = pkt[off + 1];
    if (alen < 2 || alen > length - off) return false;
    if (pkt[off] == RAD_MESSAGE_AUTHENTICATOR) {
      if (alen != kMessageAuthAttr || *ma_offset != 0) return false;
      *ma_offset = off + 2;
    } else if (pkt[off] == RAD_EAP_MESSAGE) {
      *has_eap = true;
    }
    off += alen;
  }
  return true;
}

bool message_auth_ok(const uint8_t* pkt, uint32_t length, uint32_t ma_offset, const uint8_t request_auth[16],
                     const RadiusContextServer& s) {
  uint8_t copy[kRadPacketMax];
  std::memcpy(copy, pkt, length);
  std::memcpy(copy + 4, request_auth, 16);
  std::memset(copy + ma_offset, 0, 16);
  uint8_t mac[16];
  rad_hmac_md5(reinterpret_cast<const uint8_t*>(s.secret), s.secret_length, copy, length, mac);
  return CRYPTO_memcmp(mac, pkt + ma_offset, 16) == 0;
}

void sign(RadiusContext* ctx, const RadiusContextServer& s, uint32_t length_before_ma) {
  const bool accounting = ctx->request[0] == RAD_ACCOUNTING_REQUEST;
  ctx->request_length = length_before_ma;
  if (accounting) {
    put16(ctx->request + 2, ctx->request_length);
    std::memset(ctx->request + 4, 0, 16);
    uint8_t digest[16];
    const uint8_t* pieces[] = {ctx->request, reinterpret_cast<const uint8_t*>(s.secret)};
    const size_t lengths[] = {ctx->request_length, s.secret_length};
    rad_md5_vector(2, pieces, lengths, digest);
    std::memcpy(ctx->request + 4, digest, 16);
    return;
  }
  if (ctx->password_offset != 0) hide_password(ctx, s);
  uint8_t* ma = ctx->request + ctx->request_length;
  ma[0] = RAD_MESSAGE_AUTHENTICATOR;
  ma[1] = kMessageAuthAttr;
  std::memset(ma + 2, 0, 16);
  ctx->request_length += kMessageAuthAttr;
  put16(ctx->request + 2, ctx->request_length);
  uint8_t mac[16];
  rad_hmac_md5(reinterpret_cast<const uint8_t*>(s.secret), s.secret_length, ctx->request, ctx->request_length, mac);
  std::memcpy(ma + 2, mac, 16);
}

// Sends the request to the current server, or to the next one with tries
// left once the current one has used its own; a request that moves to
// another server is signed again with that server's secret.
int transmit(RadiusContext* ctx, int* socket, uint32_t* timeout) {
  if (ctx->tries_done >= ctx->total_tries) return -1;
  const uint32_t before = ctx->current;
  if (ctx->servers[before].sent >= ctx->servers[before].tries) {
    for (int32_t i = 1; i <= ctx->server_count; ++i) {
      const uint32_t next = (before + static_cast<uint32_t>(i)) % static_cast<uint32_t>(ctx->server_count);
      if (ctx->servers[next].sent < ctx->servers[next].tries) {
        ctx->current = next;
        break;
      }
    }
    if (ctx->current != before) sign(ctx, ctx->servers[ctx->current], ctx->unsigned_length);
  }
  RadiusContextServer& s = ctx->servers[ctx->current];
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(s.port);
  to.sin_addr.s_addr = s.address;
  if (::sendto(ctx->socket, ctx->request, ctx->request_length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    return -1;
  }
  ++ctx->tries_done;
  ++s.sent;
  ctx->try_deadline_us = clk_deadline_after_us(static_cast<uint64_t>(s.timeout) * 1'000'000);
  *socket = ctx->socket;
  *timeout = s.timeout;
  return 0;
}

// Null when the datagram is the answer to the current request from the
// current server (and is kept as the response), else why not.
const char* check_response(RadiusContext* ctx, const uint8_t* data, uint32_t length) {
  if (length < kHeader || length > kRadPacketMax) return kMalformed;
  const uint32_t declared = be16(data + 2);
  if (declared < kHeader || declared > length) return kMalformed;
  if (data[1] != ctx->request[1]) return kOtherIdentifier;
  const RadiusContextServer& s = ctx->servers[ctx->current];
  uint32_t ma_offset = 0;
  bool has_eap = false;
  if (!scan_attributes(data, declared, &ma_offset, &has_eap)) return kMalformed;
  uint8_t digest[16];
  const uint8_t* pieces[] = {data, ctx->request + 4, data + kHeader, reinterpret_cast<const uint8_t*>(s.secret)};
  const size_t lengths[] = {4, 16, declared - kHeader, s.secret_length};
  rad_md5_vector(4, pieces, lengths, digest);
  if (CRYPTO_memcmp(digest, data + 4, 16) != 0) return kBadAuthenticator;
  if (has_eap && ma_offset == 0) return kBadAuthenticator;
  if (ma_offset != 0 && !message_auth_ok(data, declared, ma_offset, ctx->request + 4, s)) return kBadAuthenticator;
  std::memcpy(ctx->response, data, declared);
  ctx->response_length = static_cast<int32_t>(declared);
  ctx->cursor = kHeader;
  return nullptr;
}

// One warning per interval for all contexts together; the datagrams dropped
// in between are counted in the next one.
void log_dropped(const sockaddr_in& from, const char* why) {
  static std::mutex lock;
  static uint64_t logged_us = 0;
  static bool any_logged = false;
  static uint32_t held = 0;
  uint32_t before = 0;
  {
    std::lock_guard<std::mutex> g(lock);
    const uint64_t now = clk_now_us();
    if (any_logged && now - logged_us < kDroppedLogSpacingUs) {
      if (held < UINT32_MAX) ++held;
      return;
    }
    any_logged = true;
    logged_us = now;
    before = held;
    held = 0;
  }
  char address[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
  const auto port = static_cast<unsigned>(ntohs(from.sin_port));
  if (before == 0) {
    event_logf(LOG_WARNING, LOGMOD_DOT1X, "%s %s:%u (%s)", kDroppedText, address, port, why);
  } else {
    event_logf(LOG_WARNING, LOGMOD_DOT1X, "%s %s:%u (%s), %lu %s", kDroppedText, address, port, why,
               static_cast<unsigned long>(before), "outras desde a anterior");
  }
}

}  // namespace

RadiusContext* rad_context_create() {
  auto* ctx = static_cast<RadiusContext*>(sal_alloc(sizeof(RadiusContext), "Proto"));
  if (ctx == nullptr) return nullptr;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->socket = -1;
  ctx->id_counter = static_cast<uint32_t>(sal_rand());
  ctx->request_length = kHeader;
  ctx->cursor = kHeader;
  return ctx;
}

void rad_context_free(RadiusContext* ctx) {
  if (ctx == nullptr) return;
  if (ctx->socket >= 0) ::close(ctx->socket);
  OPENSSL_cleanse(ctx, sizeof *ctx);
  sal_free(ctx);
}

int rad_server_add(RadiusContext* ctx, const char* address, uint16_t port, const char* secret, uint32_t timeout,
                   uint32_t tries) {
  if (ctx->server_count >= static_cast<int32_t>(kRadServersMax) || address == nullptr || secret == nullptr) return -1;
  in_addr a{};
  if (::inet_aton(address, &a) == 0) return -1;
  const size_t n = std::strlen(secret);
  if (n > kRadSecretMax) return -1;
  RadiusContextServer& s = ctx->servers[ctx->server_count];
  s = RadiusContextServer{};
  s.address = a.s_addr;
  s.port = port == 0 ? kRadDefaultPort : port;
  std::memcpy(s.secret, secret, n);
  s.secret_length = static_cast<uint32_t>(n);
  s.timeout = timeout;
  s.tries = tries;
  ++ctx->server_count;
  return 0;
}

int rad_packet_new(RadiusContext* ctx, uint8_t code) {
  ctx->request[0] = code;
  ctx->request[1] = static_cast<uint8_t>(++ctx->id_counter);
  if (RAND_bytes(ctx->request + 4, 16) != 1) return -1;
  ctx->request_length = kHeader;
  put16(ctx->request + 2, kHeader);
  OPENSSL_cleanse(ctx->password, sizeof ctx->password);
  ctx->password_length = 0;
  ctx->password_offset = 0;
  ctx->chap = 0;
  return 0;
}

int rad_attr_add(RadiusContext* ctx, uint8_t type, const void* value, uint32_t length) {
  if (length > 0 && value == nullptr) return -1;
  if (type == RAD_USER_PASSWORD) {
    if (ctx->password_offset != 0) return -1;
    if (length > kRadPasswordMax) length = kRadPasswordMax;
    const uint32_t padded = length == 0 ? 16 : (length + 15) / 16 * 16;
    const uint8_t zeros[kRadPasswordMax] = {};
    if (!append(ctx, type, zeros, padded)) return -1;
    ctx->password_offset = ctx->request_length - padded;
    if (length > 0) std::memcpy(ctx->password, value, length);
    ctx->password_length = length;
    return 0;
  }
  if (!append(ctx, type, value, length)) return -1;
  if (type == RAD_CHAP_PASSWORD) ctx->chap = 1;
  return 0;
}

int rad_attr_add_u32(RadiusContext* ctx, uint8_t type, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return rad_attr_add(ctx, type, b, 4);
}

int rad_request_send(RadiusContext* ctx, int* socket, uint32_t* timeout) {
  if (ctx->server_count <= 0) return -1;
  const bool accounting = ctx->request[0] == RAD_ACCOUNTING_REQUEST;
  if (!accounting && ctx->request_length + kMessageAuthAttr > kRadPacketMax) return -1;
  if (ctx->socket < 0) {
    ctx->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ctx->socket < 0) return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(ctx->socket, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
      ::close(ctx->socket);
      ctx->socket = -1;
      return -1;
    }
  }
  ctx->total_tries = 0;
  for (int32_t i = 0; i < ctx->server_count; ++i) {
    ctx->total_tries += ctx->servers[i].tries;
    ctx->servers[i].sent = 0;
  }
  if (ctx->total_tries == 0) return -1;
  ctx->tries_done = 0;
  ctx->current = 0;
  ctx->unsigned_length = ctx->request_length;
  sign(ctx, ctx->servers[0], ctx->unsigned_length);
  return transmit(ctx, socket, timeout);
}

int rad_response_accept(RadiusContext* ctx, const uint8_t* data, uint32_t length) {
  return check_response(ctx, data, length) == nullptr ? data[0] : -1;
}

int rad_response_poll(RadiusContext* ctx, int readable, int* socket, uint32_t* timeout) {
  if (readable) {
    uint8_t buf[kRadPacketMax];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    // Never blocks: a datagram that select saw may be gone (a bad UDP
    // checksum), and this thread serves other requests too.
    const ssize_t n =
        ::recvfrom(ctx->socket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (n >= 0) {
      const RadiusContextServer& s = ctx->servers[ctx->current];
      const char* why = kFromElsewhere;
      if (from_len >= sizeof from && from.sin_family == AF_INET && from.sin_addr.s_addr == s.address &&
          ntohs(from.sin_port) == s.port) {
        why = check_response(ctx, buf, static_cast<uint32_t>(n));
        if (why == nullptr) return ctx->response[0];
      }
      log_dropped(from, why);
    }
    // Not the answer: silently discarded (RFC 2865 section 3). The try goes
    // on until its own time-out.
    const uint64_t left = rad_response_wait_us(ctx);
    if (left > 0) {
      *socket = ctx->socket;
      *timeout = static_cast<uint32_t>((left + 999'999) / 1'000'000);
      return 0;
    }
  }
  return transmit(ctx, socket, timeout);
}

uint64_t rad_response_wait_us(const RadiusContext* ctx) {
  const uint64_t now = clk_now_us();
  return now < ctx->try_deadline_us ? ctx->try_deadline_us - now : 0;
}

int rad_attr_next(RadiusContext* ctx, const uint8_t** value, uint32_t* length) {
  const auto total = static_cast<uint32_t>(ctx->response_length);
  if (ctx->cursor >= total) return 0;
  if (total - ctx->cursor < 2) return -1;
  const uint32_t alen = ctx->response[ctx->cursor + 1];
  if (alen < 2 || alen > total - ctx->cursor) return -1;
  *value = ctx->response + ctx->cursor + 2;
  *length = alen - 2;
  const int type = ctx->response[ctx->cursor];
  ctx->cursor += alen;
  return type;
}
