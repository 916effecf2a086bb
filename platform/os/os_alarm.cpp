// Alarms: one "alarm" thread fires them on 10 ms tick boundaries of the
// platform clock.
#include <algorithm>
#include <vector>

#include "platform/os/os.h"

struct OsAlarm {
  uint64_t due_tick = 0;
  uint32_t period = 0;
  OsAlarmFn fn = nullptr;
  void* arg = nullptr;
  uint64_t seq = 0;       // creation order breaks ties between equal ticks
  bool free_after = false;  // deleted from inside its own callback
};

namespace {

// Priority of the alarm thread: above every application thread.
constexpr int kAlarmThreadPriority = 1;

struct AlarmState {
  std::mutex m;
  std::condition_variable cv;
  std::vector<OsAlarm*> active;
  OsAlarm* running = nullptr;
  bool changed = false;
  bool started = false;
  uint64_t thread_id = 0;
  uint64_t next_seq = 0;
};

AlarmState& alarms() {
  static AlarmState* s = new AlarmState;
  return *s;
}

bool is_active(const AlarmState& s, const OsAlarm* a) {
  return std::find(s.active.begin(), s.active.end(), a) != s.active.end();
}

void remove_active(AlarmState& s, OsAlarm* a) {
  s.active.erase(std::remove(s.active.begin(), s.active.end(), a), s.active.end());
}

void alarm_thread(void*) {
  AlarmState& s = alarms();
  std::unique_lock<std::mutex> lk(s.m);
  s.thread_id = os_thread_self_id();
  for (;;) {
    uint64_t deadline = kClkForever;
    for (const OsAlarm* a : s.active) deadline = std::min(deadline, a->due_tick * kClkTickUs);
    s.changed = false;
    clk_wait_until(lk, s.cv, deadline, [&] { return s.changed; });

    const uint64_t now_tick = clk_now_us() / kClkTickUs;
    std::vector<OsAlarm*> due;
    for (OsAlarm* a : s.active) {
      if (a->due_tick <= now_tick) due.push_back(a);
    }
    std::sort(due.begin(), due.end(), [](const OsAlarm* x, const OsAlarm* y) {
      return x->due_tick != y->due_tick ? x->due_tick < y->due_tick : x->seq < y->seq;
    });
    for (OsAlarm* a : due) {
      if (!is_active(s, a)) continue;  // deleted by an earlier callback
      if (a->period != 0) {
        do {
          a->due_tick += a->period;
        } while (a->due_tick <= now_tick);
      } else {
        remove_active(s, a);
      }
      s.running = a;
      lk.unlock();
      a->fn(a->arg);
      lk.lock();
      s.running = nullptr;
      if (a->free_after) delete a;
      clk_notify_all(s.cv);
    }
  }
}

}  // namespace

OsAlarm* os_alarm_create(uint32_t first_ticks, uint32_t period_ticks, OsAlarmFn fn, void* arg) {
  if (fn == nullptr) return nullptr;
  AlarmState& s = alarms();
  std::lock_guard<std::mutex> g(s.m);
  if (!s.started) {
    OsThread* t = os_thread_create("alarm", kAlarmThreadPriority, 16384, alarm_thread, nullptr);
    if (t == nullptr) return nullptr;
    os_thread_resume(t);
    s.started = true;
  }
  auto* a = new OsAlarm;
  a->due_tick = clk_now_us() / kClkTickUs + (first_ticks == 0 ? 1 : first_ticks);
  a->period = period_ticks;
  a->fn = fn;
  a->arg = arg;
  a->seq = s.next_seq++;
  s.active.push_back(a);
  s.changed = true;
  clk_notify_all(s.cv);
  return a;
}

void os_alarm_delete(OsAlarm* a) {
  if (a == nullptr) return;
  AlarmState& s = alarms();
  std::unique_lock<std::mutex> lk(s.m);
  remove_active(s, a);
  s.changed = true;
  clk_notify_all(s.cv);
  if (s.running == a) {
    if (os_thread_self_id() == s.thread_id) {
      a->free_after = true;  // its own callback: freed when it returns
      return;
    }
    clk_wait_until(lk, s.cv, kClkForever, [&] { return s.running != a; });
  }
  delete a;
}
