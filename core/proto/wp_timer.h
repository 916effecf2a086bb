// The protocol timer service: millisecond timers with a callback and an
// argument, kept in one list sorted by expiry as differences (a delta list)
// and advanced by the thread "timer_thread" every 10 ms of the platform
// clock. Callbacks run one at a time in that thread, in expiry order (equal
// expiries in start order), with no list lock held, so a callback may start,
// stop or delete timers, its own included.
//
// A handle that is null or no longer a timer is reported ("ERROR: Assertion
// failed: (0) at timerapi:<line>") and the call does nothing.
#pragma once

#include <cstdint>

struct wpTimer;
using wpTimerCallback = void (*)(wpTimer* timer, void* arg);
using wpTimerExCallback = void (*)(void* arg);

inline constexpr uint32_t kWpTimerMinMs = 10;
// Timer states.
enum : uint32_t {
  WP_TIMER_RUNNING = 0,
  WP_TIMER_EXPIRED = 1,
  WP_TIMER_IDLE = 2,
};
// Kinds of extended timers.
enum : uint32_t {
  WP_TIMER_ONE_SHOT = 1,
  WP_TIMER_PERIODIC = 2,
};

// Creates the lists and locks and starts "timer_thread". 0; -1 when already
// started or when a lock or the thread cannot be made.
int wpTimerInit();

// Idle timer, or null when the service is not started or memory is short.
wpTimer* wpTimerCreate(wpTimerCallback callback, void* arg);
// Arms the timer for max(ms, 10) from now, from any state.
void wpTimerStart(wpTimer* timer, uint32_t ms);
// Disarms it; a timer that expired but whose callback has not run yet never
// runs.
void wpTimerStop(wpTimer* timer);
// Stops and frees the timer. When its callback is running in the timer
// thread the record is freed once the callback has returned.
void wpTimerDelete(wpTimer* timer);
int wpTimerIsRunning(wpTimer* timer);
// Milliseconds to expiry; -1 when not running or the service is stopped.
int32_t wpTimerRemaining(wpTimer* timer);
void* wpTimerGetArg(wpTimer* timer);

// One-shot (1) and periodic (2) timers whose callback takes the argument
// only. A periodic timer is re-armed with its period after each run unless
// it was stopped (or deleted) while the callback ran.
wpTimer* wpTimerCreateEx(uint32_t kind, wpTimerExCallback callback);
int wpTimerStartEx(wpTimer* timer, const uint32_t* ms, uint32_t ignored, void* arg);
// remaining (when given): [0] = ms to expiry (0 when not running), [1], [2] = 0.
int wpTimerStopEx(wpTimer* timer, uint32_t remaining[3]);
int wpTimerDeleteEx(wpTimer* timer);

// One pass of the timer thread over elapsed ms (tests drive it directly to
// show a late wake-up): expires every due timer, then runs the callbacks.
void wp_timer_tick(uint32_t elapsed_ms);
// Live timer records (tests, diagnostics).
uint32_t wp_timer_count();
