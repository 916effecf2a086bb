// What the clock knows about platform threads, so that a manual-time advance
// can wait until every woken thread has blocked again. The OS layer owns one
// ClkThread per platform thread and reports its life through these calls;
// nothing outside platform/ uses this header.
#pragma once

#include <cstdint>

#include "platform/clock/clock.h"

struct ClkWaiter;

// Fields are guarded by the clock's registry lock.
struct ClkThread {
  bool running = false;     // counted among the threads an advance waits for
  bool ended = false;
  bool kill = false;        // end the thread at its next platform wait
  int blocking_depth = 0;   // nesting of OsBlockingScope
  ClkWaiter* waiter = nullptr;  // the wait it sits in, if any
};

// Makes t the calling thread's record (called first thing in a new thread).
void clk_thread_bind(ClkThread* t);
// The thread was resumed: count it as running before it gets the CPU.
void clk_thread_start(ClkThread* t);
// The calling thread is ending.
void clk_thread_end();
// Asks t to end at its next platform wait. When it sits in one now, the wait
// is pinned and returned; pass it to clk_waiter_wake outside any lock that a
// waiter could hold. Returns null when there is nothing to wake.
ClkWaiter* clk_thread_request_kill(ClkThread* t);
void clk_waiter_wake(ClkWaiter* w);
// True while t sits in a platform wait or a blocking host call (or ended).
bool clk_thread_is_blocked(const ClkThread* t);
// True while t sits in a blocking host call (OsBlockingScope).
bool clk_thread_in_host_call(const ClkThread* t);

// Marks the calling thread blocked in a host call (nestable).
void clk_blocking_enter();
void clk_blocking_leave();

// Ends the calling platform thread (set by the OS layer; used when a kill
// request is found in a wait).
using ClkExitFn = void (*)();
void clk_set_exit_fn(ClkExitFn fn);
