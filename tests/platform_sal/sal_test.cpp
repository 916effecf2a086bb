#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/bcm_types.h"
#include "platform/kit/sal.h"
#include "platform/kit/sal_internal.h"
#include "platform/os/os.h"

// The system's hooks, as this test program provides them.
static std::atomic<int> g_ramfs_mounts{0};
void sal_config_board_defaults() {
  sal_config_set("os", "ecos");
  sal_config_set("phy_automedium_ge0", "1");
}
void ramfs_flash_mount_hook() { ++g_ramfs_mounts; }

namespace {

class Manual : public ::testing::Test {
 protected:
  void SetUp() override { clk_manual_enable(true); }
  void TearDown() override { clk_manual_enable(false); }
};

struct FoundThread {
  uint64_t id;
  int priority = -1;
  std::string name;
};

FoundThread find_thread(sal_thread_t t) {
  FoundThread f{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t))};
  os_thread_foreach([](const OsThread* x, void* ctx) {
    auto* f = static_cast<FoundThread*>(ctx);
    if (os_thread_id(x) == f->id) {
      f->priority = os_thread_priority(x);
      f->name = os_thread_name(x);
    }
  }, &f);
  return f;
}

void park(void* arg) {
  auto* sem = static_cast<sal_sem_t>(arg);
  sal_sem_take(sem, sal_sem_FOREVER);
}

TEST(SalThread, RequestedPriorityIsReplaced) {
  sal_sem_t sem = sal_sem_create("park", sal_sem_BINARY, 0);
  for (int requested : {0, 5, 127, 255}) {
    sal_thread_t t = sal_thread_create("worker", 16384, requested, park, sem);
    ASSERT_NE(t, SAL_THREAD_ERROR);
    FoundThread f = find_thread(t);
    EXPECT_EQ(f.priority, kSalThreadOsPriority) << requested;
    EXPECT_EQ(f.name, "worker");
    char name[32];
    EXPECT_STREQ(sal_thread_name(t, name, sizeof name), "worker");
    EXPECT_EQ(sal_thread_destroy(t), 0);
    EXPECT_EQ(sal_thread_name(t, name, sizeof name), nullptr);  // gone, handle still harmless
    EXPECT_EQ(sal_thread_destroy(t), -1);
  }
  sal_thread_t kit = sal_thread_create_kit("bcmRX", 16384, park, sem);
  ASSERT_NE(kit, SAL_THREAD_ERROR);
  EXPECT_EQ(find_thread(kit).priority, kSalKitThreadOsPriority);
  sal_thread_destroy(kit);
  EXPECT_EQ(sal_thread_create("bad", 0, 0, nullptr, nullptr), SAL_THREAD_ERROR);
  sal_sem_destroy(sem);
}

TEST(SalThread, SelfMainAndExit) {
  struct Ctx {
    sal_thread_t seen = nullptr;
    std::atomic<int> after_exit{0};
    sal_sem_t done;
  } ctx;
  ctx.done = sal_sem_create("done", sal_sem_BINARY, 0);
  sal_thread_t t = sal_thread_create("selfish", 8192, 0, [](void* p) {
    auto* c = static_cast<Ctx*>(p);
    c->seen = sal_thread_self();
    sal_sem_give(c->done);
    sal_thread_exit(0);
    c->after_exit = 1;
  }, &ctx);
  ASSERT_EQ(sal_sem_take(ctx.done, 5000000), 0);
  EXPECT_EQ(ctx.seen, t);
  for (int i = 0; i < 1000 && sal_thread_destroy(t) == 0; ++i) usleep(1000);
  EXPECT_EQ(ctx.after_exit.load(), 0);

  sal_thread_main_set(sal_thread_self());
  EXPECT_EQ(sal_thread_main_get(), sal_thread_self());
  sal_sem_destroy(ctx.done);
}

