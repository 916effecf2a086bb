// Management login through the RADIUS client.
//
// The RADIUS client is not part of this build yet: no server is configured,
// so every login answers "no server" and a login with the RADIUS-then-local
// method falls back to the local account.
#pragma once

#include <cstdint>

inline constexpr int32_t kRadiusAccepted = 1;
inline constexpr int32_t kRadiusRejected = 2;
inline constexpr int32_t kRadiusNoServer = 3;  // no server, no answer in time, or no login port record

int32_t dot1X_RadiusLogin(const char* user, const char* password);
