// One SSH connection, from its accept to its end: the identification
// exchange, a relay between the client's socket and the engine (which lets
// the system check the client's first key-exchange proposal), the key
// exchange, the user authentication, and the session whose only service is
// the login shell, run in a "shell thread" on an inner socket pair.
#pragma once

#include <libssh/libssh.h>

#include <cstdint>

#include "core/net/login_policy.h"

// The body of one "sshd client" thread: serves the connection on the
// place's socket and closes it. The place in its service is marked logged
// in when the user authentication succeeds, and let go as soon as the
// logged-in session ends (the client may open its next one while this
// thread finishes), else given back before the socket is closed. The
// caller uncounts the connection afterwards. A password request of a
// client whose address failed several times waits its turn (LoginTry)
// before it is checked.
void ssh_connection_thread(TerminalPlace& place);

// Hands a connection's engine end to the engine with the current host key
// and settings. 0, or -1 when the server has no settings.
int ssh_accept_session(ssh_session session, int fd);

// Seconds without any byte from the client between two client-alive probes,
// and the count of unanswered probes above which the connection is dropped.
inline constexpr int kSshAliveIntervalS = 1;
inline constexpr int kSshAliveMaxCount = 10;
// A send to a client that makes no progress for this long fails, so that a
// client that stops reading cannot hold its connection's threads for ever
// (its session is dropped sooner, when it stops answering the probes). The
// shell's own output follows the console channel's rule.
inline constexpr int kSshSendTimeoutS = 30;
