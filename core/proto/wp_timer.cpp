#include "core/proto/wp_timer.h"

#include <atomic>
#include <unordered_set>

#include "core/proto/pdep_lock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"

struct wpTimer {
  uint32_t duration;  // ms, at least 10
  uint32_t delta;     // ms after the previous active timer's expiry
  void* arg;
  uint32_t state;
  wpTimerCallback callback;
  wpTimer* next;
  wpTimer* prev;
  struct ExCookie* ex;  // extended timers only (also their argument)
  uint32_t stops;       // stops and deletes so far: a periodic re-arm checks it
  uint32_t stops_at_run;  // stops when its callback was taken off the queue
  bool doomed;          // deleted while its callback ran: freed after it returns
};

struct ExCookie {
  wpTimerExCallback callback;
  void* arg;
  uint32_t kind;
  uint32_t period;
};

namespace {

constexpr const char* kFile = "timerapi";

std::atomic<bool> g_started{false};
LockId g_active_lock = 0;
LockId g_expired_lock = 0;
LockId g_tick_lock = 0;
wpTimer* g_active = nullptr;  // delta list
// Its last timer and that timer's expiry (the sum of every delta): a timer
// that expires after all others, as every periodic re-arm does, is appended
// without walking the list.
wpTimer* g_active_tail = nullptr;
uint64_t g_active_total = 0;
wpTimer* g_expired_head = nullptr;
wpTimer* g_expired_tail = nullptr;
wpTimer* g_running = nullptr;  // whose callback runs now (expired-queue lock)
// Every timer record handed out and not yet deleted (active-list lock).
std::unordered_set<wpTimer*>* g_live = nullptr;

void report(int line) {
  os_console_printf("ERROR: Assertion failed: (%s) at %s:%d\n", "0", kFile, line);
}

// Active-list lock, then expired-queue lock.
class ListLocks {
 public:
  ListLocks() {
    FE_PdepLockTake(g_active_lock, __LINE__, kFile);
    FE_PdepLockTake(g_expired_lock, __LINE__, kFile);
  }
  ~ListLocks() {
    FE_PdepLockGive(g_expired_lock, __LINE__, kFile);
    FE_PdepLockGive(g_active_lock, __LINE__, kFile);
  }
  ListLocks(const ListLocks&) = delete;
  ListLocks& operator=(const ListLocks&) = delete;
};

bool live(wpTimer* t) { return t != nullptr && g_live != nullptr && g_live->count(t) != 0; }

void active_remove(wpTimer* t) {
  if (t->next != nullptr) {
    t->next->delta += t->delta;
    t->next->prev = t->prev;
  } else {
    g_active_tail = t->prev;
    g_active_total -= t->delta;
  }
  if (t->prev != nullptr) {
    t->prev->next = t->next;
  } else {
    g_active = t->next;
  }
  t->next = t->prev = nullptr;
  t->state = WP_TIMER_IDLE;
}

void expired_remove(wpTimer* t) {
  if (t->prev != nullptr) {
    t->prev->next = t->next;
  } else {
    g_expired_head = t->next;
  }
  if (t->next != nullptr) {
    t->next->prev = t->prev;
  } else {
    g_expired_tail = t->prev;
  }
  t->next = t->prev = nullptr;
  t->state = WP_TIMER_IDLE;
}

void unlink_any(wpTimer* t) {
  if (t->state == WP_TIMER_RUNNING) {
    active_remove(t);
  } else if (t->state == WP_TIMER_EXPIRED) {
    expired_remove(t);
  }
  t->state = WP_TIMER_IDLE;
}

void active_insert(wpTimer* t, uint32_t d) {
  t->state = WP_TIMER_RUNNING;
  if (g_active_tail != nullptr && d >= g_active_total) {
    t->delta = static_cast<uint32_t>(d - g_active_total);
    t->prev = g_active_tail;
    t->next = nullptr;
    g_active_tail->next = t;
    g_active_tail = t;
    g_active_total = d;
    return;
  }
  wpTimer* prev = nullptr;
  wpTimer* cur = g_active;
  uint32_t sum = 0;
  // Past every timer expiring at or before d: equal expiries keep start order.
  while (cur != nullptr && sum + cur->delta <= d) {
    sum += cur->delta;
    prev = cur;
    cur = cur->next;
  }
  t->delta = d - sum;
  t->prev = prev;
  t->next = cur;
  if (prev != nullptr) {
    prev->next = t;
  } else {
    g_active = t;
  }
  if (cur != nullptr) {
    cur->prev = t;
    cur->delta -= t->delta;
  } else {
    g_active_tail = t;
    g_active_total = d;
  }
}

void expired_append(wpTimer* t) {
  t->state = WP_TIMER_EXPIRED;
  t->next = nullptr;
  t->prev = g_expired_tail;
  if (g_expired_tail != nullptr) {
    g_expired_tail->next = t;
  } else {
    g_expired_head = t;
  }
  g_expired_tail = t;
}

void free_record(wpTimer* t) {
  if (t->ex != nullptr) {
    *t->ex = ExCookie{};
    sal_free(t->ex);
  }
  sal_free(t);
}

// List locks held. The caller may no longer use the handle.
void delete_locked(wpTimer* t) {
  unlink_any(t);
  ++t->stops;
  g_live->erase(t);
  if (t == g_running) {
    t->doomed = true;
  } else {
    free_record(t);
  }
}

void run_expired() {
  for (;;) {
    wpTimer* t = nullptr;
    wpTimerCallback cb = nullptr;
    void* arg = nullptr;
    {
      ListLocks l;
      t = g_expired_head;
      if (t == nullptr) return;
      expired_remove(t);
      t->stops_at_run = t->stops;
      g_running = t;
      cb = t->callback;
      arg = t->arg;
    }
    if (cb != nullptr) cb(t, arg);
    ListLocks l;
    g_running = nullptr;
    if (t->doomed) {
      unlink_any(t);
      free_record(t);
    }
  }
}

// The plain callback of every extended timer.
void ex_dispatch(wpTimer* t, void* arg) {
  auto* c = static_cast<ExCookie*>(arg);
  if (c->callback != nullptr) c->callback(c->arg);
  ListLocks l;
  if (c->kind == WP_TIMER_PERIODIC && !t->doomed && t->stops == t->stops_at_run) {
    unlink_any(t);
    t->duration = c->period < kWpTimerMinMs ? kWpTimerMinMs : c->period;
    active_insert(t, t->duration);
  }
}

void timer_thread(void*) {
  uint32_t reference = sal_time_usecs();
  while (g_started.load()) {
    sal_usleep(10000);
    const uint32_t elapsed = (sal_time_usecs() - reference) / 1000;
    reference += elapsed * 1000;
    wp_timer_tick(elapsed);
  }
  FE_PdepLockDelete(g_tick_lock);
}

}  // namespace

