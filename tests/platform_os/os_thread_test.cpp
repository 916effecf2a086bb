#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/os/os.h"

namespace {

// Runs a std::function on a platform thread.
OsThread* spawn(const char* name, std::function<void()> fn, int priority = 8) {
  auto* heap = new std::function<void()>(std::move(fn));
  OsThread* t = os_thread_create(name, priority, 4096, [](void* arg) {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
    (*f)();
  }, heap);
  if (t == nullptr) delete heap;
  else os_thread_resume(t);
  return t;
}

class Manual : public ::testing::Test {
 protected:
  void SetUp() override { clk_manual_enable(true); }
  void TearDown() override { clk_manual_enable(false); }
};

// Real seconds since start, to check that an advance did not wait for its
// settle limit.
double real_seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(OsThread, CreatedSuspendedNamedAndRecorded) {
  std::atomic<int> ran{0};
  OsSemaphore done;
  std::atomic<uint64_t> self_id{0};
  char host_name[32] = {};
  auto* heap = new std::function<void()>([&] {
    ran = 1;
    self_id = os_thread_id(os_thread_self());
    pthread_getname_np(pthread_self(), host_name, sizeof host_name);
    done.post();
  });
  OsThread* t = os_thread_create("a-very-long-thread-name", 12, 8192, [](void* arg) {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
    (*f)();
  }, heap);
  ASSERT_NE(t, nullptr);
  EXPECT_GE(os_thread_count(), 1);
  struct Seen {
    const OsThread* want;
    bool found = false;
  } seen{t};
  os_thread_foreach([](const OsThread* x, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    if (x == s->want) s->found = true;
  }, &seen);
  EXPECT_TRUE(seen.found);
  EXPECT_STREQ(os_thread_name(t), "a-very-long-thread-name");
  EXPECT_EQ(os_thread_priority(t), 12);
  EXPECT_EQ(os_thread_stack_size(t), 8192u);
  uint64_t id = os_thread_id(t);
  usleep(20000);
  EXPECT_EQ(ran.load(), 0);  // still suspended
  os_thread_resume(t);
  ASSERT_TRUE(done.wait(5000000));
  EXPECT_EQ(self_id.load(), id);
  EXPECT_STREQ(host_name, "a-very-long-thr");  // host names hold 15 characters
  for (int i = 0; i < 500 && os_thread_alive(id); ++i) usleep(1000);
  EXPECT_FALSE(os_thread_alive(id));
  EXPECT_EQ(os_thread_self(), nullptr);  // the test's own thread is not a platform thread
}

TEST(OsThread, ExitUnwindsTheThread) {
  std::atomic<int> unwound{0};
  struct Guard {
    std::atomic<int>* flag;
    ~Guard() { *flag = 1; }
  };
  OsThread* t = spawn("exiter", [&] {
    Guard g{&unwound};
    os_thread_exit();
  });
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 2000 && unwound.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(unwound.load(), 1);
}

TEST_F(Manual, SleepsFollowManualTimeStepByStep) {
  std::atomic<int> laps{0};
  OsThread* t = spawn("sleeper", [&] {
    for (;;) {
      clk_sleep_us(10000);
      ++laps;
    }
  });
  ASSERT_NE(t, nullptr);
  uint64_t id = os_thread_id(t);
  clk_advance_us(0);  // let it reach its first sleep
  clk_advance_us(9999);
  EXPECT_EQ(laps.load(), 0);
  clk_advance_us(1);
  EXPECT_EQ(laps.load(), 1);
  clk_advance_us(100000);  // ten periods in one advance: ten laps
  EXPECT_EQ(laps.load(), 11);
  EXPECT_EQ(os_thread_kill(id), 0);
  EXPECT_FALSE(os_thread_alive(id));
}

TEST_F(Manual, AdvanceWaitsForAChainOfWakeUps) {
  OsSemaphore sem;
  std::atomic<int> got{0};
  OsThread* consumer = spawn("consumer", [&] {
    for (;;) {
      sem.wait();
      ++got;
    }
  });
  OsThread* producer = spawn("producer", [&] {
    for (;;) {
      clk_sleep_us(5000);
      sem.post();
    }
  });
  ASSERT_NE(consumer, nullptr);
  ASSERT_NE(producer, nullptr);
  uint64_t cid = os_thread_id(consumer), pid = os_thread_id(producer);
  clk_advance_us(0);
  for (int i = 1; i <= 20; ++i) {
    clk_advance_us(5000);
    ASSERT_EQ(got.load(), i);
  }
  os_thread_kill(pid);
  os_thread_kill(cid);
}

struct TimedCase {
  const char* what;
  std::function<bool(int64_t)> wait;  // runs on a platform thread
};

// Every timed wait times out exactly at its deadline on the manual clock.
TEST_F(Manual, TimedWaitsExpireAtTheirDeadline) {
  OsSemaphore sem;
  OsMutex held;
  OsEventFlags flags;
  ASSERT_TRUE(held.lock());  // held by the test thread for the whole test
  const TimedCase cases[] = {
      {"semaphore", [&](int64_t us) { return sem.wait(us); }},
      {"mutex", [&](int64_t us) { return held.lock(us); }},
      {"flags", [&](int64_t us) { return flags.wait(1, OsEventFlags::kAnd, us) != 0; }},
      {"delay", [&](int64_t us) {
         os_thread_delay_ticks(static_cast<uint32_t>(us / kClkTickUs));
         return false;
       }},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> result{-1};
    OsThread* t = spawn("timed", [&] { result = c.wait(50000) ? 1 : 0; });
    ASSERT_NE(t, nullptr);
    clk_advance_us(0);
    clk_advance_us(49999);
    EXPECT_EQ(result.load(), -1);
    clk_advance_us(1);
    EXPECT_EQ(result.load(), 0);
  }
  held.unlock();
}

TEST_F(Manual, WaitsSucceedBeforeTheirDeadline) {
  OsSemaphore sem;
  OsMutex mutex;
  OsEventFlags flags;
  std::atomic<int> step{0};
  ASSERT_TRUE(mutex.lock());
  OsThread* t = spawn("waiter", [&] {
    step = sem.wait(100000) ? 1 : -1;
    step = mutex.lock(100000) ? 2 : -2;
    mutex.unlock();
    step = flags.wait(3, OsEventFlags::kOr, 100000) == 2 ? 3 : -3;
  });
  ASSERT_NE(t, nullptr);
  clk_advance_us(10000);
  sem.post();
  clk_advance_us(10000);
  EXPECT_EQ(step.load(), 1);
  mutex.unlock();
  clk_advance_us(10000);
  EXPECT_EQ(step.load(), 2);
  flags.set(2);
  clk_advance_us(10000);
  EXPECT_EQ(step.load(), 3);
}

// An unlock wakes a waiter only when one waits: a waiter that timed out, or
// one that took the mutex and gave it back, leaves the others still woken.
TEST_F(Manual, MutexUnlockWakesTheWaitersLeft) {
  OsMutex mutex;
  std::atomic<int> quick{-1};
  std::atomic<int> patient{-1};
  std::atomic<int> late{-1};
  ASSERT_TRUE(mutex.lock());
  ASSERT_NE(spawn("quick", [&] { quick = mutex.lock(20000) ? 1 : 0; }), nullptr);
  ASSERT_NE(spawn("patient", [&] {
              patient = mutex.lock() ? 1 : 0;
              mutex.unlock();
            }),
            nullptr);
  clk_advance_us(20000);
  EXPECT_EQ(quick.load(), 0);
  EXPECT_EQ(patient.load(), -1);
  ASSERT_NE(spawn("late", [&] {
              late = mutex.lock(1000000) ? 1 : 0;
              if (late == 1) mutex.unlock();
            }),
            nullptr);
  clk_advance_us(0);
  mutex.unlock();
  clk_advance_us(10000);
  EXPECT_EQ(patient.load(), 1);
  EXPECT_EQ(late.load(), 1);
}

TEST_F(Manual, ForeverWaitsAndHostCallsDoNotHoldUpAdvances) {
  OsSemaphore never;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  OsThread* a = spawn("forever", [&] { never.wait(); });
  OsThread* b = spawn("hostcall", [&] {
    OsBlockingScope scope;
    char c;
    (void)!read(fds[0], &c, 1);
  });
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint64_t aid = os_thread_id(a);
  // Neither thread holds up an advance. One that did would hold it until
  // the settle limit, 5 s of real time from the call, which is also all the
  // clock promises of an advance's real time (clock.h): each advance is held
  // to that. A tighter bound (once two advances in 4 s) tells no more, as a
  // held advance reaches the limit in full, and fails where a busy machine
  // merely slows a sound one.
  for (int i = 0; i < 2; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    clk_advance_us(1000000);
    EXPECT_LT(real_seconds_since(t0), 5.0) << i;
  }
  EXPECT_EQ(os_thread_kill(aid), 0);
  EXPECT_FALSE(os_thread_alive(aid));
  (void)!write(fds[1], "x", 1);
  close(fds[1]);
  usleep(10000);
  close(fds[0]);
}

TEST(OsThread, KillEndsAThreadInAWaitAndUnwindsIt) {
  std::atomic<int> unwound{0};
  struct Guard {
    std::atomic<int>* flag;
    ~Guard() { *flag = 1; }
  };
  OsSemaphore never;
  OsThread* t = spawn("victim", [&] {
    Guard g{&unwound};
    never.wait();
  });
  ASSERT_NE(t, nullptr);
  uint64_t id = os_thread_id(t);
  for (int i = 0; i < 1000 && !os_thread_is_blocked(t); ++i) usleep(1000);
  EXPECT_EQ(os_thread_kill(id), 0);
  EXPECT_FALSE(os_thread_alive(id));
  EXPECT_EQ(unwound.load(), 1);
  EXPECT_EQ(os_thread_kill(id), -1);  // a stale id is harmless
}

TEST(OsMutexTest, RecursiveAndPlain) {
  OsMutex rec(true, "rec");
  EXPECT_STREQ(rec.name(), "rec");
  ASSERT_TRUE(rec.lock());
  ASSERT_TRUE(rec.lock());
  EXPECT_TRUE(rec.held_by_caller());
  std::atomic<int> other{-1};
  auto try_other = [&](OsMutex& m) {
    OsSemaphore done;
    spawn("other", [&] {
      other = m.lock(0) ? 1 : 0;
      if (other == 1) m.unlock();
      done.post();
    });
    done.wait();
    return other.load();
  };
  EXPECT_EQ(try_other(rec), 0);
  rec.unlock();
  EXPECT_EQ(try_other(rec), 0);  // still held once
  rec.unlock();
  EXPECT_FALSE(rec.held_by_caller());
  EXPECT_EQ(try_other(rec), 1);

  OsMutex plain;
  ASSERT_TRUE(plain.lock());
  EXPECT_FALSE(plain.lock(0));  // not recursive
  plain.unlock();
  EXPECT_TRUE(plain.try_lock());
  plain.unlock();
}

TEST(OsEventFlagsTest, WaitModes) {
  struct Case {
    uint32_t flags, bits, mode, result, after;
  };
  const Case cases[] = {
      {0x3, 0x3, OsEventFlags::kAnd, 0x3, 0x3},
      {0x1, 0x3, OsEventFlags::kAnd, 0, 0x1},
      {0x1, 0x3, OsEventFlags::kOr, 0x1, 0x1},
      {0x7, 0x3, OsEventFlags::kAnd | OsEventFlags::kClear, 0x7, 0x4},
      {0x5, 0x3, OsEventFlags::kOr | OsEventFlags::kClear, 0x5, 0x4},
      {0x5, 0x0, OsEventFlags::kOr, 0, 0x5},
  };
  for (const Case& c : cases) {
    OsEventFlags f;
    f.set(c.flags);
    EXPECT_EQ(f.wait(c.bits, c.mode, 0), c.result) << c.flags << "/" << c.bits << "/" << c.mode;
    EXPECT_EQ(f.peek(), c.after);
  }
  OsEventFlags f;
  f.set(0xf0);
  f.clear(0x30);
  EXPECT_EQ(f.peek(), 0xc0u);
}

TEST(OsSemaphoreTest, SaturatesAtMax) {
  OsSemaphore s(0, 1);
  s.post();
  s.post();
  EXPECT_EQ(s.value(), 1u);
  EXPECT_TRUE(s.wait(0));
  EXPECT_FALSE(s.wait(0));
}

TEST_F(Manual, AlarmsFireOnTicks) {
  struct Counter {
    std::atomic<int> n{0};
  } once, periodic;
  OsAlarm* a = os_alarm_create(3, 0, [](void* p) { ++static_cast<Counter*>(p)->n; }, &once);
  OsAlarm* b = os_alarm_create(1, 2, [](void* p) { ++static_cast<Counter*>(p)->n; }, &periodic);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Align on a tick so that "n ticks later" is exact.
  clk_advance_us(0);
  clk_advance_us(10 * kClkTickUs);
  EXPECT_EQ(once.n.load(), 1);
  EXPECT_EQ(periodic.n.load(), 5);  // ticks +1, +3, +5, +7, +9
  os_alarm_delete(b);
  clk_advance_us(10 * kClkTickUs);
  EXPECT_EQ(periodic.n.load(), 5);
  os_alarm_delete(a);
}

TEST_F(Manual, AlarmMayDeleteItselfFromItsCallback) {
  struct Ctx {
    OsAlarm* self = nullptr;
    std::atomic<int> n{0};
  } ctx;
  ctx.self = os_alarm_create(1, 1, [](void* p) {
    auto* c = static_cast<Ctx*>(p);
    if (++c->n == 2) os_alarm_delete(c->self);
  }, &ctx);
  ASSERT_NE(ctx.self, nullptr);
  clk_advance_us(10 * kClkTickUs);
  EXPECT_EQ(ctx.n.load(), 2);
}

// The scheduler lock is taken again by its holder, and keeps every other
// thread out until the holder's last unlock.
TEST(OsSched, LockIsRecursiveAndKeepsOtherThreadsOut) {
  os_sched_lock();
  os_sched_lock();
  std::atomic<bool> got{false};
  OsSemaphore done;
  ASSERT_NE(spawn("sched other", [&] {
              os_sched_lock();
              got = true;
              os_sched_unlock();
              done.post();
            }),
            nullptr);
  usleep(50000);
  EXPECT_FALSE(got.load());
  os_sched_unlock();
  usleep(50000);
  EXPECT_FALSE(got.load());
  os_sched_unlock();
  EXPECT_TRUE(done.wait(5'000'000));
  EXPECT_TRUE(got.load());
}

}  // namespace
