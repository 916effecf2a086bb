// Platform threads: real host threads with names, a registry of the live
// ones, suspended creation and the RTOS-style kill.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock_threads.h"
#include "platform/os/os.h"

struct OsThread {
  std::string name;
  int priority = 0;
  size_t stack_size = 0;
  OsThreadEntry entry = nullptr;
  void* arg = nullptr;
  uint64_t id = 0;
  ClkThread clk;

  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool resumed = false;
  bool killed_before_start = false;
  uint64_t lineage = 0;  // its creator's at its creation
};

namespace {

// Host stacks are far larger than the RTOS ones the callers ask for: the
// sanitizers and host library calls need room the board never did.
constexpr size_t kMinHostStack = 1024 * 1024;
constexpr auto kKillWaitLimit = std::chrono::seconds(2);

struct ThreadRegistry {
  std::mutex mu;
  std::condition_variable ended_cv;
  std::vector<OsThread*> live;
  std::atomic<uint64_t> next_id{1};
};

ThreadRegistry& registry() {
  static ThreadRegistry* r = new ThreadRegistry;
  return *r;
}

thread_local OsThread* tl_self = nullptr;
thread_local uint64_t tl_foreign_id = 0;
thread_local uint64_t tl_lineage = 0;

// Registry lock held.
OsThread* find_live(ThreadRegistry& r, uint64_t id) {
  for (OsThread* t : r.live) {
    if (t->id == id) return t;
  }
  return nullptr;
}

// Runs when the thread's entry returns or the thread is ended (pthread_exit
// unwinds through this frame).
struct ThreadEnd {
  OsThread* t;
  ~ThreadEnd() {
    clk_thread_end();
    tl_self = nullptr;
    ThreadRegistry& r = registry();
    {
      std::lock_guard<std::mutex> g(r.mu);
      r.live.erase(std::remove(r.live.begin(), r.live.end(), t), r.live.end());
      r.ended_cv.notify_all();
    }
    delete t;
  }
};

void* thread_main(void* p) {
  auto* t = static_cast<OsThread*>(p);
  tl_self = t;
  tl_lineage = t->lineage;
  clk_thread_bind(&t->clk);
  char host_name[16];
  std::snprintf(host_name, sizeof host_name, "%s", t->name.c_str());
  pthread_setname_np(pthread_self(), host_name);
  bool run;
  {
    std::unique_lock<std::mutex> lk(t->gate_mu);
    t->gate_cv.wait(lk, [t] { return t->resumed || t->killed_before_start; });
    run = t->resumed && !t->killed_before_start;
  }
  ThreadEnd end{t};
  if (run) t->entry(t->arg);
  return nullptr;
}

}  // namespace

OsThread* os_thread_create(const char* name, int priority, size_t stack_size, OsThreadEntry entry,
                           void* arg) {
  if (entry == nullptr) return nullptr;
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { clk_set_exit_fn([] { os_thread_exit(); }); });

  ThreadRegistry& r = registry();
  auto t = std::make_unique<OsThread>();
  t->name = name != nullptr ? name : "";
  t->priority = priority;
  t->stack_size = stack_size;
  t->entry = entry;
  t->arg = arg;
  t->id = r.next_id.fetch_add(1);
  t->lineage = tl_lineage;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, std::max(stack_size, kMinHostStack));

  OsThread* raw = t.get();
  {
    std::lock_guard<std::mutex> g(r.mu);
    r.live.push_back(raw);
  }
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, thread_main, raw);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::lock_guard<std::mutex> g(r.mu);
    r.live.erase(std::remove(r.live.begin(), r.live.end(), raw), r.live.end());
    return nullptr;
  }
  return t.release();  // owned by the thread from here on
}

void os_thread_resume(OsThread* t) {
  if (t == nullptr) return;
  std::lock_guard<std::mutex> g(t->gate_mu);
  if (t->resumed || t->killed_before_start) return;
  // Counted as running before it can run, so an advance waits for it.
  clk_thread_start(&t->clk);
  t->resumed = true;
  t->gate_cv.notify_all();
}

void os_thread_exit() { pthread_exit(nullptr); }

OsThread* os_thread_self() { return tl_self; }

const char* os_thread_name(const OsThread* t) { return t != nullptr ? t->name.c_str() : ""; }

int os_thread_priority(const OsThread* t) { return t != nullptr ? t->priority : 0; }

size_t os_thread_stack_size(const OsThread* t) { return t != nullptr ? t->stack_size : 0; }

uint64_t os_thread_id(const OsThread* t) { return t != nullptr ? t->id : 0; }

uint64_t os_thread_self_id() {
  if (tl_self != nullptr) return tl_self->id;
  if (tl_foreign_id == 0) tl_foreign_id = registry().next_id.fetch_add(1);
  return tl_foreign_id;
}

bool os_thread_is_blocked(const OsThread* t) {
  return t != nullptr && clk_thread_is_blocked(&t->clk);
}

void os_thread_delay_ticks(uint32_t ticks) {
  clk_sleep_us(static_cast<uint64_t>(ticks) * kClkTickUs);
}

void os_thread_foreach(void (*fn)(const OsThread* t, void* ctx), void* ctx) {
  ThreadRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.mu);
  for (const OsThread* t : r.live) fn(t, ctx);
}

int os_thread_count() {
  ThreadRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.mu);
  return static_cast<int>(r.live.size());
}

bool os_thread_alive(uint64_t id) {
  ThreadRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.mu);
  return find_live(r, id) != nullptr;
}

int os_thread_name_of(uint64_t id, char* buf, size_t len) {
  ThreadRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.mu);
  OsThread* t = find_live(r, id);
  if (t == nullptr) return -1;
  if (buf != nullptr && len > 0) std::snprintf(buf, len, "%s", t->name.c_str());
  return 0;
}

int os_thread_kill(uint64_t id) {
  if (id == os_thread_self_id()) os_thread_exit();
  ThreadRegistry& r = registry();
  ClkWaiter* pinned = nullptr;
  {
    std::lock_guard<std::mutex> g(r.mu);
    OsThread* t = find_live(r, id);
    if (t == nullptr) return -1;
    std::lock_guard<std::mutex> gate(t->gate_mu);
    if (!t->resumed) {
      t->killed_before_start = true;
      t->gate_cv.notify_all();
    } else {
      pinned = clk_thread_request_kill(&t->clk);
    }
  }
  // The pinned wait keeps its thread (and so its frame) alive until woken.
  clk_waiter_wake(pinned);

  OsBlockingScope blocked;
  std::unique_lock<std::mutex> lk(r.mu);
  r.ended_cv.wait_for(lk, kKillWaitLimit, [&] {
    OsThread* t = find_live(r, id);
    return t == nullptr || clk_thread_in_host_call(&t->clk);
  });
  return 0;
}

OsBlockingScope::OsBlockingScope() { clk_blocking_enter(); }
OsBlockingScope::~OsBlockingScope() { clk_blocking_leave(); }

uint64_t os_thread_lineage() { return tl_lineage; }

void os_thread_lineage_set(uint64_t word) { tl_lineage = word; }