int wpTimerInit() {
  if (g_started.load()) return -1;
  LockId a = FE_PdepLockCreate("timer");
  LockId e = a != 0 ? FE_PdepLockCreate("timer") : 0;
  LockId k = e != 0 ? FE_PdepLockCreate("timer") : 0;
  if (k == 0) {
    if (a != 0) FE_PdepLockDelete(a);
    if (e != 0) FE_PdepLockDelete(e);
    return -1;
  }
  g_active_lock = a;
  g_expired_lock = e;
  g_tick_lock = k;
  g_active = g_active_tail = g_expired_head = g_expired_tail = nullptr;
  g_active_total = 0;
  if (g_live == nullptr) g_live = new std::unordered_set<wpTimer*>();
  g_started.store(true);
  if (sal_thread_create("timer_thread", 24576, 5, timer_thread, nullptr) == SAL_THREAD_ERROR) {
    g_started.store(false);
    FE_PdepLockDelete(a);
    FE_PdepLockDelete(e);
    FE_PdepLockDelete(k);
    return -1;
  }
  return 0;
}

wpTimer* wpTimerCreate(wpTimerCallback callback, void* arg) {
  if (!g_started.load()) return nullptr;
  auto* t = static_cast<wpTimer*>(sal_alloc(sizeof(wpTimer), "Proto"));
  if (t == nullptr) {
    report(__LINE__);
    return nullptr;
  }
  *t = wpTimer{0, 0, arg, WP_TIMER_IDLE, callback, nullptr, nullptr, nullptr, 0, 0, false};
  ListLocks l;
  g_live->insert(t);
  return t;
}

