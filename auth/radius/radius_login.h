// Management login through RADIUS: the login plays the supplicant of an
// EAP-MD5 exchange with the configured server, as if on the authenticator's
// login pseudo port (the last port index, which the requests name). Each
// login runs its own exchange on its own RADIUS context and socket, so
// logins at the same time each wait for their own answer.
#pragma once

#include <cstdint>

struct RadiusContext;

inline constexpr int32_t kRadiusAccepted = 1;
inline constexpr int32_t kRadiusRejected = 2;  // Access-Reject, a bad answer, silence after a first answer, a name too long
inline constexpr int32_t kRadiusNoServer = 3;  // no server, no answer in time, or no login port record

// The identity field holds 49 characters and a terminator.
inline constexpr uint32_t kRadiusLoginNameMax = 49;
// Each EAP round waits at most this long (less when the server's time-out
// and tries end sooner).
inline constexpr uint32_t kRadiusLoginRoundMax = 7;
// Rounds one login may take before it counts as refused.
inline constexpr uint32_t kRadiusLoginRoundsMax = 8;

int32_t dot1X_RadiusLogin(const char* user, const char* password);

// ---- one answer of the server, without the socket ------------------------------

// What the next request of the login carries.
struct RadiusLoginRound {
  uint8_t eap[32 + kRadiusLoginNameMax];
  uint16_t eap_length;
  uint8_t state[253];
  uint8_t state_length;
};

enum class RadiusLoginStep { accepted, rejected, next };

// The login's step on the response held in ctx (its code given): the packet
// type decides the outcome (RFC 3579 2.6.3); a challenge's EAP request gets
// an MD5 response, or a Nak asking for MD5, into round with the State to
// echo. A challenge that is not a usable EAP request refuses the login.
RadiusLoginStep radius_login_answer(RadiusContext* ctx, int code, const char* user, const char* password,
                                    RadiusLoginRound* round);
