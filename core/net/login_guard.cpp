#include "core/net/login_guard.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>

#include "platform/clock/clock.h"
#include "platform/os/os_fd.h"

namespace {

// The early drop only needs numbers an attacker cannot foresee well enough
// to time its connections: a generator seeded from the system's random
// source serves.
uint32_t system_roll() {
  static std::atomic<uint64_t> state{[] {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
      seed = clk_now_us() ^ 0x9e3779b97f4a7c15ull;
    return seed | 1;
  }()};
  uint64_t x = state.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = x;
    next ^= next << 13;
    next ^= next >> 7;
    next ^= next << 17;
  } while (!state.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return static_cast<uint32_t>((next >> 32) % 100);
}

}  // namespace

// ---- StartupTicket ----------------------------------------------------------------

StartupTicket& StartupTicket::operator=(StartupTicket&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = other.gate_;
    id_ = other.id_;
    other.gate_ = nullptr;
  }
  return *this;
}

void StartupTicket::logged_in() {
  if (gate_ != nullptr) gate_->logged_in(id_);
}

void StartupTicket::handshake_done() {
  if (gate_ != nullptr) gate_->handshake_done(id_);
}

void StartupTicket::release() {
  if (gate_ == nullptr) return;
  gate_->release(id_);
  gate_ = nullptr;
}

// ---- StartupGate ------------------------------------------------------------------

StartupGate::StartupGate(uint32_t per_source, std::span<const StartupService> services, RollFn roll,
                         StandingFn standing)
    : lock_(false, "startup gate"),
      per_source_(per_source),
      services_(std::min(services.size(), kMaxServices)),
      roll_(roll != nullptr ? roll : system_roll),
      standing_(standing) {
  for (size_t i = 0; i < services_; ++i) limits_[i] = services[i];
}

StartupGate::Place* StartupGate::find(uint64_t id) {
  if (id == 0) return nullptr;
  for (Place& p : places_)
    if (p.id == id) return &p;
  return nullptr;
}

const StartupGate::Place* StartupGate::find(uint64_t id) const { return const_cast<StartupGate*>(this)->find(id); }

uint32_t StartupGate::waiting_from(uint32_t source, size_t service) const {
  uint32_t n = 0;
  for (const Place& p : places_)
    if (p.id != 0 && !p.logged_in && p.source == source && (service == kMaxServices || p.service == service)) ++n;
  return n;
}

uint32_t StartupGate::count_locked(size_t service) const {
  uint32_t n = 0;
  for (const Place& p : places_)
    if (p.id != 0 && p.service == service) ++n;
  return n;
}

uint64_t StartupGate::heard_us(const Place& p, uint64_t now) {
  uint64_t ago = 0;
  if (!os_fd_heard(p.end.sock, &ago)) return 0;
  // What came before the admission (with the connection) counts from it.
  return std::max(p.since_us, now > ago ? now - ago : 1);
}

bool StartupGate::stale(const Place& p, uint64_t now) const {
  const uint64_t bound = limits_[p.service].handshake_us;
  return bound != 0 && !p.handshaken && now - std::min(now, p.since_us) >= bound;
}

bool StartupGate::at_work(const Place& p, uint64_t heard, uint64_t age) const {
  const StartupService& limit = limits_[p.service];
  return limit.keeps_talkers && (age < kLoginFirstWordUs || (heard != 0 && age < limit.crowded_us));
}

bool StartupGate::stalled(const Place& p, uint64_t now) const {
  const uint64_t bound = limits_[p.service].stall_us;
  if (bound == 0 || p.handshaken) return false;
  uint64_t ago = 0;
  // Silent both ways since the admission at the latest.
  const uint64_t quiet = os_fd_quiet(p.end.sock, &ago) ? std::max(p.since_us, now > ago ? now - ago : 0) : p.since_us;
  return now - std::min(now, quiet) >= bound;
}

