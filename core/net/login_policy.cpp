#include "core/net/login_policy.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/config/ipaccess.h"
#include "core/config/session_timeout.h"
#include "core/kit/ramfs_file.h"
#include "core/log/event_log.h"
#include "core/system/account.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"

namespace {

constexpr size_t kTelnetRow = 0;
constexpr size_t kSshRow = 1;
constexpr size_t kWebRow = 0;
// How often a grace watch looks at its connection's time.
constexpr uint32_t kGraceCheckTicks = 500000 / kClkTickUs;

// Between two looks at the switch-wide queue while an attempt waits for a
// slot in time.
constexpr uint64_t kQueueLookUs = kLoginBudgetSpacingUs / 4;

static_assert(kTelnetStartups.cap + kSshStartups.cap <= StartupGate::kMaxPlaces);
static_assert(kWebStartups.cap <= StartupGate::kMaxPlaces);

StartupGate& terminal_gate() {
  static const StartupService kServices[] = {kTelnetStartups, kSshStartups};
  static StartupGate gate(kTerminalStartupsPerSource, kServices, nullptr, login_standing);
  return gate;
}

StartupGate& web_gate() {
  static const StartupService kServices[] = {kWebStartups};
  static StartupGate gate(kWebStartups.per_source, kServices, nullptr, login_standing);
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

uint32_t login_known_line_share(LoginService service) {
  switch (service) {
    case LoginService::telnet:
      return kTelnetStartups.cap;
    case LoginService::ssh:
      return kSshStartups.cap;
    case LoginService::web:
      break;
  }
  return kWebStartups.cap;
}

StartupVerdict login_admit(LoginService service, uint32_t source, StartupEnd end, StartupTicket* ticket,
                           bool no_room) {
  StartupGate& gate = login_gate(service);
  const bool known = login_known_sources().known(source);
  StartupTaken taken;
  const StartupVerdict verdict = no_room ? gate.take_over(login_gate_row(service), source, known, end, ticket, &taken)
                                         : gate.admit(login_gate_row(service), source, known, end, ticket, &taken);
  // A connection that lost its place for a handshake overdue or standing
  // still held it without trying to log in: its address is held to
  // account, known or not.
  if (taken.strike) login_penalties().strike(taken.source);
  if (taken.mark) login_penalties().mark(taken.source);
  return verdict;
}

uint32_t login_standing(uint32_t source) { return login_penalties().standing(source); }

void login_mark(uint32_t source) { login_penalties().mark(source); }

bool login_source_penalized(uint32_t source) { return login_penalties().refused_for(source) != 0; }

// ---- terminal places ---------------------------------------------------------------

TerminalPlace::~TerminalPlace() {
  startup.release();
  uncount();
  owner_->active_.fetch_sub(1);
}

void TerminalPlace::uncount() {
  if (!uncounted_.exchange(true)) owner_->counted_.fetch_sub(1);
}

void TerminalPlace::displace(void* self) {
  auto* p = static_cast<TerminalPlace*>(self);
  if (p->taken_.exchange(true)) return;
  p->uncount();
  ::shutdown(p->sock, SHUT_RDWR);
}

void TerminalPlace::ended() {
  startup.release();
  uncount();
}

TerminalService::Start TerminalService::start(int c, uint32_t source) {
  // Counted from here, so that a burst of connections cannot pass the limit
  // before their threads have started; the place's end takes the count
  // back.
  active_.fetch_add(1);
  counted_.fetch_add(1);
  auto place = std::make_unique<TerminalPlace>(c, this);
  // One address may hold only part of the places while it has not logged
  // in, however fast it reconnects.
  const StartupVerdict verdict =
      login_admit(service_, source, StartupEnd{TerminalPlace::displace, place.get(), c}, &place->startup);
  if (verdict != StartupVerdict::admit || counted_.load() > max_) {
    place.reset();
    return verdict == StartupVerdict::admit || verdict == StartupVerdict::service_full ? Start::full
                                                                                      : Start::refused;
  }
  TerminalPlace* arg = place.release();
  const sal_thread_t t = sal_thread_create(thread_.name, thread_.stack, thread_.priority, thread_.fn, arg);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    delete arg;
    return Start::no_thread;
  }
  return Start::started;
}

TerminalService::Take TerminalService::take(int c, const sockaddr_in& peer) {
  const uint32_t source = peer.sin_addr.s_addr;
  if (!ipaccess_peer_allowed(source)) return Take::not_listed;
  if (login_source_penalized(source)) return Take::refused;
  if (line_.empty()) {
    switch (start(c, source)) {
      case Start::started:
        return Take::started;
      case Start::no_thread:
        return Take::no_thread;
      case Start::refused:
        login_mark(source);
        return Take::refused;
      case Start::full:
        break;
    }
  }
  // No place now (or others wait for one already): it waits its turn. The
  // tick serves the line; a newcomer that is first in it is tried at once.
  const bool known = login_known_sources().known(source);
  const uint32_t refused = line_.add(StartupWaiter{c, source, known, clk_now_us()});
  if (refused != 0) login_mark(refused);
  if (refused == source) return Take::waiting;
  const int row = line_.first(known);
  if (row >= 0 && line_.at(row).fd == c) start_waiter(row);
  return Take::waiting;
}

bool TerminalService::start_waiter(int row) {
  const StartupWaiter& w = line_.at(row);
  switch (start(w.fd, w.source)) {
    case Start::full:
      return false;
    case Start::started:
      line_.take(row);
      return true;
    case Start::no_thread: {
      ::close(line_.take(row).fd);
      if (thread_.failed != nullptr) thread_.failed();
      return true;
    }
    case Start::refused: {
      const StartupWaiter gone = line_.take(row);
      ::close(gone.fd);
      login_mark(gone.source);
      return true;
    }
  }
  return false;
}

void TerminalService::serve() {
  line_.sweep(clk_now_us(), kLoginLineWaitUs);
  for (size_t n = 0; n < StartupLine::kRows; ++n) {
    const int row = line_.first();
    if (row < 0) return;
    if (start_waiter(row)) continue;
    // The first waits for a place to come free; an address that logged in
    // before may still take one that only it may take.
    const int known = line_.first(true);
    if (known < 0 || known == row || !start_waiter(known)) return;
  }
}

uint32_t login_grace_time_s() {
  const uint32_t t = session_get_timeout();
  // Negative reads as the 300-second default, 0 as no time-out: both longer.
  if (t == 0 || static_cast<int32_t>(t) < 0) return kLoginGraceMaxS;
  return t < kLoginGraceMaxS ? t : kLoginGraceMaxS;
}

LoginGrace::LoginGrace(int sock, const StartupTicket& place)
    : sock_(sock),
      source_(0),
      gate_(place.gate()),
      place_(place.id()),
      start_us_(clk_now_us()),
      grace_us_(uint64_t{login_grace_time_s()} * 1000000) {
  StartupPlace held;
  if (gate_ != nullptr && gate_->waiting(place_, &held)) source_ = held.source;
  alarm_ = os_alarm_create(kGraceCheckTicks, kGraceCheckTicks, check, this);
}

LoginGrace::~LoginGrace() { finish(); }

uint64_t LoginGrace::deadline_us() const {
  uint64_t end = start_us_ + grace_us_;
  StartupPlace held;
  // An operator's address keeps the whole time while its client talks (a
  // password typed slowly); a client that has said nothing at all is not
  // an operator at work, whatever its address.
  if (gate_ != nullptr && gate_->waiting(place_, &held) && gate_->crowded(held.service)) {
    if (!held.known || held.heard_us == 0) end = std::min(end, held.since_us + kTerminalCrowdedLoginUs);
    // Without its handshake in its time a connection holds a place without
    // trying to log in, whoever it comes from.
    if (held.handshake_due_us != 0) end = std::min(end, held.handshake_due_us);
  }
  return end;
}

void LoginGrace::check(void* self) {
  auto* g = static_cast<LoginGrace*>(self);
  if (g->expired_.load() || clk_now_us() < g->deadline_us()) return;
  g->expired_.store(true);
  ::shutdown(g->sock_, SHUT_RD);
  // Silent past its time: the address is held to account, as for a
  // failure; known or not, it may be a pool or a NAT. Time its password
  // spent waiting for its turn is the switch's, not the client's.
  if (!g->queued_.load()) login_penalties().strike(g->source_);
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
  StartupPlace held;
  return gate != nullptr && gate->waiting(place.id(), &held) && !held.known &&
         now_us >= held.since_us + kWebCrowdedLoginUs && gate->crowded(held.service);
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

bool login_turn_take(uint32_t source, uint64_t deadline_us, LoginTurn* turn, bool* queued) {
  return login_throttle().reserve(source, login_known_sources().known(source), deadline_us, turn, queued);
}

void login_turn_give_back(LoginTurn* turn) { login_throttle().give_back(turn); }

namespace {

// One writer of the file at a time, each with the table as it is then: an
// older copy never lands after a newer one, nor after the file is removed.
OsMutex& known_file_lock() {
  static OsMutex lock(false, "known sources file");
  return lock;
}

// Writes the known addresses back, one dotted address a line, the most
// recent last. A failure is logged; the table in memory stays.
void known_sources_store() {
  std::lock_guard<OsMutex> hold(known_file_lock());
  std::array<uint32_t, kKnownSourceRows> rows{};
  const size_t n = login_known_sources().list(rows);
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    char line[INET_ADDRSTRLEN] = "";
    if (inet_ntop(AF_INET, &rows[i], line, sizeof line) == nullptr) continue;
    text += line;
    text += '\n';
  }
  const int rc = ramfs_file_write(kKnownSourcesFile, text.data(), text.size());
  if (rc != 0) event_logf(LOG_ERROR, LOGMOD_SISTEMA, "Falha ao gravar %s: %d", kKnownSourcesFile, rc);
}

}  // namespace

void login_known_sources_load() {
  std::vector<uint8_t> raw;
  if (ramfs_file_read(kKnownSourcesFile, raw) != 0) return;
  std::array<uint32_t, kKnownSourceRows> rows{};
  size_t n = 0;
  std::string line;
  raw.push_back('\n');
  for (const uint8_t ch : raw) {
    if (ch != '\n') {
      if (line.size() < INET_ADDRSTRLEN) line.push_back(static_cast<char>(ch));
      continue;
    }
    in_addr a{};
    // Only whole dotted addresses; the most recent rows (the last) win.
    if (line.size() < INET_ADDRSTRLEN && inet_pton(AF_INET, line.c_str(), &a) == 1 && a.s_addr != 0) {
      if (n == rows.size()) {
        std::copy(rows.begin() + 1, rows.end(), rows.begin());
        --n;
      }
      rows[n++] = a.s_addr;
    }
    line.clear();
  }
  login_known_sources().load(std::span<const uint32_t>(rows.data(), n));
}

void login_known_sources_forget() {
  std::lock_guard<OsMutex> hold(known_file_lock());
  login_known_sources().reset();
  // Nothing left to keep: a missing file loads as an empty table.
  const int rc = ramfs_file_remove(kKnownSourcesFile);
  if (rc != 0 && rc != kRamfsNotFound)
    event_logf(LOG_ERROR, LOGMOD_SISTEMA, "Falha ao apagar %s: %d", kKnownSourcesFile, rc);
}

bool login_result(LoginTurn* turn, uint32_t source, bool accepted) {
  login_throttle().spend(turn);  // used: it stays spent
  if (accepted) {
    login_throttle().succeeded(source);
    login_penalties().forgive(source);
    if (login_known_sources().remember(source)) known_sources_store();
    return false;
  }
  const bool first = login_throttle().failed(source);
  // Past the throttle's longest delay the address only guesses: each
  // further failure counts against it as a connection that ended without a
  // login. Fewer are left to the throttle, which slows a mistyped password
  // without refusing the connection.
  LoginThrottle& t = login_throttle();
  if (t.delay_us(t.failures(source)) >= kLoginMaxDelayUs) login_penalties().strike(source);
  return first;
}

bool LoginTry::wait(int sock, uint64_t deadline_us) {
  for (;;) {
    bool queued = false;
    if (login_turn_take(source_, deadline_us, &turn_, &queued)) break;
    // Only the switch-wide queue is full up to the deadline: a slot may
    // come free as other attempts give theirs back.
    const uint64_t now = clk_now_us();
    if (!queued || now >= deadline_us) return false;
    const uint64_t look = std::min(deadline_us, now + kQueueLookUs);
    const int gone = sock >= 0 ? os_fd_wait_hangup(sock, look) : (clk_sleep_us(look - now), 0);
    if (gone != 0) return false;
  }
  const uint64_t now = clk_now_us();
  if (turn_.at_us <= now) return true;
  const int gone = sock >= 0 ? os_fd_wait_hangup(sock, turn_.at_us) : (clk_sleep_us(turn_.at_us - now), 0);
  if (gone == 0) return true;
  login_turn_give_back(&turn_);
  return false;
}

bool LoginTry::wait(const LoginGrace& grace) {
  const uint64_t deadline = grace.deadline_us();
  grace.queued_.store(true);
  const bool turn = wait(grace.sock(), deadline);
  // A wait that lasted to the end of the time was the switch's: the time
  // running out with it is not the client's doing either.
  if (turn || clk_now_us() < deadline) grace.queued_.store(false);
  return turn;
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

SourcePenalties& login_penalties() {
  static SourcePenalties penalties;
  return penalties;
}

KnownSources& login_known_sources() {
  static KnownSources known;
  return known;
}

void login_policy_reset() {
  login_throttle().reset();
  login_penalties().reset();
  login_known_sources().reset();
  terminal_gate().reset();
  web_gate().reset();
}
