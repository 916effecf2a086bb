// The Telnet server: one listening thread "telnetd" and one "telnet client"
// thread per connection, which logs the operator in once and then runs the
// login shell on the connection.
//
// It listens on Telnet's service port 23 through the service listener
// (service_listener.h), which places it for the mode the switch runs in. When the
// management access list is on, connections from other addresses are closed
// at once, and so are those of an address that holds its share of the
// places before login (login_admit, core/net/login_policy.h); connections
// beyond kTelnetMaxSessions sessions at a time wait in line for a place
// (StartupLine). Refusals are logged at most once in 10 s.
// A connection offers echo and suppress-go-ahead at once; one that has not
// logged in within its login time (LoginGrace) is ended, so that
// connections that never log in cannot hold every place.
#pragma once

#include <cstdint>

#include "core/net/login_limits.h"

inline constexpr int kTelnetMaxSessions = 16;
// The listen queue holds every session's connection at once and a flood's
// burst beside them (kLoginListenBacklog): an operator's windows opened at
// one instant all wait there until the server takes them. With a shorter
// queue the kernel answers part of such a burst with SYN cookies and drops
// the completing ACK of those it has no room for; their clients count
// themselves connected and wait, until they give up, for the server, which
// speaks first on Telnet.
inline constexpr int kTelnetListenBacklog = kLoginListenBacklog;

// Logs "daemon telnet iniciado" and starts the server unless it runs already.
// Returns the server thread's handle, or 0 when none was started.
uintptr_t telnetd_start();

// The port the server listens on once it runs, or 0 (tests, diagnostics).
uint16_t telnetd_port();
// Sessions running now.
int telnetd_session_count();