void wpTimerStart(wpTimer* timer, uint32_t ms) {
  if (!g_started.load()) return;
  ListLocks l;
  if (!live(timer)) return report(__LINE__);
  timer->duration = ms < kWpTimerMinMs ? kWpTimerMinMs : ms;
  unlink_any(timer);
  active_insert(timer, timer->duration);
}

void wpTimerStop(wpTimer* timer) {
  if (!g_started.load()) return;
  ListLocks l;
  if (!live(timer)) return report(__LINE__);
  unlink_any(timer);
  ++timer->stops;
}

void wpTimerDelete(wpTimer* timer) {
  if (!g_started.load()) return report(__LINE__);
  ListLocks l;
  if (!live(timer)) return report(__LINE__);
  delete_locked(timer);
}

int wpTimerIsRunning(wpTimer* timer) {
  if (timer == nullptr || !g_started.load()) return 0;
  ListLocks l;
  return live(timer) && timer->state == WP_TIMER_RUNNING ? 1 : 0;
}

int32_t wpTimerRemaining(wpTimer* timer) {
  if (!g_started.load()) return -1;
  ListLocks l;
  if (!live(timer)) {
    report(__LINE__);
    return -1;
  }
  if (timer->state != WP_TIMER_RUNNING) return -1;
  uint64_t sum = 0;
  for (wpTimer* t = g_active; t != nullptr; t = t->next) {
    sum += t->delta;
    if (t == timer) break;
  }
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void* wpTimerGetArg(wpTimer* timer) {
  if (!g_started.load()) return nullptr;
  ListLocks l;
  if (!live(timer)) {
    report(__LINE__);
    return nullptr;
  }
  return timer->arg;
}

wpTimer* wpTimerCreateEx(uint32_t kind, wpTimerExCallback callback) {
  if (kind != WP_TIMER_ONE_SHOT && kind != WP_TIMER_PERIODIC) return nullptr;
  auto* c = static_cast<ExCookie*>(sal_alloc(sizeof(ExCookie), "Proto"));
  if (c == nullptr) return nullptr;
  *c = ExCookie{callback, nullptr, kind, 0};
  wpTimer* t = wpTimerCreate(ex_dispatch, c);
  if (t == nullptr) {
    sal_free(c);
    return nullptr;
  }
  ListLocks l;
  t->ex = c;
  return t;
}

int wpTimerStartEx(wpTimer* timer, const uint32_t* ms, uint32_t, void* arg) {
  if (!g_started.load() || ms == nullptr) return 0;
  ListLocks l;
  if (!live(timer)) {
    report(__LINE__);
    return 0;
  }
  if (timer->ex == nullptr) return 0;
  timer->ex->arg = arg;
  timer->ex->period = *ms;
  timer->duration = *ms < kWpTimerMinMs ? kWpTimerMinMs : *ms;
  unlink_any(timer);
  active_insert(timer, timer->duration);
  return 0;
}

int wpTimerStopEx(wpTimer* timer, uint32_t remaining[3]) {
  if (remaining != nullptr) {
    const int32_t left = wpTimerIsRunning(timer) != 0 ? wpTimerRemaining(timer) : 0;
    remaining[0] = left > 0 ? static_cast<uint32_t>(left) : 0;
    remaining[1] = 0;
    remaining[2] = 0;
  }
  wpTimerStop(timer);
  return 0;
}

int wpTimerDeleteEx(wpTimer* timer) {
  // The cookie goes with the record (after the callback when one runs).
  wpTimerDelete(timer);
  return 0;
}

void wp_timer_tick(uint32_t elapsed_ms) {
  if (elapsed_ms == 0 || !g_started.load()) return;
  PdepLockGuard tick(g_tick_lock, __LINE__, kFile);
  {
    ListLocks l;
    uint32_t left = elapsed_ms;
    while (g_active != nullptr && g_active->delta <= left) {
      wpTimer* t = g_active;
      left -= t->delta;
      g_active_total -= t->delta;
      t->delta = 0;
      active_remove(t);
      expired_append(t);
    }
    if (g_active != nullptr && left > 0) {
      g_active->delta -= left;
      g_active_total -= left;
    }
  }
  run_expired();
}

uint32_t wp_timer_count() {
  if (!g_started.load()) return 0;
  ListLocks l;
  return static_cast<uint32_t>(g_live->size());
}
