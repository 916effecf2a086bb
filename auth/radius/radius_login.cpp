#include "auth/radius/radius_login.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "auth/radius/rad_md5.h"
#include "core/proto/byte_order.h"

namespace {

constexpr char kFile[] = "radius_login";
constexpr uint8_t kEapRequest = 1;
constexpr uint8_t kEapResponse = 2;
constexpr uint8_t kEapIdentity = 1;
constexpr uint8_t kEapNak = 3;
constexpr uint8_t kEapMd5 = 4;
constexpr uint64_t kPollUs = 50000;

// The login polls in real time, as a session thread waits; the server's
// silence is the backend timer of the pseudo port.
// One login at a time on the pseudo port.
std::mutex g_login_mu;

// Runs f on the pseudo port's authenticator record under the run lock (no
// record is freed meanwhile) and its "AuthLock"; false when there is none.
template <typename F>
bool with_record(Dot1xPortRecord* pr, F&& f) {
  PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
  Dot1xAuthRecord* ar = nullptr;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, kFile);
    ar = pr->auth;
  }
  if (ar == nullptr) return false;
  PdepLockGuard a(pr->auth_lock, __LINE__, kFile);
  f(ar);
  return true;
}

void build_identity(Dot1xAuthRecord* ar) {
  const uint16_t n = ar->identity_length;
  uint8_t* e = ar->supp_eap;
  e[0] = kEapResponse;
  e[1] = 1;
  put16(e + 2, n + 5u);
  e[4] = kEapIdentity;
  std::memcpy(e + 5, ar->identity, n);
  ar->supp_eap_length = static_cast<uint16_t>(n + 5);
}

// Answers the server's request held in server_eap: an MD5 response to an
// MD5-Challenge, else a Nak asking for MD5-Challenge. The new login status.
uint32_t answer_request(Dot1xAuthRecord* ar, const char* password) {
  const uint8_t* req = ar->server_eap;
  const uint32_t len = ar->server_eap_length;
  ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
  ar->receivedId = ar->idFromServer;
  const uint8_t id = static_cast<uint8_t>(ar->currentId);
  uint8_t* e = ar->supp_eap;
  const uint16_t name = ar->identity_length;
  // The challenge value must lie inside what the server sent.
  if (len >= 6 && req[0] == kEapRequest && req[4] == kEapMd5 && 6u + req[5] <= len) {
    const uint8_t* pieces[3] = {&id, reinterpret_cast<const uint8_t*>(password), req + 6};
    const size_t lengths[3] = {1, std::strlen(password), req[5]};
    uint8_t digest[16];
    rad_md5_vector(3, pieces, lengths, digest);
    e[0] = kEapResponse;
    e[1] = id;
    put16(e + 2, name + 22u);
    e[4] = kEapMd5;
    e[5] = 16;
    std::memcpy(e + 6, digest, 16);
    std::memcpy(e + 22, ar->identity, name);
    ar->supp_eap_length = static_cast<uint16_t>(name + 22);
    OPENSSL_cleanse(digest, sizeof digest);
    ar->rxResp = 1;
    return 4;
  }
  e[0] = kEapResponse;
  e[1] = id;
  put16(e + 2, 6);
  e[4] = kEapNak;
  e[5] = kEapMd5;
  ar->supp_eap_length = 6;
  ar->rxResp = 1;
  ar->idFromServer = static_cast<int32_t>(ar->currentId);
  return 3;
}

void clear_flags(Dot1xAuthRecord* ar, uint32_t* awhile) {
  ar->rxResp = ar->aSuccess = ar->aFail = ar->aReq = ar->authTimeout = 0;
  *awhile = ar->serverTimeout > kRadiusLoginRoundMax ? kRadiusLoginRoundMax : ar->serverTimeout;
}

}  // namespace