TEST_F(Manual, DestroyEndsASleepingLoop) {
  static std::atomic<int> laps{0};
  laps = 0;
  sal_thread_t t = sal_thread_create("loop_detect_two_sec", 16384, 0, [](void*) {
    for (;;) {
      sal_usleep(2000000);
      ++laps;
    }
  }, nullptr);
  ASSERT_NE(t, SAL_THREAD_ERROR);
  clk_advance_us(4000000);
  EXPECT_EQ(laps.load(), 2);
  EXPECT_EQ(sal_thread_destroy(t), 0);
  clk_advance_us(4000000);
  EXPECT_EQ(laps.load(), 2);
}

TEST_F(Manual, MutexIsRecursiveWithTimedTake) {
  sal_mutex_t m = sal_mutex_create("VLANMGR");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(sal_mutex_take(m, sal_mutex_FOREVER), 0);
  ASSERT_EQ(sal_mutex_take(m, sal_mutex_NOWAIT), 0);
  struct Ctx {
    sal_mutex_t m;
    std::atomic<int> rc{1};
  } ctx{m};
  sal_thread_create("taker", 8192, 0, [](void* p) {
    auto* c = static_cast<Ctx*>(p);
    c->rc = sal_mutex_take(c->m, 30000);
    if (c->rc == 0) sal_mutex_give(c->m);
  }, &ctx);
  clk_advance_us(29999);
  EXPECT_EQ(ctx.rc.load(), 1);
  clk_advance_us(1);
  EXPECT_EQ(ctx.rc.load(), -1);
  EXPECT_EQ(sal_mutex_give(m), 0);
  EXPECT_EQ(sal_mutex_give(m), 0);
  EXPECT_EQ(sal_mutex_give(m), -1);  // not held
  EXPECT_EQ(sal_mutex_take(nullptr, 0), -1);
  sal_mutex_destroy(m);
}

TEST_F(Manual, SemaphoresBinaryAndCounting) {
  sal_sem_t b = sal_sem_create("b", sal_sem_BINARY, 0);
  sal_sem_give(b);
  sal_sem_give(b);
  EXPECT_EQ(sal_sem_take(b, 0), 0);
  EXPECT_EQ(sal_sem_take(b, 0), -1);
  sal_sem_t c = sal_sem_create("c", sal_sem_COUNTING, 2);
  EXPECT_EQ(sal_sem_take(c, 0), 0);
  EXPECT_EQ(sal_sem_take(c, 0), 0);
  EXPECT_EQ(sal_sem_take(c, 0), -1);
  struct Ctx {
    sal_sem_t s;
    std::atomic<int> rc{1};
  } ctx{c};
  sal_thread_create("sem", 8192, 0, [](void* p) {
    auto* x = static_cast<Ctx*>(p);
    x->rc = sal_sem_take(x->s, 1000000);
  }, &ctx);
  clk_advance_us(500000);
  EXPECT_EQ(ctx.rc.load(), 1);
  sal_sem_give(c);
  clk_advance_us(0);
  EXPECT_EQ(ctx.rc.load(), 0);
  sal_sem_destroy(b);
  sal_sem_destroy(c);
}

