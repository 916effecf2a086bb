// Per-source bookkeeping that keeps a client without the password from
// holding the management services or guessing at full speed (the limits are
// in login_limits.h, the services' use of them in login_policy.h):
//
// - StartupGate counts the connections of a group of services (as OpenSSH's
//   MaxStartups and PerSourceMaxStartups count theirs): a cap per source
//   address over the group and per source and service on the connections
//   that have not logged in yet, the service's own cap on all of them, and
//   random early drop of an address already holding a quarter of a service
//   once it is more than half full. When a service is full, anyone takes
//   the place of a connection whose handshake (SSH's identification and
//   key exchange) is overdue, and its address takes a strike. Besides, an
//   address that logged in before takes the place of the longest-silent
//   connection before login of an address that never did (unless that
//   connection talks and is within its handshake, or finished it within
//   the crowded time), else of another address whose connection has not
//   logged in within the crowded time, or has sent nothing yet while its
//   address holds two places more than the newcomer's; an address that
//   holds none of the service's places takes the place of the
//   longest-silent connection of the address that never logged in and
//   holds most (two or more), or of an address that logged in before and
//   holds more than any other address may. A newcomer whose address has a
//   clean record (no strike, no mark) takes the place of an address that
//   has one, and anyone takes the place of a connection whose handshake has
//   stood still (no byte either way) for the service's stall time. So
//   whoever reconnects fastest cannot keep an operator or a newcomer out,
//   and being known is no licence to hold places.
// - StartupLine keeps the connections that found no place waiting for one,
//   so that a place that comes free goes to the cleanest record, not to
//   whoever reconnects at that moment.
// - KnownSources remembers the addresses that logged in lately.
// - SourcePenalties refuses at accept, for a while, an address whose
//   connections keep ending without a login (as OpenSSH's
//   PerSourcePenalties), so that a few addresses, known or not, cannot
//   hold the places again and again; beside the strikes it keeps marks
//   (connections refused or given up for want of room, requests that did
//   not come in their time), which refuse nobody but rank the address
//   behind cleaner ones.
// - LoginThrottle slows a source down after a few failed logins (a delay
//   that doubles with every failure up to a cap), and every source that has
//   not logged in before once the switch as a whole has seen too many
//   failures in the last minute. Attempts take turns, which go back when an
//   attempt is abandoned before it is checked.
//
// Sources are IPv4 addresses in network byte order. Every table is bounded,
// so clients from many addresses cannot make one grow; all are safe to use
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/net/login_limits.h"
#include "platform/os/os.h"

enum class StartupVerdict {
  admit,
  source_full,   // the address holds its share of the group or the service
  service_full,  // the service's places are all taken
  early_drop,    // refused at random while the service is crowded
};

// Ends a connection whose place another address took: called under the
// gate's lock, so it must be short and must not call the gate. sock: the
// connection's TCP socket, whose input tells when its client last spoke
// (-1: none to look at; the connection counts as silent since its
// admission). It must stay open while the place is held.
struct StartupEnd {
  void (*fn)(void* arg) = nullptr;
  void* arg = nullptr;
  int sock = -1;
};

class StartupGate;

// The place a newcomer took from another connection: its address, and
// whether that connection had held it without its handshake (overdue, or
// standing still while the newcomer waited): a strike; otherwise a mark
// when its address's record was the worse, else nothing.
struct StartupTaken {
  uint32_t source = 0;
  bool strike = false;
  bool mark = false;
};

// A place held before login.
struct StartupPlace {
  size_t service = 0;
  uint32_t source = 0;
  uint64_t since_us = 0;  // its admission (platform clock)
  bool known = false;     // the address had logged in before
  uint64_t heard_us = 0;  // when its client last sent anything; 0: nothing yet
  uint64_t handshake_due_us = 0;  // its handshake is due by then; 0: done, or none to do
};

