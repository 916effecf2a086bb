// The platform's time source and the registry of waits that manual time
// drives.
//
// Lock order: a waiter's own mutex, then the registry lock. Whoever wakes a
// waiter from outside (an advance, a mode change, a kill request) first pins
// it under the registry lock, drops that lock, and only then takes the
// waiter's mutex to notify; a pinned waiter does not leave its wait frame
// until the pin is released, so its mutex and condition variable stay valid.
#include "platform/clock/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/clock/clock_threads.h"

struct ClkWaiter {
  std::condition_variable* cv = nullptr;
  std::mutex* mu = nullptr;
  uint64_t deadline = kClkForever;
  ClkThread* thread = nullptr;
  int pins = 0;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kSettleLimit = std::chrono::seconds(5);

struct ClockState {
  SteadyClock::time_point epoch = SteadyClock::now();
  std::atomic<bool> manual{false};
  std::atomic<uint64_t> manual_now{0};
  // Added to the steady clock in real mode, so that leaving manual mode never
  // moves uptime backwards.
  std::atomic<uint64_t> real_offset{0};
  // Calendar: real mode = host time + offset; manual mode = anchor + manual
  // uptime + offset (all microseconds).
  std::atomic<int64_t> calendar_offset_us{0};
  std::atomic<int64_t> manual_calendar_anchor_us{0};

  std::mutex reg_mu;
  std::condition_variable reg_cv;  // running count fell, or a pin was released
  std::vector<ClkWaiter*> waiters;
  int running = 0;  // platform threads counted as running

  std::mutex advance_mu;  // one advance at a time
  ClkExitFn exit_fn = nullptr;
};

// Never destroyed: platform threads may still wait while the process exits.
ClockState& state() {
  static ClockState* s = new ClockState;
  return *s;
}

thread_local ClkThread* tl_thread = nullptr;

uint64_t real_now_us(const ClockState& s) {
  auto d = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - s.epoch);
  return static_cast<uint64_t>(d.count()) + s.real_offset.load();
}

int64_t host_calendar_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Registry lock held.
void mark_running(ClockState& s, ClkThread* t) {
  if (t != nullptr && !t->running && !t->ended) {
    t->running = true;
    ++s.running;
  }
}

// Registry lock held.
void mark_blocked(ClockState& s, ClkThread* t) {
  if (t != nullptr && t->running) {
    t->running = false;
    --s.running;
    s.reg_cv.notify_all();
  }
}

// Registry lock held.
void pin(ClkWaiter* w) { ++w->pins; }

void wake_pinned(ClockState& s, ClkWaiter* w) {
  {
    std::lock_guard<std::mutex> g(*w->mu);
    w->cv->notify_all();
  }
  std::lock_guard<std::mutex> g(s.reg_mu);
  --w->pins;
  s.reg_cv.notify_all();
}

void remove_waiter(ClockState& s, ClkWaiter* w) {
  auto it = std::find(s.waiters.begin(), s.waiters.end(), w);
  if (it != s.waiters.end()) s.waiters.erase(it);
}

// Takes w out of the registry. Returns with lk held; lk is dropped meanwhile
// only when someone still holds a pin on w.
void unregister(ClockState& s, ClkWaiter* w, std::unique_lock<std::mutex>& lk) {
  {
    std::lock_guard<std::mutex> g(s.reg_mu);
    remove_waiter(s, w);
    if (w->thread != nullptr) {
      w->thread->waiter = nullptr;
      mark_running(s, w->thread);
    }
    if (w->pins == 0) return;
  }
  lk.unlock();
  {
    std::unique_lock<std::mutex> g(s.reg_mu);
    s.reg_cv.wait(g, [w] { return w->pins == 0; });
  }
  lk.lock();
}

// Wakes every registered waiter (mode change).
void wake_all(ClockState& s) {
  std::vector<ClkWaiter*> pinned;
  {
    std::lock_guard<std::mutex> g(s.reg_mu);
    for (ClkWaiter* w : s.waiters) {
      pin(w);
      mark_running(s, w->thread);
      pinned.push_back(w);
    }
  }
  for (ClkWaiter* w : pinned) wake_pinned(s, w);
}

[[noreturn]] void exit_killed_thread(ClockState& s) {
  ClkExitFn fn;
  {
    std::lock_guard<std::mutex> g(s.reg_mu);
    fn = s.exit_fn;
  }
  if (fn != nullptr) fn();
  // Without an OS layer there is no thread to end; stay blocked for ever.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  for (;;) cv.wait(lk);
}

}  // namespace

