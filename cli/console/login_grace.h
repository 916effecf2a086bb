// The time a connection has to log in, as OpenSSH's LoginGraceTime: a
// connection that has not logged in when it runs out is ended, so that
// connections that never log in (silent, or sending a byte now and then)
// cannot hold the server's places for ever.
//
// Telnet and SSH count their connections that have not logged in yet in one
// StartupGate (login_guard.h), per source address over both services: one
// address can hold only part of either service's places, so a client that
// reconnects as fast as it is shut out cannot keep an operator from another
// address out.
#pragma once

#include <cstdint>

#include "core/net/login_guard.h"

struct OsAlarm;

inline constexpr uint32_t kLoginGraceMaxS = 60;

// 60 seconds, or the session time-out when that is set and shorter.
uint32_t login_grace_time_s();

// Watches one connection from its start: when the grace time passes before
// finish(), the input of sock is shut, so every read on it ends as on a
// closed connection.
class LoginGrace {
 public:
  explicit LoginGrace(int sock);
  ~LoginGrace();
  LoginGrace(const LoginGrace&) = delete;
  LoginGrace& operator=(const LoginGrace&) = delete;

  // The login is over: stops the watch. true when it ended in time (the
  // connection was not shut).
  bool finish();

 private:
  static void expire(void* self);

  int sock_;
  OsAlarm* alarm_ = nullptr;
  bool expired_ = false;  // set by the alarm, read after it is deleted
};

// The services of the terminals' gate, with their places: Telnet's session
// limit and SSH's connection limit; one address holds at most half of
// Telnet's and never SSH's last, and at most kTerminalStartupsPerSource of
// both together.
inline constexpr size_t kTerminalTelnet = 0;
inline constexpr size_t kTerminalSsh = 1;
inline constexpr StartupService kTelnetStartups = {16, 8};
inline constexpr StartupService kSshStartups = {3, 2};
inline constexpr uint32_t kTerminalStartupsPerSource = 8;

StartupGate& terminal_startups();

// The login throttle around one network login attempt from peer (IPv4,
// network byte order): wait blocks the calling thread (a session's own,
// holding no lock) until the attempt may be checked; result tells the
// throttle how the check went.
void login_throttle_wait(uint32_t peer);
void login_throttle_result(uint32_t peer, bool accepted);
