// The one login attempt of a Telnet connection ("\nLogin: ", "Password: ").
#pragma once

#include <cstdint>

#include "core/net/login_policy.h"

inline constexpr uint32_t kTelnetFieldSize = 16;  // 15 characters and the NUL

// Reads one field of at most 15 characters from the console: 1 with the
// field, 0 when the input ended. With mask set characters echo as "*".
int telnet_field_read(char* buffer, uint32_t size, uint32_t mask);
// One attempt by the login method of the account from the peer (IPv4,
// network byte order) on the connection of grace: 1 logged in, 0 refused or
// the input ended. A wrong local password prints "Login incorrect!". A peer
// that failed several times before waits its turn (LoginTry) within the
// connection's grace time.
int telnet_login(uint32_t peer, const LoginGrace& grace);