TEST(SalAlloc, TagsLimitAndInjectedFailures) {
  const SalAllocStats before = sal_alloc_total();
  void* a = sal_alloc(100, "Proto");
  void* b = sal_alloc(50, "Proto");
  void* c = soc_cm_salloc(0, 64, "TX LLDP data");
  ASSERT_TRUE(a && b && c);
  std::memset(a, 0, 100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
  EXPECT_EQ(sal_alloc_stats("Proto").blocks, 2u);
  EXPECT_EQ(sal_alloc_stats("Proto").bytes, 150u);
  EXPECT_EQ(sal_alloc_stats("TX LLDP data").bytes, 64u);
  EXPECT_EQ(sal_alloc_total().bytes, before.bytes + 214);
  sal_free(a);
  soc_cm_sfree(0, c);
  EXPECT_EQ(sal_alloc_stats("Proto").bytes, 50u);
  EXPECT_EQ(sal_alloc_stats("TX LLDP data").blocks, 0u);
  sal_free(nullptr);

  const size_t limit = sal_alloc_limit();
  sal_alloc_limit_set(sal_alloc_total().bytes + 1000);
  void* fits = sal_alloc(1000, "big");
  EXPECT_NE(fits, nullptr);
  EXPECT_EQ(sal_alloc(1, "big"), nullptr);  // the heap is exhausted
  sal_free(fits);
  sal_alloc_limit_set(limit);

  sal_alloc_fail_next(2, "maclist");
  EXPECT_NE((a = sal_alloc(16, "other")), nullptr);
  EXPECT_EQ(sal_alloc(16, "maclist"), nullptr);
  EXPECT_EQ(sal_alloc(16, "maclist"), nullptr);
  EXPECT_NE((c = sal_alloc(16, "maclist")), nullptr);
  sal_alloc_fail_next(1);
  EXPECT_EQ(sal_alloc(16, "anything"), nullptr);
  sal_free(a);
  sal_free(b);
  sal_free(c);
  EXPECT_EQ(sal_alloc_total().bytes, before.bytes);
}

TEST_F(Manual, TimeFollowsThePlatformClock) {
  uint32_t s0 = sal_time();
  uint32_t u0 = sal_time_usecs();
  clk_advance_us(2500000);
  EXPECT_EQ(sal_time_usecs() - u0, 2500000u);
  EXPECT_GE(sal_time() - s0, 2u);
  EXPECT_LE(sal_time() - s0, 3u);
}

TEST(SalRand, SeededSequenceRepeats) {
  sal_srand(1234);
  std::vector<int> first;
  for (int i = 0; i < 8; ++i) first.push_back(sal_rand());
  sal_srand(1234);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sal_rand(), first[i]);
  bool high_bits = false;
  for (int i = 0; i < 64; ++i) {
    int r = sal_rand();
    EXPECT_GE(r, 0);
    if (r > 0xffff) high_bits = true;
  }
  EXPECT_TRUE(high_bits);
  EXPECT_EQ(sal_memcmp("\x01", "\xff", 1), -1);
  EXPECT_EQ(sal_strcasecmp("Proto", "PROTO"), 0);
}

// Records the order deferred calls run in.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> calls;
  static void fn(void* owner, void* p2, void*, void*) {
    auto* r = static_cast<Recorder*>(owner);
    std::lock_guard<std::mutex> g(r->mu);
    r->calls.push_back(static_cast<const char*>(p2));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(mu);
    return std::exchange(calls, {});
  }
};

