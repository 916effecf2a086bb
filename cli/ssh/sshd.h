// The SSH server: one listening thread "sshd" and one "sshd client" thread
// per connection (at most kSshMaxConnections), on the SSH-2 engine of libssh.
// The system decides around the engine: the identification line and the
// versions it accepts, the algorithm lists, the password check by the login
// method, the failure limit, the client-alive probes and the shell, which is
// the same login shell as Telnet's. A connection counts against the limit
// from its accept, also before it has logged in, until its session ends;
// one that has not logged in within its login time (LoginGrace) is ended
// and frees its place. An address that never logged in may hold at most
// two of the three places before login, and an address that did takes the
// place of a connection of one that never did, or of a silent one
// (login_admit, core/net/login_policy.h).
//
// It listens on SSH's service port 22 through the service listener
// (service_listener.h), which places it for the mode the switch runs in and
// waits for it while another program holds it. The
// RSA host key (2048 bits) is made at the board's first start and by
// ssh_host_key_regenerate, and kept in the RAM filesystem, so clients can
// pin it across restarts; a kept key that the server cannot take is
// replaced by a new one (logged). A start's new key is made by a thread of
// its own beside the start: the server listens meanwhile and a connection
// waits for the key before its key exchange.
#pragma once

#include <cstdint>

inline constexpr int32_t kSshMaxConnections = 3;

uintptr_t ssh_server_start();

// The SSH-enabled flag (1 at start): new connections are refused while it is
// 0; sessions already open go on.
uint32_t ssh_enabled_get();
void ssh_enabled_set(uint32_t flag);

// Results of ssh_host_key_regenerate.
inline constexpr uint32_t kSshKeyRegenerated = 0;  // a new 2048-bit RSA host key is in use and kept
inline constexpr uint32_t kSshKeyBusy = 1;         // refused: connections are held
inline constexpr uint32_t kSshKeyFailed = 2;       // no new key: the server has none

uint32_t ssh_host_key_regenerate();

// Connections counted now (tests, diagnostics).
int32_t ssh_active_connections_get();
// The port the server listens on once it runs, or 0.
uint16_t sshd_port();