// The place a newcomer from source takes while the service is full: the
// longest-silent connection before login (ties: the oldest) among those it
// may take, a connection whose handshake is overdue or stands still before
// all others (a strike against its address), then, for a newcomer with a
// clean record, one of an address whose record is not (a mark). Besides, an address that never logged in takes, while it holds none
// itself, from another such address that holds most of the places, two or
// more (taking a lone connection's place would only hand it to whoever
// reconnects next), or from an address that logged in before and holds
// more places than any address may. An address that logged in before takes
// from addresses that never did, except a connection that talks while its
// handshake is under way or for the crowded time after it (a first-time
// operator logging in); else from another address a connection that has
// not logged in within the crowded time, or one that has sent nothing yet
// while its address holds two places more than the newcomer's. So
// addresses that once logged in and renew their connections cannot keep
// others out, and never take a fresh place back and forth: an operator
// keeps his for the crowded time at least.
StartupGate::Place* StartupGate::victim(size_t service, uint32_t source, bool known, uint32_t mine,
                                        StartupTaken* why) {
  const uint64_t now = clk_now_us();
  const StartupService& limit = limits_[service];
  const bool clean = standing(source) == 0;
  uint32_t most = 1;  // strangers: the most one address holds
  if (!known && mine == 0) {
    for (const Place& p : places_)
      if (p.id != 0 && !p.logged_in && !p.known && p.service == service)
        most = std::max(most, waiting_from(p.source, service));
  }
  Place* pick = nullptr;
  int pick_rank = 0;
  uint64_t pick_quiet = 0;
  bool pick_marked = false;
  for (Place& p : places_) {
    if (p.id == 0 || p.logged_in || p.service != service || p.source == source) continue;
    const uint64_t heard = heard_us(p, now);
    const uint64_t quiet = heard != 0 ? heard : p.since_us;  // silent since
    const uint64_t age = now - std::min(now, p.since_us);
    int rank;
    bool marked = false;
    if (stale(p, now) || stalled(p, now)) {
      rank = 0;
    } else if (p.taken_from == source && age < limit.crowded_us) {
      // An address does not take back at once a place taken from it: it
      // would come back before the newcomer's client has said a word.
      continue;
    } else if (clean && standing(p.source) != 0 && !at_work(p, heard, age)) {
      // Its address held places before without logging in (or was refused
      // for holding too many): a clean record goes first.
      rank = 1;
      marked = true;
    } else if (clean && age >= limit.crowded_us) {
      // Not logged in within the crowded time, whoever it comes from: a
      // clean record that waits goes first.
      rank = 2;
      marked = true;
    } else if (!known) {
      if (mine != 0) continue;
      const uint32_t held = waiting_from(p.source, service);
      if (p.known ? held <= limit.per_source : (most < 2 || held != most)) continue;
      rank = 1;
    } else if (!p.known) {
      // A stranger's connection at work on its handshake, or logging in,
      // is no flood: it keeps its place for the crowded time.
      if (at_work(p, heard, age)) continue;
      rank = 1;
    } else if (waiting_from(p.source, service) > limit.per_source) {
      rank = 1;  // beyond an address's share
    } else if (age >= limit.crowded_us || (heard == 0 && waiting_from(p.source, service) >= mine + 2)) {
      rank = 2;
    } else {
      continue;
    }
    if (pick == nullptr || rank < pick_rank || (rank == pick_rank && (quiet < pick_quiet ||
                                                                      (quiet == pick_quiet && p.id < pick->id)))) {
      pick = &p;
      pick_rank = rank;
      pick_quiet = quiet;
      pick_marked = marked;
    }
  }
  if (pick != nullptr) *why = StartupTaken{pick->source, pick_rank == 0, pick_marked};
  return pick;
}

StartupVerdict StartupGate::admit(size_t service, uint32_t source, bool known, StartupEnd end, StartupTicket* ticket,
                                  StartupTaken* taken) {
  return decide(service, source, known, false, end, ticket, taken);
}