TEST_F(Manual, DeferredCallsRunInOrderAndOnTime) {
  Recorder r;
  clk_advance_us(0);
  ASSERT_EQ(sal_dpc_time(3000, Recorder::fn, &r, (void*)"t3", nullptr, nullptr), 0);
  ASSERT_EQ(sal_dpc_time(1000, Recorder::fn, &r, (void*)"t1", nullptr, nullptr), 0);
  ASSERT_EQ(sal_dpc_time(1000, Recorder::fn, &r, (void*)"t1b", nullptr, nullptr), 0);
  ASSERT_EQ(sal_dpc(Recorder::fn, &r, (void*)"a", nullptr, nullptr), 0);
  ASSERT_EQ(sal_dpc(Recorder::fn, &r, (void*)"b", nullptr, nullptr), 0);
  clk_advance_us(0);
  EXPECT_EQ(r.take(), (std::vector<std::string>{"a", "b"}));
  clk_advance_us(999);
  EXPECT_TRUE(r.take().empty());
  clk_advance_us(1);
  EXPECT_EQ(r.take(), (std::vector<std::string>{"t1", "t1b"}));
  clk_advance_us(2000);
  EXPECT_EQ(r.take(), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(sal_dpc(nullptr, &r, nullptr, nullptr, nullptr), BCM_E_PARAM);
  EXPECT_EQ(sal_dpc_time(-1, Recorder::fn, &r, nullptr, nullptr, nullptr), BCM_E_PARAM);
}

TEST_F(Manual, CancelByOwnerAndFullQueue) {
  Recorder keep, drop;
  clk_advance_us(0);
  ASSERT_EQ(sal_dpc_pending(), 0);
  int accepted = 0;
  for (int i = 0; i < kSalDpcQueueSize; ++i) {
    Recorder* owner = (i % 2) != 0 ? &keep : &drop;
    if (sal_dpc_time(1000000 + i, Recorder::fn, owner, (void*)(i % 2 ? "keep" : "drop"), nullptr, nullptr) == 0) {
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, kSalDpcQueueSize);
  EXPECT_EQ(sal_dpc(Recorder::fn, &keep, (void*)"late", nullptr, nullptr), BCM_E_FULL);
  sal_dpc_cancel(&drop);
  EXPECT_EQ(sal_dpc_pending(), kSalDpcQueueSize / 2);
  clk_advance_us(2000000);
  EXPECT_TRUE(drop.take().empty());
  EXPECT_EQ(keep.take().size(), static_cast<size_t>(kSalDpcQueueSize / 2));
  EXPECT_EQ(sal_dpc_pending(), 0);
}

// A cancel from another thread returns only after a running call of that
// owner has returned.
TEST(SalDpc, CancelWaitsForTheRunningCall) {
  struct Ctx {
    sal_sem_t started;
    std::atomic<int> finished{0};
  } ctx;
  ctx.started = sal_sem_create("started", sal_sem_BINARY, 0);
  ASSERT_EQ(sal_dpc([](void* owner, void*, void*, void*) {
    auto* c = static_cast<Ctx*>(owner);
    sal_sem_give(c->started);
    usleep(50000);
    c->finished = 1;
  }, &ctx, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(sal_sem_take(ctx.started, 5000000), 0);
  sal_dpc_cancel(&ctx);
  EXPECT_EQ(ctx.finished.load(), 1);
  sal_sem_destroy(ctx.started);
}

TEST(SalConfig, SetGetAndRefreshWithBoardDefaults) {
  EXPECT_EQ(sal_config_set("units", "1"), 0);
  const char* v = sal_config_get("units");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "1");
  EXPECT_EQ(sal_config_set("units", "2"), 0);
  EXPECT_STREQ(v, "1");  // an earlier answer stays readable
  EXPECT_STREQ(sal_config_get("units"), "2");
  EXPECT_EQ(sal_config_set("units", nullptr), 0);
  EXPECT_EQ(sal_config_get("units"), nullptr);
  EXPECT_EQ(sal_config_set("", "x"), -1);

  sal_config_set("stale", "1");
  int mounts = g_ramfs_mounts.load();
  EXPECT_EQ(sal_core_init(), 0);
  EXPECT_EQ(sal_appl_init(), 0);
  EXPECT_EQ(g_ramfs_mounts.load(), mounts + 1);
  EXPECT_EQ(sal_config_get("stale"), nullptr);
  EXPECT_STREQ(sal_config_get("os"), "ecos");
  EXPECT_STREQ(sal_config_get("phy_automedium_ge0"), "1");
}

TEST(SalAssert, ReportsAndStopsOnlyTheThread) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  os_console_set_fds(STDIN_FILENO, out[1]);
  static std::atomic<int> after{0};
  sal_thread_t t = sal_thread_create("checker", 8192, 0, [](void*) {
    sal_assert("PF_CallQueue != ((void *)0)", "rstp_sm.c", 120);
    after = 1;
  }, nullptr);
  ASSERT_NE(t, SAL_THREAD_ERROR);
  char buf[256] = {};
  ssize_t n = read(out[0], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(buf, "ERROR: Assertion failed: (PF_CallQueue != ((void *)0)) at rstp_sm.c:120\n");
  usleep(20000);
  EXPECT_EQ(after.load(), 0);
  char name[16];
  EXPECT_NE(sal_thread_name(t, name, sizeof name), nullptr);  // stopped, not ended
  EXPECT_EQ(sal_thread_destroy(t), 0);
  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  close(out[0]);
  close(out[1]);
}

}  // namespace
