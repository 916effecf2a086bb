#include "core/net/login_guard.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/clock/clock.h"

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
    service_ = other.service_;
    source_ = other.source_;
    other.gate_ = nullptr;
  }
  return *this;
}

void StartupTicket::release() {
  if (gate_ == nullptr) return;
  gate_->release(service_, source_);
  gate_ = nullptr;
}

// ---- StartupGate ------------------------------------------------------------------

StartupGate::StartupGate(uint32_t per_source, std::span<const StartupService> services, RollFn roll)
    : lock_(false, "startup gate"),
      per_source_(per_source),
      services_(std::min(services.size(), kMaxServices)),
      roll_(roll != nullptr ? roll : system_roll) {
  for (size_t i = 0; i < services_; ++i) limits_[i] = services[i];
}

StartupGate::Source* StartupGate::find(uint32_t address) {
  for (Source& s : sources_)
    if (s.total != 0 && s.address == address) return &s;
  return nullptr;
}

const StartupGate::Source* StartupGate::find(uint32_t address) const {
  return const_cast<StartupGate*>(this)->find(address);
}

StartupVerdict StartupGate::admit(size_t service, uint32_t source, StartupTicket* ticket) {
  if (service >= services_) return StartupVerdict::service_full;
  std::lock_guard<OsMutex> hold(lock_);
  const StartupService& limit = limits_[service];
  Source* s = find(source);
  const uint32_t mine = s != nullptr ? s->held[service] : 0;
  if ((s != nullptr && s->total >= per_source_) || mine >= limit.per_source) return StartupVerdict::source_full;
  const uint32_t n = counts_[service];
  if (n >= limit.cap) return StartupVerdict::service_full;
  // Past half the cap a source that already holds a quarter of the places
  // is refused at random, the more often the fuller the service is.
  if (2 * n > limit.cap && 4 * mine >= limit.cap) {
    const uint32_t percent = kDropStartPercent + (100 - kDropStartPercent) * (2 * n - limit.cap) / limit.cap;
    if (roll_() < percent) return StartupVerdict::early_drop;
  }
  if (s == nullptr) {
    for (Source& free : sources_) {
      if (free.total == 0) {
        free = Source{};
        free.address = source;
        s = &free;
        break;
      }
    }
    if (s == nullptr) return StartupVerdict::service_full;
  }
  ++s->held[service];
  ++s->total;
  ++counts_[service];
  if (ticket != nullptr) *ticket = StartupTicket(this, service, source);
  return StartupVerdict::admit;
}

void StartupGate::release(size_t service, uint32_t source) {
  if (service >= services_) return;
  std::lock_guard<OsMutex> hold(lock_);
  Source* s = find(source);
  if (s == nullptr || s->held[service] == 0) return;
  --s->held[service];
  --s->total;
  if (counts_[service] > 0) --counts_[service];
}

uint32_t StartupGate::count(size_t service) const {
  if (service >= services_) return 0;
  std::lock_guard<OsMutex> hold(lock_);
  return counts_[service];
}

uint32_t StartupGate::count_from(size_t service, uint32_t source) const {
  if (service >= services_) return 0;
  std::lock_guard<OsMutex> hold(lock_);
  const Source* s = find(source);
  return s != nullptr ? s->held[service] : 0;
}

void StartupGate::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  counts_ = {};
  sources_ = {};
}

// ---- LoginThrottle ----------------------------------------------------------------

LoginThrottle::LoginThrottle(const LoginThrottleSettings& settings)
    : lock_(false, "login throttle"), settings_(settings) {}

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
  // A free or forgotten row, else the one whose last failure is oldest:
  // the table never grows, whatever the number of addresses.
  Entry* pick = nullptr;
  for (Entry& e : entries_) {
    if (e.failures == 0 || quiet(e, now)) {
      pick = &e;
      break;
    }
    if (pick == nullptr || e.last_us < pick->last_us) pick = &e;
  }
  *pick = Entry{};
  pick->address = address;
  return pick;
}

uint64_t LoginThrottle::reserve(uint32_t source) {
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  Entry* e = find(source, now);
  if (e == nullptr) return now;
  const uint64_t d = delay_us(e->failures);
  if (d == 0) return now;
  const uint64_t at = std::max(now, e->next_us);
  e->next_us = at + d;
  return at;
}

bool LoginThrottle::failed(uint32_t source) {
  std::lock_guard<OsMutex> hold(lock_);
  const uint64_t now = clk_now_us();
  Entry* e = find(source, now);
  const bool first = e == nullptr;
  if (first) e = make(source, now);
  if (e->failures < UINT32_MAX) ++e->failures;
  e->last_us = now;
  e->next_us = std::max(e->next_us, now + delay_us(e->failures));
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

void LoginThrottle::reset() {
  std::lock_guard<OsMutex> hold(lock_);
  entries_ = {};
}

LoginThrottle& login_throttle() {
  static LoginThrottle throttle;
  return throttle;
}

bool NoticePacer::due() {
  const uint64_t now = clk_now_us();
  uint64_t next = next_us_.load();
  // Within the interval (a clock that went back does not count as one); the
  // first line finds next at 0 and always goes.
  if (now < next && next - now <= interval_us_) return false;
  return next_us_.compare_exchange_strong(next, now + interval_us_);
}