// ---- time ------------------------------------------------------------------

uint64_t clk_now_us() {
  ClockState& s = state();
  return s.manual.load() ? s.manual_now.load() : real_now_us(s);
}

uint32_t clk_ticks() { return static_cast<uint32_t>(clk_now_us() / kClkTickUs); }

static int64_t calendar_base_us() {
  ClockState& s = state();
  if (s.manual.load()) {
    return s.manual_calendar_anchor_us.load() + static_cast<int64_t>(s.manual_now.load());
  }
  return host_calendar_us();
}

int64_t clk_calendar_s() {
  int64_t us = calendar_base_us() + state().calendar_offset_us.load();
  return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

void clk_calendar_set(int64_t epoch_seconds) {
  state().calendar_offset_us.store(epoch_seconds * 1000000 - calendar_base_us());
}

void clk_calendar_adjust(int64_t delta_seconds) { state().calendar_offset_us.fetch_add(delta_seconds * 1000000); }

uint64_t clk_deadline_after_us(uint64_t us) {
  if (us == kClkForever) return kClkForever;
  uint64_t now = clk_now_us();
  return us > kClkForever - 1 - now ? kClkForever - 1 : now + us;
}

// ---- modes -----------------------------------------------------------------

void clk_manual_enable(bool on) {
  ClockState& s = state();
  std::lock_guard<std::mutex> adv(s.advance_mu);
  {
    std::lock_guard<std::mutex> g(s.reg_mu);
    if (on == s.manual.load()) return;
    if (on) {
      uint64_t now = real_now_us(s);
      s.manual_now.store(now);
      s.manual_calendar_anchor_us.store(host_calendar_us() - static_cast<int64_t>(now));
      s.manual.store(true);
    } else {
      // Keep the calendar where manual time left it.
      int64_t cal = s.manual_calendar_anchor_us.load() + static_cast<int64_t>(s.manual_now.load()) +
                    s.calendar_offset_us.load();
      uint64_t manual_now = s.manual_now.load();
      s.manual.store(false);
      uint64_t real = real_now_us(s);
      if (manual_now > real) s.real_offset.fetch_add(manual_now - real);
      s.calendar_offset_us.store(cal - host_calendar_us());
    }
  }
  // Waiters re-evaluate their deadlines in the new mode.
  wake_all(s);
}

bool clk_is_manual() { return state().manual.load(); }

void clk_advance_us(uint64_t us) {
  ClockState& s = state();
  if (!s.manual.load()) return;
  std::lock_guard<std::mutex> adv(s.advance_mu);
  if (!s.manual.load()) return;
  const auto settle_end = SteadyClock::now() + kSettleLimit;
  const uint64_t start = s.manual_now.load();
  const uint64_t target = us > kClkForever - 1 - start ? kClkForever - 1 : start + us;
  ClkThread* self = tl_thread;
  auto settle = [&] {
    std::unique_lock<std::mutex> g(s.reg_mu);
    const int expected = (self != nullptr && self->running) ? 1 : 0;
    s.reg_cv.wait_until(g, settle_end, [&] { return s.running <= expected; });
  };
  // Threads that are running now (just resumed, or just notified) first
  // reach their waits, so that they see time move step by step too.
  settle();

  // Step from deadline to deadline so that a thread waiting repeatedly runs
  // once per period, as it would in real time.
  for (;;) {
    std::vector<ClkWaiter*> due;
    uint64_t step;
    {
      // Waiters at or before the current time were woken by an earlier step
      // and are on their way out.
      std::lock_guard<std::mutex> g(s.reg_mu);
      const uint64_t now = s.manual_now.load();
      step = target;
      for (ClkWaiter* w : s.waiters) {
        if (w->deadline > now) step = std::min(step, w->deadline);
      }
      s.manual_now.store(step);
      for (ClkWaiter* w : s.waiters) {
        if (w->deadline > now && w->deadline <= step) {
          pin(w);
          mark_running(s, w->thread);
          due.push_back(w);
        }
      }
    }
    for (ClkWaiter* w : due) wake_pinned(s, w);
    settle();
    if (step >= target) break;
    if (SteadyClock::now() >= settle_end) {
      // A thread does not settle; jump the rest of the way at once.
      std::vector<ClkWaiter*> rest;
      {
        std::lock_guard<std::mutex> g(s.reg_mu);
        const uint64_t now = s.manual_now.load();
        s.manual_now.store(target);
        for (ClkWaiter* w : s.waiters) {
          if (w->deadline > now && w->deadline <= target) {
            pin(w);
            mark_running(s, w->thread);
            rest.push_back(w);
          }
        }
      }
      for (ClkWaiter* w : rest) wake_pinned(s, w);
      break;
    }
  }
}

void clk_set_us(uint64_t now_us) {
  uint64_t now = clk_now_us();
  if (clk_is_manual() && now_us > now) clk_advance_us(now_us - now);
}

// ---- waits -----------------------------------------------------------------

bool clk_wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                    uint64_t deadline_us, const std::function<bool()>& pred) {
  ClockState& s = state();
  ClkThread* self = tl_thread;
  for (;;) {
    if (pred()) return true;
    ClkWaiter w;
    w.cv = &cv;
    w.mu = lk.mutex();
    w.deadline = deadline_us;
    w.thread = self;
    bool manual;
    bool killed = false;
    {
      std::lock_guard<std::mutex> g(s.reg_mu);
      killed = self != nullptr && self->kill;
      manual = s.manual.load();
      uint64_t now = manual ? s.manual_now.load() : real_now_us(s);
      if (!killed && deadline_us != kClkForever && now >= deadline_us) return false;
      if (!killed) s.waiters.push_back(&w);
      if (self != nullptr && !killed) {
        self->waiter = &w;
        mark_blocked(s, self);
      }
    }
    // Leave through the thread's exit; the caller's lock guard unwinds.
    if (killed) exit_killed_thread(s);
    if (manual || deadline_us == kClkForever) {
      cv.wait(lk);
    } else {
      uint64_t now = real_now_us(s);
      auto left = std::chrono::microseconds(deadline_us > now ? deadline_us - now : 0);
      cv.wait_for(lk, left);
    }
    unregister(s, &w, lk);
  }
}

