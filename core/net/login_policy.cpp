#include "core/net/login_policy.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include "core/config/session_timeout.h"
#include "core/system/account.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"

namespace {

constexpr size_t kTelnetRow = 0;
constexpr size_t kSshRow = 1;
constexpr size_t kWebRow = 0;
// How often a grace watch looks at its connection's time.
constexpr uint32_t kGraceCheckTicks = 500000 / kClkTickUs;

static_assert(kTelnetStartups.cap + kSshStartups.cap <= StartupGate::kMaxPlaces);
static_assert(kWebStartups.cap <= StartupGate::kMaxPlaces);

StartupGate& terminal_gate() {
  static const StartupService kServices[] = {kTelnetStartups, kSshStartups};
  static StartupGate gate(kTerminalStartupsPerSource, kServices);
  return gate;
}

StartupGate& web_gate() {
  static const StartupService kServices[] = {kWebStartups};
  static StartupGate gate(kWebStartups.per_source, kServices);
  return gate;
}

std::atomic<LoginRemoteFn> g_remote{nullptr};

}  // namespace

// ---- places ---------------------------------------------------------------------------

StartupGate& login_gate(LoginService service) { return service == LoginService::web ? web_gate() : terminal_gate(); }

size_t login_gate_row(LoginService service) {
  switch (service) {
    case LoginService::telnet:
      return kTelnetRow;
    case LoginService::ssh:
      return kSshRow;
    case LoginService::web:
      break;
  }
  return kWebRow;
}

StartupVerdict login_admit(LoginService service, uint32_t source, StartupEnd end, StartupTicket* ticket) {
  return login_gate(service).admit(login_gate_row(service), source, login_known_sources().known(source), end, ticket);
}

// ---- terminal places ---------------------------------------------------------------

TerminalPlace::~TerminalPlace() {
  startup.release();
  if (taken_.load()) displaced_->fetch_sub(1);
}

StartupVerdict TerminalPlace::admit(LoginService service, uint32_t source) {
  return login_admit(service, source, StartupEnd{displace, this}, &startup);
}

void TerminalPlace::displace(void* self) {
  auto* p = static_cast<TerminalPlace*>(self);
  if (p->taken_.exchange(true)) return;
  p->displaced_->fetch_add(1);
  ::shutdown(p->sock, SHUT_RDWR);
}

uint32_t login_grace_time_s() {
  const uint32_t t = session_get_timeout();
  // Negative reads as the 300-second default, 0 as no time-out: both longer.
  if (t == 0 || static_cast<int32_t>(t) < 0) return kLoginGraceMaxS;
  return t < kLoginGraceMaxS ? t : kLoginGraceMaxS;
}

LoginGrace::LoginGrace(int sock, const StartupTicket& place)
    : sock_(sock),
      gate_(place.gate()),
      place_(place.id()),
      start_us_(clk_now_us()),
      grace_us_(uint64_t{login_grace_time_s()} * 1000000) {
  alarm_ = os_alarm_create(kGraceCheckTicks, kGraceCheckTicks, check, this);
}

LoginGrace::~LoginGrace() { finish(); }

uint64_t LoginGrace::deadline_us() const {
  uint64_t end = start_us_ + grace_us_;
  size_t service = 0;
  uint64_t since = 0;
  if (gate_ != nullptr && gate_->waiting(place_, &service, &since) && gate_->crowded(service))
    end = std::min(end, since + kTerminalCrowdedLoginUs);
  return end;
}

void LoginGrace::check(void* self) {
  auto* g = static_cast<LoginGrace*>(self);
  if (g->expired_.load() || clk_now_us() < g->deadline_us()) return;
  g->expired_.store(true);
  ::shutdown(g->sock_, SHUT_RD);
}

bool LoginGrace::finish() {
  if (alarm_ != nullptr) {
    os_alarm_delete(alarm_);  // returns once the alarm cannot run any more
    alarm_ = nullptr;
  }
  return !expired_.load();
}

bool login_web_overdue(const StartupTicket& place, uint64_t now_us) {
  StartupGate* gate = place.gate();
  size_t service = 0;
  uint64_t since = 0;
  return gate != nullptr && gate->waiting(place.id(), &service, &since) && now_us >= since + kWebCrowdedLoginUs &&
         gate->crowded(service);
}

// ---- the decision ---------------------------------------------------------------------

void login_remote_register(LoginRemoteFn fn) { g_remote.store(fn); }

LoginDecision login_decide(uint8_t method, const char* user, const char* password, const char* server_password) {
  if (user == nullptr) user = "";
  if (password == nullptr) password = "";
  const LoginRemoteFn remote = g_remote.load();
  const LoginVerdict verdict =
      remote != nullptr ? remote(method, user, server_password != nullptr ? server_password : password)
                        : LoginVerdict::local;
  switch (verdict) {
    case LoginVerdict::accept:
      return LoginDecision::server_accepted;
    case LoginVerdict::reject:
      return LoginDecision::refused;
    case LoginVerdict::local:
      break;
  }
  return account_check_password(user, password) == 1 ? LoginDecision::local_accepted : LoginDecision::local_refused;
}

// ---- turns ----------------------------------------------------------------------------

bool login_turn_take(uint32_t source, uint64_t deadline_us, LoginTurn* turn) {
  return login_throttle().reserve(source, login_known_sources().known(source), deadline_us, turn);
}

void login_turn_give_back(LoginTurn* turn) { login_throttle().give_back(turn); }

bool login_result(LoginTurn* turn, uint32_t source, bool accepted) {
  if (turn != nullptr) turn->taken = false;  // used: it stays spent
  if (accepted) {
    login_throttle().succeeded(source);
    login_known_sources().remember(source);
    return false;
  }
  return login_throttle().failed(source);
}

bool LoginTry::wait(int sock, uint64_t deadline_us) {
  if (!login_turn_take(source_, deadline_us, &turn_)) return false;
  const uint64_t now = clk_now_us();
  if (turn_.at_us <= now) return true;
  const int gone = sock >= 0 ? os_fd_wait_hangup(sock, turn_.at_us) : (clk_sleep_us(turn_.at_us - now), 0);
  if (gone == 0) return true;
  login_turn_give_back(&turn_);
  return false;
}

LoginDecision LoginTry::check(uint8_t method, const char* user, const char* password, const char* server_password) {
  const LoginDecision d = login_decide(method, user, password, server_password);
  result(login_accepted(d));
  return d;
}

LoginThrottle& login_throttle() {
  static LoginThrottle throttle;
  return throttle;
}

KnownSources& login_known_sources() {
  static KnownSources known;
  return known;
}

void login_policy_reset() {
  login_throttle().reset();
  login_known_sources().reset();
  terminal_gate().reset();
  web_gate().reset();
}