StartupVerdict StartupGate::take_over(size_t service, uint32_t source, bool known, StartupEnd end,
                                      StartupTicket* ticket, StartupTaken* taken) {
  return decide(service, source, known, true, end, ticket, taken);
}

StartupVerdict StartupGate::decide(size_t service, uint32_t source, bool known, bool no_room, StartupEnd end,
                                   StartupTicket* ticket, StartupTaken* taken) {
  if (service >= services_) return StartupVerdict::service_full;
  uint64_t id = 0;
  uint32_t taken_from = 0;
  {
    std::lock_guard<OsMutex> hold(lock_);
    const StartupService& limit = limits_[service];
    const uint32_t mine = waiting_from(source, service);
    // An operator's address may open as many windows at once as the
    // service has places; those beyond an address's share go to anyone
    // who needs one (victim).
    if (known ? mine >= limit.cap : (waiting_from(source, kMaxServices) >= per_source_ || mine >= limit.per_source))
      return StartupVerdict::source_full;
    const uint32_t n = count_locked(service);
    if (no_room || n >= limit.cap) {
      StartupTaken why;
      Place* v = victim(service, source, known, mine, &why);
      if (v == nullptr) return StartupVerdict::service_full;
      if (taken != nullptr) *taken = why;
      taken_from = v->source;
      if (v->end.fn != nullptr) v->end.fn(v->end.arg);
      *v = Place{};
    } else if (!known && mine > 0 && 2 * n > limit.cap && 4 * mine >= limit.cap) {
      // Past half the cap a source that already holds a quarter of the
      // places is refused at random, the more often the fuller the service
      // is. An address that holds none, or one that logged in lately, is
      // not while a place is free: with three SSH places one waiting
      // connection is already a quarter, and an operator's second window
      // or a third newcomer would be turned away at random.
      const uint32_t percent = kDropStartPercent + (100 - kDropStartPercent) * (2 * n - limit.cap) / limit.cap;
      if (roll_() < percent) return StartupVerdict::early_drop;
    }
    Place* row = find_free();
    if (row == nullptr) return StartupVerdict::service_full;
    id = next_id_++;
    *row = Place{id, source, static_cast<uint32_t>(service), known, false, clk_now_us(), end, limit.handshake_us == 0,
                 taken_from};
  }
  if (ticket != nullptr) {
    *ticket = StartupTicket(this, id);
  } else {
    release(id);
  }
  return StartupVerdict::admit;
}

StartupGate::Place* StartupGate::find_free() {
  for (Place& p : places_)
    if (p.id == 0) return &p;
  return nullptr;
}

void StartupGate::release(uint64_t id) {
  std::lock_guard<OsMutex> hold(lock_);
  Place* p = find(id);
  if (p != nullptr) *p = Place{};
}

void StartupGate::logged_in(uint64_t id) {
  std::lock_guard<OsMutex> hold(lock_);
  Place* p = find(id);
  if (p == nullptr) return;
  p->logged_in = true;
  p->end = StartupEnd{};
}

void StartupGate::handshake_done(uint64_t id) {
  std::lock_guard<OsMutex> hold(lock_);
  Place* p = find(id);
  // Too late once overdue: the connection stays open to anyone.
  if (p != nullptr && !stale(*p, clk_now_us())) p->handshaken = true;
}

void StartupGate::set_end(uint64_t id, StartupEnd end) {
  std::lock_guard<OsMutex> hold(lock_);
  Place* p = find(id);
  if (p != nullptr && !p->logged_in) p->end = end;
}

bool StartupGate::waiting(uint64_t id, StartupPlace* place) const {
  std::lock_guard<OsMutex> hold(lock_);
  const Place* p = find(id);
  if (p == nullptr || p->logged_in) return false;
  if (place != nullptr) {
    const uint64_t bound = limits_[p->service].handshake_us;
    *place = StartupPlace{p->service, p->source, p->since_us, p->known, heard_us(*p, clk_now_us()),
                          bound != 0 && !p->handshaken ? p->since_us + bound : 0};
  }
  return true;
}