// One admitted connection's place; given back by release() or when the
// ticket goes away. An empty ticket holds nothing; one whose place was taken
// over holds nothing either.
class StartupTicket {
 public:
  StartupTicket() = default;
  ~StartupTicket() { release(); }
  StartupTicket(StartupTicket&& other) noexcept { *this = static_cast<StartupTicket&&>(other); }
  StartupTicket& operator=(StartupTicket&& other) noexcept;
  StartupTicket(const StartupTicket&) = delete;
  StartupTicket& operator=(const StartupTicket&) = delete;

  // The connection has logged in: it keeps its service's place until
  // released, but no longer counts for its address and cannot be displaced.
  void logged_in();
  // The connection finished its handshake (SSH's identification and first
  // key exchange) within its time: from now on it keeps its place as any
  // connection that talks.
  void handshake_done();
  void release();
  bool held() const { return gate_ != nullptr; }
  StartupGate* gate() const { return gate_; }
  uint64_t id() const { return id_; }

 private:
  friend class StartupGate;
  StartupTicket(StartupGate* gate, uint64_t id) : gate_(gate), id_(id) {}
  StartupGate* gate_ = nullptr;
  uint64_t id_ = 0;
};

class StartupGate {
 public:
  static constexpr size_t kMaxServices = 2;
  // Every connection holds one place, so the services of a gate together
  // may have at most this many.
  static constexpr size_t kMaxPlaces = kLoginMaxPlaces;
  // Random early drop: the share dropped when a service's count just passed
  // half its cap, rising to all of them at the cap.
  static constexpr uint32_t kDropStartPercent = 30;
  // A random number in [0, 100).
  using RollFn = uint32_t (*)();
  // An address's record: 0 clean, else its strikes and marks.
  using StandingFn = uint32_t (*)(uint32_t source);

  // per_source: the places one address may hold before login over all the
  // services. roll: the random source of the early drop (null: the system's).
  // standing: the addresses' records (null: every one clean).
  StartupGate(uint32_t per_source, std::span<const StartupService> services, RollFn roll = nullptr,
              StandingFn standing = nullptr);
  StartupGate(const StartupGate&) = delete;
  StartupGate& operator=(const StartupGate&) = delete;

  // Decides on a new connection of the service from source; an admitted one
  // holds a place until its ticket is released. known: the source logged in
  // before (it may hold up to the service's cap, and take the place of
  // another address's connection). end: how to end this connection should
  // its place be taken over, and its socket.
  // taken (may be null): set to the connection whose place it took, else
  // left as it is.
  StartupVerdict admit(size_t service, uint32_t source, bool known, StartupEnd end, StartupTicket* ticket,
                       StartupTaken* taken = nullptr);
  StartupVerdict admit(size_t service, uint32_t source, StartupTicket* ticket) {
    return admit(service, source, false, {}, ticket);
  }
  // The same for a server that has no room for the connection otherwise
  // (every slot of it busy): admitted only in the place of another
  // connection, as if the service were full.
  StartupVerdict take_over(size_t service, uint32_t source, bool known, StartupEnd end, StartupTicket* ticket,
                           StartupTaken* taken = nullptr);
  void release(uint64_t id);
  void logged_in(uint64_t id);
  void handshake_done(uint64_t id);
  // How to end the connection of a place, once the caller knows it.
  void set_end(uint64_t id, StartupEnd end);
  // A place still held before login; false for a place logged in, given
  // back or taken over.
  bool waiting(uint64_t id, StartupPlace* place) const;

  // More than half of the service's places are taken.
  bool crowded(size_t service) const;
  // All connections of the service, and those of source before login.
  uint32_t count(size_t service) const;
  uint32_t count_from(size_t service, uint32_t source) const;
  // Tests: gives every place back.
  void reset();

