// Per-source bookkeeping that keeps a client without the password from
// holding the management services or guessing at full speed:
//
// - StartupGate counts the connections of a group of services that have not
//   logged in yet (as OpenSSH's MaxStartups and PerSourceMaxStartups): a cap
//   per source address over the group, a cap per source and service that
//   always leaves places to other sources, the service's own cap, and random
//   early drop once a service's count passes half its cap. A source that
//   holds only a few of a service's places (an operator's browser, a new
//   client) is never dropped at random, so a flood from one address cannot
//   crowd it out.
// - LoginThrottle slows a source down after a few failed logins: each later
//   attempt waits a delay that doubles with every failure up to a cap; a
//   source is forgotten after a quiet period or a login that succeeds.
//   Parallel attempts of one source are spaced out, not released together.
//
// Sources are IPv4 addresses in network byte order. Both tables are bounded,
// so clients from many addresses cannot make them grow; both are safe to
// use from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/os/os.h"

struct StartupService {
  uint32_t cap;         // connections of the service that have not logged in
  uint32_t per_source;  // of them from one address (below cap)
};

enum class StartupVerdict {
  admit,
  source_full,   // the address holds its share of the group or the service
  service_full,  // the service's places are all taken
  early_drop,    // refused at random while the service is crowded
};

class StartupGate;

// One admitted connection's place; given back by release() (at login) or
// when the ticket goes away. An empty ticket holds nothing.
class StartupTicket {
 public:
  StartupTicket() = default;
  StartupTicket(StartupGate* gate, size_t service, uint32_t source) : gate_(gate), service_(service), source_(source) {}
  ~StartupTicket() { release(); }
  StartupTicket(StartupTicket&& other) noexcept { *this = static_cast<StartupTicket&&>(other); }
  StartupTicket& operator=(StartupTicket&& other) noexcept;
  StartupTicket(const StartupTicket&) = delete;
  StartupTicket& operator=(const StartupTicket&) = delete;

  void release();
  bool held() const { return gate_ != nullptr; }

 private:
  StartupGate* gate_ = nullptr;
  size_t service_ = 0;
  uint32_t source_ = 0;
};

class StartupGate {
 public:
  static constexpr size_t kMaxServices = 2;
  // Sources with a place at once: every one holds at least one place, so
  // the table is as large as the places of all services together may be.
  static constexpr size_t kMaxSources = 64;
  // Random early drop: the share dropped when a service's count just passed
  // half its cap, rising to all of them at the cap.
  static constexpr uint32_t kDropStartPercent = 30;
  // A random number in [0, 100).
  using RollFn = uint32_t (*)();

  // per_source: the places one address may hold over all the services.
  // roll: the random source of the early drop (null: the system's).
  StartupGate(uint32_t per_source, std::span<const StartupService> services, RollFn roll = nullptr);
  StartupGate(const StartupGate&) = delete;
  StartupGate& operator=(const StartupGate&) = delete;

  // Decides on a new connection of the service from source; an admitted one
  // holds a place until its ticket is released.
  StartupVerdict admit(size_t service, uint32_t source, StartupTicket* ticket);
  void release(size_t service, uint32_t source);

  uint32_t count(size_t service) const;
  uint32_t count_from(size_t service, uint32_t source) const;
  // Tests: gives every place back.
  void reset();

 private:
  struct Source {
    uint32_t address = 0;
    uint32_t total = 0;  // 0: the row is free
    std::array<uint32_t, kMaxServices> held{};
  };
  Source* find(uint32_t address);
  const Source* find(uint32_t address) const;

  mutable OsMutex lock_;
  uint32_t per_source_;
  size_t services_;
  std::array<StartupService, kMaxServices> limits_{};
  std::array<uint32_t, kMaxServices> counts_{};
  std::array<Source, kMaxSources> sources_{};
  RollFn roll_;
};

struct LoginThrottleSettings {
  uint32_t free_failures = 3;        // failures before the first delay
  uint64_t first_delay_us = 1000000;
  uint64_t max_delay_us = 30000000;
  uint64_t quiet_us = 300000000;     // without a failure: the source is forgotten
};

class LoginThrottle {
 public:
  static constexpr size_t kMaxSources = 256;

  explicit LoginThrottle(const LoginThrottleSettings& settings = {});
  LoginThrottle(const LoginThrottle&) = delete;
  LoginThrottle& operator=(const LoginThrottle&) = delete;

  // The time (platform clock, microseconds) from which a login attempt of
  // source may be checked: now while the source has its free attempts,
  // else after its delay, each further attempt one delay after the one
  // before. The caller waits without holding any lock, then checks.
  uint64_t reserve(uint32_t source);
  // An attempt that failed. True when it starts a burst: the source's first
  // failure since it was last quiet (the moment to report it).
  bool failed(uint32_t source);
  // An attempt that succeeded: the source is forgotten.
  void succeeded(uint32_t source);

  // The wait after this many failures.
  uint64_t delay_us(uint32_t failures) const;
  uint32_t failures(uint32_t source) const;
  // Tests: forgets every source.
  void reset();

 private:
  struct Entry {
    uint32_t address = 0;
    uint32_t failures = 0;  // 0: the row is free
    uint64_t next_us = 0;   // the next attempt is checked from here on
    uint64_t last_us = 0;   // the last failure
  };
  Entry* find(uint32_t address, uint64_t now);
  Entry* make(uint32_t address, uint64_t now);
  bool quiet(const Entry& e, uint64_t now) const;

  mutable OsMutex lock_;
  LoginThrottleSettings settings_;
  std::array<Entry, kMaxSources> entries_{};
};

// The throttle of every network login (web, Telnet, SSH): a source that
// guesses on one is slowed on all.
LoginThrottle& login_throttle();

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