bool StartupGate::crowded(size_t service) const {
  if (service >= services_) return false;
  std::lock_guard<OsMutex> hold(lock_);
  return 2 * count_locked(service) > limits_[service].cap;
}

uint32_t StartupGate::count(size_t service) const {
  if (service >= services_) return 0;
  std::lock_guard<OsMutex> hold(lock_);
  return count_locked(service);
}

uint32_t StartupGate::count_from(size_t service, uint32_t source) const {
  if (service >= services_) return 0;
  std::lock_guard<OsMutex> hold(lock_);
  return waiting_from(source, service);
}

void StartupGate::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  places_ = {};
}

// ---- StartupLine ------------------------------------------------------------------

StartupLine::~StartupLine() {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].fd >= 0) drop(i);
}

void StartupLine::drop(size_t row) {
  ::close(rows_[row].fd);
  rows_[row] = StartupWaiter{};
}

bool StartupLine::before(const StartupWaiter& a, const StartupWaiter& b) {
  if (a.standing != b.standing) return a.standing < b.standing;
  return a.since_us > b.since_us;
}

size_t StartupLine::size() const {
  size_t n = 0;
  for (const StartupWaiter& w : rows_)
    if (w.fd >= 0) ++n;
  return n;
}

uint32_t StartupLine::add(StartupWaiter w) {
  w.standing = standing(w.source);
  // An address's later connection waits with the turn of its earliest, and
  // past its share takes that one's row: that client has most likely given
  // up (an operator trying again), and a flood that renews gains no place
  // in line.
  uint32_t mine = 0;
  size_t oldest = rows_.size();
  size_t free_row = rows_.size();
  size_t worst = rows_.size();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const StartupWaiter& r = rows_[i];
    if (r.fd < 0) {
      if (free_row == rows_.size()) free_row = i;
      continue;
    }
    if (worst == rows_.size() || before(rows_[worst], r)) worst = i;
    if (r.source != w.source) continue;
    ++mine;
    if (oldest == rows_.size() || r.since_us < rows_[oldest].since_us) oldest = i;
  }
  if (mine != 0) w.since_us = std::min(w.since_us, rows_[oldest].since_us);
  if (mine >= (w.known ? known_share_ : kPerSource)) {
    drop(oldest);
    rows_[oldest] = w;
    return 0;
  }
  if (free_row != rows_.size()) {
    rows_[free_row] = w;
    return 0;
  }
  if (!before(w, rows_[worst])) {
    ::close(w.fd);
    return w.source;
  }
  const uint32_t dropped = rows_[worst].source;
  drop(worst);
  rows_[worst] = w;
  return dropped;
}

int StartupLine::first(bool known_only) const {
  int best = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const StartupWaiter& w = rows_[i];
    if (w.fd < 0 || (known_only && !w.known)) continue;
    if (best < 0 || before(w, rows_[static_cast<size_t>(best)])) best = static_cast<int>(i);
  }
  return best;
}

StartupWaiter StartupLine::take(int row) {
  const StartupWaiter w = rows_[static_cast<size_t>(row)];
  rows_[static_cast<size_t>(row)] = StartupWaiter{};
  return w;
}

void StartupLine::sweep(uint64_t now, uint64_t max_us) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    StartupWaiter& w = rows_[i];
    if (w.fd < 0) continue;
    // Its client left (or reset the connection): nobody waits any more.
    if (now - std::min(now, w.since_us) >= max_us || os_fd_peer_gone(w.fd)) {
      drop(i);
      continue;
    }
    w.standing = standing(w.source);
  }
}

// ---- KnownSources -----------------------------------------------------------------

bool KnownSources::remember(uint32_t source) {
  if (source == 0) return false;
  std::lock_guard<OsMutex> hold(lock_);
  Row* pick = nullptr;
  for (Row& r : rows_) {
    if (r.used != 0 && r.address == source) {
      pick = &r;
      break;
    }
    if (pick == nullptr || r.used < pick->used) pick = &r;
  }
  const bool changed = pick->used == 0 || pick->address != source || pick->used != clock_;
  pick->address = source;
  if (changed) pick->used = ++clock_;
  return changed;
}

