#include "auth/radius/radius_login.h"

#include <openssl/crypto.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "auth/radius/rad_md5.h"
#include "auth/radius/radlib.h"
#include "core/proto/byte_order.h"

namespace {

constexpr uint8_t kEapRequest = 1;
constexpr uint8_t kEapResponse = 2;
constexpr uint8_t kEapIdentity = 1;
constexpr uint8_t kEapNak = 3;
constexpr uint8_t kEapMd5 = 4;
// The EAP request of one challenge, gathered from its EAP-Message pieces.
constexpr uint32_t kServerEapMax = 1024;

using Clock = std::chrono::steady_clock;

// Wiped whatever way the login ends: it holds the MD5 response.
struct WipedRound {
  RadiusLoginRound r{};
  ~WipedRound() { OPENSSL_cleanse(&r, sizeof r); }
};

struct ContextOwner {
  RadiusContext* ctx;
  ~ContextOwner() { rad_context_free(ctx); }
};

// The Access-Request of one round. False when an attribute does not fit.
bool build_request(RadiusContext* ctx, uint8_t port, const char* user, const RadiusLoginRound& round) {
  bool ok = dot1X_radclient_request_start(ctx, port) == 1 &&
            rad_attr_add(ctx, RAD_USER_NAME, user, static_cast<uint32_t>(std::strlen(user))) == 0 &&
            rad_attr_add(ctx, RAD_EAP_MESSAGE, round.eap, round.eap_length) == 0;
  if (ok && round.state_length > 0) ok = rad_attr_add(ctx, RAD_STATE, round.state, round.state_length) == 0;
  return ok;
}

// Sends the request and waits for its answer within one round: the
// response's code, or 0 when none came in time.
int exchange(RadiusContext* ctx) {
  int sock = -1;
  uint32_t wait_s = 0;
  if (rad_request_send(ctx, &sock, &wait_s) != 0) return 0;
  const auto deadline = Clock::now() + std::chrono::seconds(kRadiusLoginRoundMax);
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    // The try's own time left: a dropped datagram does not restart it.
    const auto wait = std::min<std::chrono::microseconds>(
        left, std::chrono::microseconds(static_cast<int64_t>(rad_response_wait_us(ctx))));
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(sock, &fds);
    timeval tv{static_cast<time_t>(wait.count() / 1000000), static_cast<suseconds_t>(wait.count() % 1000000)};
    const int n = ::select(sock + 1, &fds, nullptr, nullptr, &tv);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // The round ended before the server's own time-out: no retransmission.
    if (n == 0 && Clock::now() >= deadline) return 0;
    const int code = rad_response_poll(ctx, n > 0 ? 1 : 0, &sock, &wait_s);
    if (code > 0) return code;
    if (code < 0) return 0;
  }
}

}  // namespace

RadiusLoginStep radius_login_answer(RadiusContext* ctx, int code, const char* user, const char* password,
                                    RadiusLoginRound* round) {
  if (code == RAD_ACCESS_ACCEPT) return RadiusLoginStep::accepted;
  if (code != RAD_ACCESS_CHALLENGE) return RadiusLoginStep::rejected;
  uint8_t req[kServerEapMax];
  uint32_t len = 0;
  round->state_length = 0;
  const uint8_t* v = nullptr;
  uint32_t l = 0;
  int t = 0;
  while ((t = rad_attr_next(ctx, &v, &l)) > 0) {
    if (t == RAD_STATE && l <= sizeof round->state) {
      std::memcpy(round->state, v, l);
      round->state_length = static_cast<uint8_t>(l);
    } else if (t == RAD_EAP_MESSAGE) {
      if (l > sizeof req - len) return RadiusLoginStep::rejected;
      std::memcpy(req + len, v, l);
      len += l;
    }
  }
  // Only an EAP request lies in a challenge; an outcome there is a bad
  // answer (RFC 3579 2.6.3).
  if (t < 0 || len < 5 || req[0] != kEapRequest) return RadiusLoginStep::rejected;
  const uint32_t stated = be16(req + 2);
  if (stated < 5 || stated > len) return RadiusLoginStep::rejected;
  len = stated;
  const size_t name = std::strlen(user);
  if (name > kRadiusLoginNameMax) return RadiusLoginStep::rejected;
  const uint8_t id = req[1];
  uint8_t* e = round->eap;
  // The challenge value must lie inside what the server sent.
  if (req[4] == kEapMd5 && len >= 6 && 6u + req[5] <= len) {
    const uint8_t* pieces[3] = {&id, reinterpret_cast<const uint8_t*>(password), req + 6};
    const size_t lengths[3] = {1, std::strlen(password), req[5]};
    uint8_t digest[16];
    rad_md5_vector(3, pieces, lengths, digest);
    e[0] = kEapResponse;
    e[1] = id;
    put16(e + 2, static_cast<uint16_t>(name + 22));
    e[4] = kEapMd5;
    e[5] = 16;
    std::memcpy(e + 6, digest, 16);
    std::memcpy(e + 22, user, name);
    round->eap_length = static_cast<uint16_t>(name + 22);
    OPENSSL_cleanse(digest, sizeof digest);
    return RadiusLoginStep::next;
  }
  e[0] = kEapResponse;
  e[1] = id;
  put16(e + 2, 6);
  e[4] = kEapNak;
  e[5] = kEapMd5;
  round->eap_length = 6;
  return RadiusLoginStep::next;
}

int32_t dot1X_RadiusLogin(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return kRadiusRejected;
  const size_t name_len = std::strlen(user);
  if (name_len > kRadiusLoginNameMax) return kRadiusRejected;

  const uint32_t count = dot1X_PortCount();
  if (count < 2) return kRadiusNoServer;
  const auto port = static_cast<uint8_t>(count - 1);
  ContextOwner owner{dot1X_radclient_context_new()};
  if (owner.ctx == nullptr) return kRadiusNoServer;

  // Response/Identity, identifier 1.
  WipedRound round;
  uint8_t* e = round.r.eap;
  e[0] = kEapResponse;
  e[1] = 1;
  put16(e + 2, static_cast<uint16_t>(name_len + 5));
  e[4] = kEapIdentity;
  std::memcpy(e + 5, user, name_len);
  round.r.eap_length = static_cast<uint16_t>(name_len + 5);

  for (uint32_t i = 0; i < kRadiusLoginRoundsMax; ++i) {
    if (!build_request(owner.ctx, port, user, round.r)) return kRadiusRejected;
    const int code = exchange(owner.ctx);
    // Silence: no server, unless one has answered this login already.
    if (code == 0) return i == 0 ? kRadiusNoServer : kRadiusRejected;
    switch (radius_login_answer(owner.ctx, code, user, password, &round.r)) {
      case RadiusLoginStep::accepted:
        return kRadiusAccepted;
      case RadiusLoginStep::rejected:
        return kRadiusRejected;
      case RadiusLoginStep::next:
        break;
    }
  }
  return kRadiusRejected;
}
