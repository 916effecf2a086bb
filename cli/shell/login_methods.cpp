#include "cli/shell/login_methods.h"

#include <openssl/crypto.h>

#include <atomic>

#include "auth/radius/radius_login.h"
#include "auth/tacacs/tac_login.h"

namespace {

const LoginBackend kSystemBackend = {tac_get_login_method, tac_authenticate, dot1X_RadiusLogin};

std::atomic<const LoginBackend*> g_backend{&kSystemBackend};

const LoginBackend& backend() { return *g_backend.load(); }

}  // namespace

void login_backend_set(const LoginBackend* b) {
  g_backend.store(b != nullptr ? b : &kSystemBackend);
  login_remote_register(login_remote_verdict);
}

void login_methods_install() { login_backend_set(nullptr); }

uint8_t login_method_get() {
  uint8_t m = kLoginLocal;
  backend().get_method(&m);
  return m;
}

bool login_method_is_local(uint8_t method) { return method == kLoginLocal || method > kLoginRadiusThenLocal; }

LoginVerdict login_remote_verdict(uint8_t method, const char* user, const char* password) {
  switch (method) {
    case kLoginTacacs:
    case kLoginTacacsThenLocal: {
      const int32_t r = backend().tacacs(user, password);
      if (r == kTacAccepted) return LoginVerdict::accept;
      if (r == kTacNoServer && method == kLoginTacacsThenLocal) return LoginVerdict::local;
      return LoginVerdict::reject;
    }
    case kLoginRadius:
    case kLoginRadiusThenLocal: {
      const int32_t r = backend().radius(user, password);
      if (r == kRadiusAccepted) return LoginVerdict::accept;
      if (r == kRadiusNoServer && method == kLoginRadiusThenLocal) return LoginVerdict::local;
      return LoginVerdict::reject;
    }
    default:
      return LoginVerdict::local;
  }
}

void login_secret_clear(void* data, size_t size) { OPENSSL_cleanse(data, size); }
