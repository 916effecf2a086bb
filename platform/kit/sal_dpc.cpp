// Deferred calls, run one at a time by the kit's thread "bcmDPC".
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/kit/bcm_types.h"
#include "platform/kit/sal_internal.h"
#include "platform/os/os.h"

namespace {

constexpr int kDpcStack = 16384;

struct DpcEntry {
  sal_dpc_fn_t fn;
  void* owner;
  void* p2;
  void* p3;
  void* p4;
};

struct DpcState {
  std::mutex m;
  std::condition_variable cv;
  std::deque<DpcEntry> ready;
  std::map<std::pair<uint64_t, uint64_t>, DpcEntry> timed;  // (due, order queued)
  uint64_t seq = 0;
  bool started = false;
  bool changed = false;
  uint64_t thread_id = 0;
  bool running = false;
  void* running_owner = nullptr;
  uint64_t run_count = 0;
};

DpcState& dpc() {
  static DpcState* s = new DpcState;
  return *s;
}

size_t queued(const DpcState& s) { return s.ready.size() + s.timed.size(); }

void dpc_thread(void*) {
  DpcState& s = dpc();
  std::unique_lock<std::mutex> lk(s.m);
  s.thread_id = os_thread_self_id();
  for (;;) {
    const uint64_t now = clk_now_us();
    while (!s.timed.empty() && s.timed.begin()->first.first <= now) {
      s.ready.push_back(s.timed.begin()->second);
      s.timed.erase(s.timed.begin());
    }
    if (s.ready.empty()) {
      uint64_t deadline = s.timed.empty() ? kClkForever : s.timed.begin()->first.first;
      s.changed = false;
      clk_wait_until(lk, s.cv, deadline, [&] { return s.changed; });
      continue;
    }
    DpcEntry e = s.ready.front();
    s.ready.pop_front();
    s.running = true;
    s.running_owner = e.owner;
    ++s.run_count;
    lk.unlock();
    e.fn(e.owner, e.p2, e.p3, e.p4);
    lk.lock();
    s.running = false;
    s.running_owner = nullptr;
    clk_notify_all(s.cv);
  }
}

// Lock held.
bool ensure_started(DpcState& s) {
  if (s.started) return true;
  if (sal_thread_create_kit("bcmDPC", kDpcStack, dpc_thread, nullptr) == SAL_THREAD_ERROR) return false;
  s.started = true;
  return true;
}

int enqueue(uint64_t due, bool immediate, sal_dpc_fn_t fn, void* owner, void* p2, void* p3, void* p4) {
  if (fn == nullptr) return BCM_E_PARAM;
  DpcState& s = dpc();
  std::lock_guard<std::mutex> g(s.m);
  if (queued(s) >= static_cast<size_t>(kSalDpcQueueSize)) return BCM_E_FULL;
  if (!ensure_started(s)) return BCM_E_RESOURCE;
  DpcEntry e{fn, owner, p2, p3, p4};
  if (immediate) {
    s.ready.push_back(e);
  } else {
    s.timed.emplace(std::make_pair(due, s.seq++), e);
  }
  s.changed = true;
  clk_notify_all(s.cv);
  return BCM_E_NONE;
}

// Lock held.
void drop_owner(DpcState& s, void* owner) {
  for (auto it = s.ready.begin(); it != s.ready.end();) {
    it = it->owner == owner ? s.ready.erase(it) : it + 1;
  }
  for (auto it = s.timed.begin(); it != s.timed.end();) {
    it = it->second.owner == owner ? s.timed.erase(it) : std::next(it);
  }
}

}  // namespace

int sal_dpc(sal_dpc_fn_t fn, void* owner, void* p2, void* p3, void* p4) {
  return enqueue(0, true, fn, owner, p2, p3, p4);
}

int sal_dpc_time(int usec, sal_dpc_fn_t fn, void* owner, void* p2, void* p3, void* p4) {
  if (usec < 0) return BCM_E_PARAM;
  return enqueue(clk_deadline_after_us(static_cast<uint64_t>(usec)), false, fn, owner, p2, p3, p4);
}

void sal_dpc_cancel(void* owner) {
  DpcState& s = dpc();
  std::unique_lock<std::mutex> lk(s.m);
  drop_owner(s, owner);
  if (s.running && s.running_owner == owner && os_thread_self_id() != s.thread_id) {
    const uint64_t run = s.run_count;
    clk_wait_until(lk, s.cv, kClkForever, [&] { return !s.running || s.run_count != run; });
    // The call may have queued itself again before it returned.
    drop_owner(s, owner);
  }
}

int sal_dpc_pending() {
  DpcState& s = dpc();
  std::lock_guard<std::mutex> g(s.m);
  return static_cast<int>(queued(s)) + (s.running ? 1 : 0);
}

int sal_core_init() {
  DpcState& s = dpc();
  std::lock_guard<std::mutex> g(s.m);
  return ensure_started(s) ? 0 : -1;
}