 private:
  struct Place {
    uint64_t id = 0;  // 0: the row is free
    uint32_t source = 0;
    uint32_t service = 0;
    bool known = false;  // the address had logged in before
    bool logged_in = false;
    uint64_t since_us = 0;
    StartupEnd end;
    bool handshaken = false;  // its handshake is done (or its service has none)
    uint32_t taken_from = 0;  // the address whose place it took (0: none)
  };
  Place* find(uint64_t id);
  const Place* find(uint64_t id) const;
  uint32_t waiting_from(uint32_t source, size_t service) const;  // kMaxServices: all services
  uint32_t count_locked(size_t service) const;
  // When the client of p last sent anything (0: nothing since its admission).
  static uint64_t heard_us(const Place& p, uint64_t now);
  // Its handshake is overdue: anyone may take its place.
  bool stale(const Place& p, uint64_t now) const;
  // Its handshake has stood still for the service's stall time.
  bool stalled(const Place& p, uint64_t now) const;
  // A connection of a service where people log in by hand that has not had
  // the time to say its first word yet, or whose client talks within the
  // crowded time (heard: when it last did, 0 never; age: since its
  // admission).
  bool at_work(const Place& p, uint64_t heard, uint64_t age) const;
  uint32_t standing(uint32_t source) const { return standing_ != nullptr ? standing_(source) : 0; }
  Place* victim(size_t service, uint32_t source, bool known, uint32_t mine, StartupTaken* why);
  StartupVerdict decide(size_t service, uint32_t source, bool known, bool no_room, StartupEnd end,
                        StartupTicket* ticket, StartupTaken* taken);
  Place* find_free();

  mutable OsMutex lock_;
  uint32_t per_source_;
  size_t services_;
  std::array<StartupService, kMaxServices> limits_{};
  std::array<Place, kMaxPlaces> places_{};
  uint64_t next_id_ = 1;
  RollFn roll_;
  StandingFn standing_;
};

// A connection that found no place, waiting for one.
struct StartupWaiter {
  int fd = -1;
  uint32_t source = 0;
  bool known = false;     // the address had logged in before
  uint64_t since_us = 0;  // it began to wait (platform clock)
  uint32_t tag = 0;       // the service's own (the web: the listener that took it)
  uint32_t standing = 0;  // its address's record when last looked at
};

// The connections of one service that wait for a place, in the order the
// places go to them: the address with the fewest strikes and marks first,
// then the latest to begin waiting (a flood's connections came with its
// start, or are renewals of connections that already earned their address
// a strike or a mark; an operator who comes later is the latest). An
// address's later connections wait with its earliest one's turn; past its
// share a later one takes the earliest one's row (that one is closed). An
// address that logged in before may wait with as many as the service has
// places (an operator's windows opened at once).
// Bounded: past its rows the worst waiter is closed (or the newcomer, when
// it is the worst). The line owns the descriptors and closes those it
// drops. One thread uses a line.
class StartupLine {
 public:
  using StandingFn = StartupGate::StandingFn;
  static constexpr size_t kRows = kLoginLineRows;
  static constexpr uint32_t kPerSource = kLoginLinePerSource;

  // known_share: the connections an address that logged in before may
  // have waiting (at least kPerSource).
  explicit StartupLine(StandingFn standing = nullptr, uint32_t known_share = kPerSource)
      : standing_(standing), known_share_(known_share < kPerSource ? kPerSource : known_share) {}
  ~StartupLine();
  StartupLine(const StartupLine&) = delete;
  StartupLine& operator=(const StartupLine&) = delete;

  // w waits (since_us its arrival). Returns the address whose connection
  // was refused for want of room (w's own, or a worse waiter's, now closed)
  // for a mark, else 0.
  uint32_t add(StartupWaiter w);
  // The row of the first in line, -1 when none waits; known_only: the first
  // of the addresses that logged in before (they may take places others may
  // not).
  int first(bool known_only = false) const;
  const StartupWaiter& at(int row) const { return rows_[static_cast<size_t>(row)]; }
  // Takes a waiter out of the line: the caller owns its descriptor.
  StartupWaiter take(int row);
  // Closes the waiters whose client left or that waited max_us, and looks
  // at the others' records again (between sweeps the line goes by the
  // records as they were).
  void sweep(uint64_t now, uint64_t max_us);
  size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  // True when a goes before b.
  static bool before(const StartupWaiter& a, const StartupWaiter& b);
  uint32_t standing(uint32_t source) const { return standing_ != nullptr ? standing_(source) : 0; }
  void drop(size_t row);