int32_t dot1X_RadiusLogin(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return kRadiusRejected;
  const size_t name_len = std::strlen(user);
  if (name_len > kRadiusLoginNameMax) return kRadiusRejected;
  std::lock_guard serial(g_login_mu);

  const uint32_t count = dot1X_PortCount();
  if (count < 2) return kRadiusNoServer;
  const auto port = static_cast<uint8_t>(count - 1);
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return kRadiusNoServer;

  const uint8_t servers = dot1X_radclient_server_count();
  {
    char address[kRadServerAddressText];
    char secret[kRadServerSecretText];
    uint32_t udp = 0;
    const bool ok = servers != 0 && dot1X_radclient_server_get(servers - 1, address, &udp, secret) == 1;
    OPENSSL_cleanse(secret, sizeof secret);
    if (!ok) return kRadiusNoServer;
  }

  // The login port is always there for logins, whatever the ports do.
  {
    bool started = false;
    {
      PdepLockGuard g(pr->port_lock, __LINE__, kFile);
      started = pr->auth != nullptr;
    }
    if (!started) dot1X_PortStart(port);
  }

  uint32_t awhile = 0;
  const bool prepared = with_record(pr, [&](Dot1xAuthRecord* ar) {
    ar->currentId = 1;
    ar->receivedId = 1;
    ar->be_state = BE_RESPONSE;
    std::memset(ar->identity, 0, sizeof ar->identity);
    std::memcpy(ar->identity, user, name_len);
    ar->identity_length = static_cast<uint16_t>(name_len);
    build_identity(ar);
    wpTimerStop(ar->be_timer);
    clear_flags(ar, &awhile);
    if (awhile != 0) Dot1xLoginStatus = 1;
  });
  if (!prepared || awhile == 0) return kRadiusNoServer;

  int32_t result = kRadiusNoServer;
  bool send = true;
  bool done = false;
  while (!done) {
    if (send) {
      send = false;
      uint8_t eap[kDot1xEapMax];
      uint16_t eap_len = 0;
      with_record(pr, [&](Dot1xAuthRecord* ar) {
        dot1X_TimerStart(ar->be_timer, dot1X_TimerCookie(port, DOT1X_TIMER_AWHILE), awhile * 1000);
        ar->reqCount = 0;
        ar->server_eap_length = 0;
        eap_len = ar->supp_eap_length;
        std::memcpy(eap, ar->supp_eap, eap_len);
      });
      Dot1xAuthRecord* ar = nullptr;
      {
        PdepLockGuard g(pr->port_lock, __LINE__, kFile);
        ar = pr->auth;
      }
      dot1X_SendToServer(port, ar, eap, eap_len);
      OPENSSL_cleanse(eap, eap_len);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
    bool present = with_record(pr, [&](Dot1xAuthRecord* ar) {
      if (ar->be_state == BE_TIMEOUT) {
        wpTimerStop(ar->be_timer);
        result = Dot1xLoginStatus == 1 ? kRadiusNoServer : kRadiusRejected;
        done = true;
        return;
      }
      switch (Dot1xLoginStatus) {
        case 2:
          wpTimerStop(ar->be_timer);
          Dot1xLoginStatus = answer_request(ar, password);
          clear_flags(ar, &awhile);
          send = true;
          break;
        case 5: {
          wpTimerStop(ar->be_timer);
          ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
          ar->authSuccess = 1;
          ar->be_state = BE_IDLE;
          ar->authStart = 0;
          ar->reqCount = 0;
          ar->pae_state = PAE_AUTHENTICATED;
          dot1X_SessionStart(&ar->session, static_cast<uint8_t>(ar->currentId));
          ar->session.terminate_cause = 999;
          ar->portStatus = 1;
          dot1X_NextSessionId(&ar->session.id_low, &ar->session.id_high);
          ar->currentId = (ar->currentId + 1) & 0xff;
          result = kRadiusAccepted;
          done = true;
          break;
        }
        case 6:
          wpTimerStop(ar->be_timer);
          ar->be_state = BE_FAIL;
          ar->session.terminate_cause = 4;
          dot1X_SessionStop(&ar->session);
          ar->authFail = 1;
          ar->currentId = static_cast<uint32_t>(ar->idFromServer) & 0xff;
          ar->be_state = BE_IDLE;
          ar->authStart = 0;
          ar->reqCount = 0;
          ar->portStatus = 0;
          ar->pae_state = PAE_CONNECTING;
          result = kRadiusRejected;
          done = true;
          break;
        default:
          break;
      }
    });
    if (!present) {
      result = kRadiusNoServer;
      done = true;
    }
  }
  {
    PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
    Dot1xLoginStatus = 0;
  }
  dot1X_radclient_port_drop(port);
  dot1X_PortStop(port);
  dot1X_PortStart(port);
  return result;
}
