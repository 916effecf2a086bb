// Management login through TACACS+: the login method byte that the console,
// Telnet and SSH logins read, and the check against the TACACS+ servers.
#pragma once

#include <cstdint>

// How operators are checked at login.
enum LoginAuthMethod : uint8_t {
  kLoginLocal = 0,
  kLoginTacacs = 1,
  kLoginTacacsThenLocal = 2,
  kLoginRadius = 3,
  kLoginRadiusThenLocal = 4,
};

// Results of tac_authenticate.
inline constexpr int32_t kTacAccepted = 1;
inline constexpr int32_t kTacRefused = 2;
inline constexpr int32_t kTacNoServer = 8;

// Always 0.
int tac_get_login_method(uint8_t* out);
int tac_set_login_method(uint8_t method);
// kTacAccepted, kTacRefused, or kTacNoServer when no server is configured or
// none accepts the connection.
int32_t tac_authenticate(const char* user, const char* password);