size_t KnownSources::list(std::span<uint32_t> out) const {
  std::lock_guard<OsMutex> hold(lock_);
  std::array<Row, kKnownSourceRows> sorted = rows_;
  std::sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.used < b.used; });
  size_t n = 0;
  for (const Row& r : sorted)
    if (r.used != 0 && n < out.size()) out[n++] = r.address;
  return n;
}

void KnownSources::load(std::span<const uint32_t> sources) {
  {
    std::lock_guard<OsMutex> hold(lock_);
    rows_ = {};
    clock_ = 0;
  }
  for (uint32_t a : sources) remember(a);
}

bool KnownSources::known(uint32_t source) const {
  if (source == 0) return false;
  std::lock_guard<OsMutex> hold(lock_);
  for (const Row& r : rows_)
    if (r.used != 0 && r.address == source) return true;
  return false;
}

void KnownSources::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  rows_ = {};
}

// ---- SourcePenalties --------------------------------------------------------------

SourcePenalties::SourcePenalties(const SourcePenaltySettings& settings)
    : lock_(false, "source penalties"), settings_(settings) {}

uint64_t SourcePenalties::penalty_us(uint32_t strikes) const {
  if (strikes <= settings_.free_strikes) return 0;
  uint64_t d = settings_.first_us;
  for (uint32_t i = settings_.free_strikes + 1; i < strikes && d < settings_.max_us; ++i) d *= 2;
  return std::min(d, settings_.max_us);
}

bool SourcePenalties::quiet(const Entry& e, uint64_t now) const {
  return now >= e.until_us && now - std::max(e.last_us, e.until_us) >= settings_.quiet_us;
}

const SourcePenalties::Entry* SourcePenalties::find(uint32_t address, uint64_t now) const {
  for (const Entry& e : std::span(entries_).first(used_))
    if (e.used() && e.address == address && !quiet(e, now)) return &e;
  return nullptr;
}

SourcePenalties::Entry* SourcePenalties::row(uint32_t source, uint64_t now) {
  Entry* e = const_cast<Entry*>(find(source, now));
  if (e != nullptr) return e;
  // A free or forgotten row, else the one with the fewest strikes and marks
  // (the oldest of them): an address that keeps failing keeps its row.
  bool free_row = false;
  for (Entry& r : std::span(entries_).first(used_)) {
    if (!r.used() || quiet(r, now)) {
      e = &r;
      free_row = true;
      break;
    }
    const uint64_t n = uint64_t{r.strikes} + r.marks;
    const uint64_t least = e != nullptr ? uint64_t{e->strikes} + e->marks : 0;
    if (e == nullptr || n < least || (n == least && r.last_us < e->last_us)) e = &r;
  }
  if (!free_row && used_ < entries_.size()) e = &entries_[used_++];
  *e = Entry{};
  e->address = source;
  return e;
}

void SourcePenalties::mark(uint32_t source) {
  if (source == 0) return;
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  Entry* e = row(source, now);
  if (e->marks < UINT32_MAX) ++e->marks;
  e->last_us = now;
}