  StandingFn standing_;
  uint32_t known_share_;
  std::array<StartupWaiter, kRows> rows_{};
};

// The addresses that logged in lately, the most recent kKnownSourceRows.
class KnownSources {
 public:
  // True when the table changed (a new address, or one that was not the
  // most recent).
  bool remember(uint32_t source);
  bool known(uint32_t source) const;
  // The addresses, the least recent first; load takes them in that order
  // (the last is the most recent) in place of the table.
  size_t list(std::span<uint32_t> out) const;
  void load(std::span<const uint32_t> sources);
  void reset();

 private:
  struct Row {
    uint32_t address = 0;
    uint64_t used = 0;  // 0: the row is free
  };
  mutable OsMutex lock_{false, "known sources"};
  std::array<Row, kKnownSourceRows> rows_{};
  uint64_t clock_ = 0;
};

struct SourcePenaltySettings {
  uint32_t free_strikes = kPenaltyFreeStrikes;
  uint64_t first_us = kPenaltyFirstUs;
  uint64_t max_us = kPenaltyMaxUs;
  uint64_t quiet_us = kPenaltyQuietUs;  // without a strike after the penalty: forgotten
};

// The addresses whose connections ended without a login. Bounded: past its
// rows the address with the fewest strikes (the oldest of them) is dropped.
class SourcePenalties {
 public:
  static constexpr size_t kMaxSources = kPenaltyRows;

  explicit SourcePenalties(const SourcePenaltySettings& settings = {});
  SourcePenalties(const SourcePenalties&) = delete;
  SourcePenalties& operator=(const SourcePenalties&) = delete;

  // A connection of source ended without a login.
  void strike(uint32_t source);
  // A connection of source was refused or given up for want of room, or did
  // not bring its request in time: no penalty, but a worse record.
  void mark(uint32_t source);
  // Strikes and marks together (0: a clean record).
  uint32_t standing(uint32_t source) const;
  // The address logged in: forgotten.
  void forgive(uint32_t source);
  // How long source is still refused at accept (platform clock); 0: not.
  uint64_t refused_for(uint32_t source) const;
  // The penalty of the strike-th strike.
  uint64_t penalty_us(uint32_t strikes) const;
  uint32_t strikes(uint32_t source) const;
  void reset();

 private:
  struct Entry {
    uint32_t address = 0;
    uint32_t strikes = 0;  // strikes and marks both 0: the row is free
    uint32_t marks = 0;
    uint64_t until_us = 0;
    uint64_t last_us = 0;
    bool used() const { return strikes != 0 || marks != 0; }
  };
  bool quiet(const Entry& e, uint64_t now) const;
  const Entry* find(uint32_t address, uint64_t now) const;
  // The row of source, made when it has none.
  Entry* row(uint32_t source, uint64_t now);

  mutable OsMutex lock_;
  SourcePenaltySettings settings_;
  std::array<Entry, kMaxSources> entries_{};
  size_t used_ = 0;  // the rows past these have never been taken since the last reset
};

struct LoginThrottleSettings {
  uint32_t free_failures = kLoginFreeFailures;  // failures before the first delay
  uint64_t first_delay_us = kLoginFirstDelayUs;
  uint64_t max_delay_us = kLoginMaxDelayUs;
  uint64_t quiet_us = kLoginQuietUs;  // without a failure: the source is forgotten
  uint32_t budget_per_minute = kLoginBudgetPerMinute;  // failures of all sources; 0: no budget
  uint64_t budget_spacing_us = kLoginBudgetSpacingUs;  // between checks once it is spent
};