void clk_sleep_us(uint64_t us) {
  if (us == 0) return;
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  clk_wait_until(lk, cv, clk_deadline_after_us(us), [] { return false; });
}

// ---- platform threads ------------------------------------------------------

void clk_thread_bind(ClkThread* t) { tl_thread = t; }

void clk_thread_start(ClkThread* t) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.reg_mu);
  mark_running(s, t);
}

void clk_thread_end() {
  ClockState& s = state();
  ClkThread* t = tl_thread;
  if (t == nullptr) return;
  std::lock_guard<std::mutex> g(s.reg_mu);
  mark_blocked(s, t);
  t->ended = true;
  tl_thread = nullptr;
}

ClkWaiter* clk_thread_request_kill(ClkThread* t) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.reg_mu);
  t->kill = true;
  ClkWaiter* w = t->waiter;
  if (w == nullptr) return nullptr;
  pin(w);
  mark_running(s, t);
  return w;
}

void clk_waiter_wake(ClkWaiter* w) {
  if (w != nullptr) wake_pinned(state(), w);
}

bool clk_thread_is_blocked(const ClkThread* t) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.reg_mu);
  return t->ended || t->waiter != nullptr || t->blocking_depth > 0;
}

bool clk_thread_in_host_call(const ClkThread* t) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.reg_mu);
  return t->blocking_depth > 0;
}

void clk_blocking_enter() {
  ClockState& s = state();
  ClkThread* t = tl_thread;
  if (t == nullptr) return;
  std::lock_guard<std::mutex> g(s.reg_mu);
  if (t->blocking_depth++ == 0) mark_blocked(s, t);
}

void clk_blocking_leave() {
  ClockState& s = state();
  ClkThread* t = tl_thread;
  if (t == nullptr) return;
  std::lock_guard<std::mutex> g(s.reg_mu);
  if (t->blocking_depth > 0 && --t->blocking_depth == 0) mark_running(s, t);
}

void clk_notify_all(std::condition_variable& cv) {
  ClockState& s = state();
  {
    std::lock_guard<std::mutex> g(s.reg_mu);
    for (ClkWaiter* w : s.waiters) {
      if (w->cv == &cv) mark_running(s, w->thread);
    }
  }
  cv.notify_all();
}

void clk_set_exit_fn(ClkExitFn fn) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.reg_mu);
  s.exit_fn = fn;
}