uint32_t SourcePenalties::standing(uint32_t source) const {
  std::lock_guard<OsMutex> hold(lock_);
  const Entry* e = find(source, clk_now_us());
  if (e == nullptr) return 0;
  const uint64_t n = uint64_t{e->strikes} + e->marks;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

void SourcePenalties::strike(uint32_t source) {
  if (source == 0) return;
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  Entry* e = row(source, now);
  if (e->strikes < UINT32_MAX) ++e->strikes;
  e->last_us = now;
  const uint64_t penalty = penalty_us(e->strikes);
  if (penalty != 0) e->until_us = std::max(e->until_us, now + penalty);
}

void SourcePenalties::forgive(uint32_t source) {
  std::lock_guard<OsMutex> hold(lock_);
  for (Entry& e : std::span(entries_).first(used_))
    if (e.used() && e.address == source) e = Entry{};
}

uint64_t SourcePenalties::refused_for(uint32_t source) const {
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  const Entry* e = find(source, now);
  return e != nullptr && e->until_us > now ? e->until_us - now : 0;
}

uint32_t SourcePenalties::strikes(uint32_t source) const {
  std::lock_guard<OsMutex> hold(lock_);
  const Entry* e = find(source, clk_now_us());
  return e != nullptr ? e->strikes : 0;
}

void SourcePenalties::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  entries_ = {};
  used_ = 0;
}

// ---- LoginThrottle ----------------------------------------------------------------

LoginThrottle::LoginThrottle(const LoginThrottleSettings& settings)
    : lock_(false, "login throttle"),
      settings_(settings),
      budget_milli_(static_cast<int64_t>(settings.budget_per_minute) * 1000) {}

uint64_t LoginThrottle::delay_us(uint32_t failures) const {
  if (failures < settings_.free_failures) return 0;
  const uint32_t doublings = failures - settings_.free_failures;
  uint64_t d = settings_.first_delay_us;
  for (uint32_t i = 0; i < doublings && d < settings_.max_delay_us; ++i) d *= 2;
  return std::min(d, settings_.max_delay_us);
}

bool LoginThrottle::quiet(const Entry& e, uint64_t now) const {
  return now >= e.next_us && now - e.last_us >= settings_.quiet_us;
}

LoginThrottle::Entry* LoginThrottle::find(uint32_t address, uint64_t now) {
  for (Entry& e : entries_) {
    if (e.failures == 0 || e.address != address) continue;
    if (quiet(e, now)) {
      e = Entry{};
      return nullptr;
    }
    return &e;
  }
  return nullptr;
}

LoginThrottle::Entry* LoginThrottle::make(uint32_t address, uint64_t now) {
  // A free or forgotten row, else the one with the fewest failures (the
  // oldest of them): an address that failed often keeps its row however
  // many others fail once, and the table never grows.
  Entry* pick = nullptr;
  for (Entry& e : entries_) {
    if (e.failures == 0 || quiet(e, now)) {
      pick = &e;
      break;
    }
    if (pick == nullptr || e.failures < pick->failures || (e.failures == pick->failures && e.last_us < pick->last_us))
      pick = &e;
  }
  *pick = Entry{};
  pick->address = address;
  return pick;
}

void LoginThrottle::refill(uint64_t now) const {
  const int64_t full = static_cast<int64_t>(settings_.budget_per_minute) * 1000;
  if (now > budget_at_us_) {
    // Thousandths of a failure per microsecond: budget * 1000 / 60e6.
    const uint64_t gained = (now - budget_at_us_) * settings_.budget_per_minute / 60000;
    budget_milli_ = std::min<int64_t>(full, budget_milli_ + static_cast<int64_t>(std::min<uint64_t>(gained, static_cast<uint64_t>(full))));
  }
  budget_at_us_ = now;
}

bool LoginThrottle::spent_locked(uint64_t now) const {
  if (settings_.budget_per_minute == 0) return false;
  refill(now);
  return budget_milli_ < 1000;
}

