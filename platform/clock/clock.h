// The one time source of the whole system.
//
// Uptime (microseconds and 10 ms ticks since start-up) and the calendar clock
// (host time plus an offset that the system sets; the host clock is never
// changed). Every sleep, timed wait, alarm and timer of the platform follows
// this clock, so unit tests can switch it to manual mode and move time step by
// step without sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

inline constexpr uint64_t kClkForever = UINT64_MAX;
inline constexpr uint32_t kClkTickUs = 10000;  // one RTOS tick

// Microseconds since start-up (monotonic).
uint64_t clk_now_us();
// 10 ms ticks since start-up.
uint32_t clk_ticks();

// Calendar clock, seconds since 1 January 1970.
int64_t clk_calendar_s();
// Sets the calendar clock; only the offset against the host clock changes.
void clk_calendar_set(int64_t epoch_seconds);
// Moves the calendar clock by a number of seconds, keeping its phase within
// the second.
void clk_calendar_adjust(int64_t delta_seconds);

// Manual mode, for tests: time stands still until clk_advance_us moves it.
void clk_manual_enable(bool on);
bool clk_is_manual();
// Moves manual time forward, wakes every wait whose deadline has passed and
// returns once every woken platform thread has blocked again or ended (bounded
// by a few seconds of real time). Does nothing in real mode.
//
// In detail: it first lets every running platform thread (other than the
// caller) reach a platform wait, an OsBlockingScope or its end; then it moves
// time from one waiting deadline to the next up to now + us, settling the
// threads again after each step, so a thread sleeping 10 ms in a loop runs
// ten times in an advance of 100 ms. A thread that never blocks (spinning,
// or stuck on a plain host mutex) costs at most 5 s of real time per call.
// Threads the platform did not make are woken but not waited for. Waking a
// waiter takes the mutex it passed to clk_wait_until, so never advance while
// holding such a mutex.
void clk_advance_us(uint64_t us);
// Sets manual time directly (never backwards).
void clk_set_us(uint64_t now_us);

// Sleeps for the given time on the platform clock.
void clk_sleep_us(uint64_t us);

// Waits on cv (lk held on entry and on return) until pred() holds or the
// platform clock reaches deadline_us (an absolute clk_now_us value, or
// kClkForever). Returns pred(). Spurious wake-ups are handled here.
bool clk_wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                    uint64_t deadline_us, const std::function<bool()>& pred);

// Wakes every clk_wait_until waiter of cv and counts their platform threads
// as running at once, so that an advance in progress waits for them to block
// again (a plain cv.notify_all works too, but an advance may then return
// before the woken thread has run). Call it while holding the waiters' mutex.
void clk_notify_all(std::condition_variable& cv);

// Deadline helper: now + us, saturating; kClkForever stays forever.
uint64_t clk_deadline_after_us(uint64_t us);
