// The time a connection has to log in, as OpenSSH's LoginGraceTime: a
// connection that has not logged in when it runs out is ended, so that
// connections that never log in (silent, or sending a byte now and then)
// cannot hold the server's places for ever.
#pragma once

#include <cstdint>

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