// One attempt's turn: from when it may be checked, and what it took from
// its source's queue and the switch-wide one.
struct LoginTurn {
  uint32_t source = 0;
  uint64_t at_us = 0;
  uint64_t source_step_us = 0;
  uint64_t source_next_us = 0;  // the source's next turn this one left
  uint64_t slot = 0;  // switch-wide slot number plus 1 (0: none)
  bool taken = false;
};

class LoginThrottle {
 public:
  static constexpr size_t kMaxSources = kLoginThrottleRows;
  // The switch-wide queue: slots of one spacing each, this far ahead.
  static constexpr size_t kBudgetSlots = 64;

  explicit LoginThrottle(const LoginThrottleSettings& settings = {});
  LoginThrottle(const LoginThrottle&) = delete;
  LoginThrottle& operator=(const LoginThrottle&) = delete;

  // A turn (platform clock) for an attempt of source: now while the source
  // has its free attempts, else after its delay, each further attempt one
  // delay after the one before; while the switch-wide budget is spent, also
  // a slot of the switch-wide queue unless the source is exempt. False, with
  // nothing taken, when the turn would come after deadline_us. The caller
  // waits without holding any lock, then checks. queued (may be null): set
  // when the refusal is only for want of a switch-wide slot in time (one
  // may come free when another attempt gives its turn back).
  bool reserve(uint32_t source, bool exempt, uint64_t deadline_us, LoginTurn* turn, bool* queued = nullptr);
  // An attempt abandoned before its check gives its turn back: the
  // source's next turn moves back only when this was the last one given
  // out, so that the turns still held stay a delay apart.
  void give_back(LoginTurn* turn);
  // A turn that was checked: it is no longer outstanding (its failure or
  // success is told apart).
  void spend(LoginTurn* turn);
  // An attempt that failed. True when it starts a burst: the source's first
  // failure since it was last quiet (the moment to report it).
  bool failed(uint32_t source);
  // An attempt that succeeded: the source is forgotten.
  void succeeded(uint32_t source);

  // The wait after this many failures.
  uint64_t delay_us(uint32_t failures) const;
  uint32_t failures(uint32_t source) const;
  // The failures of the last minute have used up the switch-wide budget.
  bool budget_spent() const;
  // Tests: forgets every source and the switch-wide count.
  void reset();

 private:
  struct Entry {
    uint32_t address = 0;
    uint32_t failures = 0;  // 0: the row is free
    uint64_t next_us = 0;   // the next attempt's turn, at the earliest
    uint64_t floor_us = 0;  // the delay after the last failure ends here
    uint64_t last_us = 0;   // the last failure
    uint32_t outstanding = 0;  // delayed turns given out, neither checked nor given back
  };
  Entry* find(uint32_t address, uint64_t now);
  Entry* make(uint32_t address, uint64_t now);
  bool quiet(const Entry& e, uint64_t now) const;
  void refill(uint64_t now) const;
  bool spent_locked(uint64_t now) const;

  mutable OsMutex lock_;
  LoginThrottleSettings settings_;
  std::array<Entry, kMaxSources> entries_{};
  // The budget in thousandths of a failure, refilled continuously.
  mutable int64_t budget_milli_;
  mutable uint64_t budget_at_us_ = 0;
  std::array<uint64_t, kBudgetSlots> slots_{};  // slot number plus 1 of a taken slot
};

// Lets one log line of a kind through per interval, so that a flood of
// refused connections cannot flood the event log and the console.
class NoticePacer {
 public:
  explicit NoticePacer(uint64_t interval_us = 10000000) : interval_us_(interval_us) {}
  // True when a line may go now.
  bool due();

 private:
  uint64_t interval_us_;
  std::atomic<uint64_t> next_us_{0};
};