bool LoginThrottle::reserve(uint32_t source, bool exempt, uint64_t deadline_us, LoginTurn* turn, bool* queued) {
  if (queued != nullptr) *queued = false;
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  Entry* e = find(source, now);
  uint64_t at = now;
  uint64_t step = 0;
  if (e != nullptr) {
    step = delay_us(e->failures);
    if (step != 0) at = std::max(now, e->next_us);
  }
  const uint64_t source_at = at;
  uint64_t slot = 0;
  if (!exempt && spent_locked(now)) {
    // The first free slot from the source's own turn on, one check per slot.
    const uint64_t spacing = settings_.budget_spacing_us;
    const uint64_t first = now / spacing;
    for (uint64_t k = std::max(first, at / spacing); k < first + kBudgetSlots; ++k) {
      if (slots_[k % kBudgetSlots] == k + 1) continue;
      slot = k + 1;
      at = std::max(at, k * spacing);
      break;
    }
    if (slot == 0 || at > deadline_us) {
      if (queued != nullptr) *queued = source_at <= deadline_us;
      return false;
    }
  }
  if (at > deadline_us) return false;
  if (step != 0) {
    e->next_us = source_at + step;
    ++e->outstanding;
  }
  if (slot != 0) slots_[(slot - 1) % kBudgetSlots] = slot;
  if (turn != nullptr) *turn = LoginTurn{source, at, step, step != 0 ? source_at + step : 0, slot, true};
  return true;
}

void LoginThrottle::give_back(LoginTurn* turn) {
  if (turn == nullptr || !turn->taken) return;
  turn->taken = false;
  std::lock_guard<OsMutex> hold(lock_);
  Entry* e = find(turn->source, clk_now_us());
  if (e != nullptr && turn->source_step_us != 0) {
    if (e->outstanding > 0) --e->outstanding;
    // With no turn out, the next one comes when the last failure's delay
    // ends; otherwise it moves back only when this turn was the last one
    // given out: an earlier one leaves a gap, and the turns still held
    // stay a delay apart.
    if (e->outstanding == 0) {
      e->next_us = e->floor_us;
    } else if (e->next_us == turn->source_next_us) {
      e->next_us = std::max(e->floor_us, e->next_us > turn->source_step_us ? e->next_us - turn->source_step_us : 0);
    }
  }
  if (turn->slot != 0 && slots_[(turn->slot - 1) % kBudgetSlots] == turn->slot)
    slots_[(turn->slot - 1) % kBudgetSlots] = 0;
}

void LoginThrottle::spend(LoginTurn* turn) {
  if (turn == nullptr || !turn->taken) return;
  turn->taken = false;
  if (turn->source_step_us == 0) return;
  std::lock_guard<OsMutex> hold(lock_);
  Entry* e = find(turn->source, clk_now_us());
  if (e != nullptr && e->outstanding > 0) --e->outstanding;
}

bool LoginThrottle::failed(uint32_t source) {
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  if (settings_.budget_per_minute != 0) {
    refill(now);
    budget_milli_ = std::max<int64_t>(0, budget_milli_ - 1000);
  }
  Entry* e = find(source, now);
  const bool first = e == nullptr;
  if (first) e = make(source, now);
  if (e->failures < UINT32_MAX) ++e->failures;
  e->last_us = now;
  e->floor_us = now + delay_us(e->failures);
  e->next_us = std::max(e->next_us, e->floor_us);
  return first;
}

void LoginThrottle::succeeded(uint32_t source) {
  std::lock_guard<OsMutex> hold(lock_);
  Entry* e = find(source, clk_now_us());
  if (e != nullptr) *e = Entry{};
}

uint32_t LoginThrottle::failures(uint32_t source) const {
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  for (const Entry& e : entries_)
    if (e.failures != 0 && e.address == source && !quiet(e, now)) return e.failures;
  return 0;
}

bool LoginThrottle::budget_spent() const {
  std::lock_guard<OsMutex> hold(lock_);
  return spent_locked(clk_now_us());
}

void LoginThrottle::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  entries_ = {};
  slots_ = {};
  budget_milli_ = static_cast<int64_t>(settings_.budget_per_minute) * 1000;
  budget_at_us_ = clk_now_us();
}

bool NoticePacer::due() {
  const uint64_t now = clk_now_us();
  uint64_t next = next_us_.load();
  // Within the interval (a clock that went back does not count as one); the
  // first line finds next at 0 and always goes.
  if (now < next && next - now <= interval_us_) return false;
  return next_us_.compare_exchange_strong(next, now + interval_us_);
}
