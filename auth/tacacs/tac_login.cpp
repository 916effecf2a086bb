#include "auth/tacacs/tac_login.h"

#include <atomic>

#include "auth/tacacs/tac_client.h"

namespace {
std::atomic<uint8_t> g_login_method{kLoginLocal};
}  // namespace

int tac_get_login_method(uint8_t* out) {
  if (out != nullptr) *out = g_login_method.load();
  return 0;
}

int tac_set_login_method(uint8_t method) {
  g_login_method.store(method);
  return 0;
}

int32_t tac_authenticate(const char* user, const char* password) { return tac_client_authenticate(user, password); }
