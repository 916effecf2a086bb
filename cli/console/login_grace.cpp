#include "cli/console/login_grace.h"

#include <sys/socket.h>

#include "core/config/session_timeout.h"
#include "core/net/login_guard.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

uint32_t login_grace_time_s() {
  const uint32_t t = session_get_timeout();
  // Negative reads as the 300-second default, 0 as no time-out: both longer.
  if (t == 0 || static_cast<int32_t>(t) < 0) return kLoginGraceMaxS;
  return t < kLoginGraceMaxS ? t : kLoginGraceMaxS;
}

LoginGrace::LoginGrace(int sock) : sock_(sock) {
  const uint32_t ticks = login_grace_time_s() * (1000000 / kClkTickUs);
  alarm_ = os_alarm_create(ticks, 0, expire, this);
}

LoginGrace::~LoginGrace() { finish(); }

void LoginGrace::expire(void* self) {
  auto* g = static_cast<LoginGrace*>(self);
  g->expired_ = true;
  // Only the input: every read ends as on a closed connection, while what
  // the session says on its way out still goes.
  ::shutdown(g->sock_, SHUT_RD);
}

bool LoginGrace::finish() {
  if (alarm_ != nullptr) {
    os_alarm_delete(alarm_);  // returns once the alarm cannot run any more
    alarm_ = nullptr;
  }
  return !expired_;
}

StartupGate& terminal_startups() {
  static const StartupService kServices[] = {kTelnetStartups, kSshStartups};
  static StartupGate gate(kTerminalStartupsPerSource, kServices);
  return gate;
}

void login_throttle_wait(uint32_t peer) {
  const uint64_t at = login_throttle().reserve(peer);
  const uint64_t now = clk_now_us();
  if (at > now) clk_sleep_us(at - now);
}

void login_throttle_result(uint32_t peer, bool accepted) {
  if (accepted)
    login_throttle().succeeded(peer);
  else
    login_throttle().failed(peer);
}
