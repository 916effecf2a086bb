// Management login through RADIUS: the login plays the supplicant of an
// EAP-MD5 exchange on the 802.1X authenticator's login pseudo port (the last
// port index), so that the authenticator's RADIUS client carries it to the
// server as for a port. Logins are serialised: the pseudo port and its status
// serve one login at a time.
#pragma once

#include <cstdint>

inline constexpr int32_t kRadiusAccepted = 1;
inline constexpr int32_t kRadiusRejected = 2;  // EAP-Failure, silence after a first answer, or a name too long
inline constexpr int32_t kRadiusNoServer = 3;  // no server, no answer in time, or no login port record

// The identity field holds 49 characters and a terminator.
inline constexpr uint32_t kRadiusLoginNameMax = 49;
// Each EAP round waits at most this long (less when the server's time-out is
// shorter).
inline constexpr uint32_t kRadiusLoginRoundMax = 7;

int32_t dot1X_RadiusLogin(const char* user, const char* password);
