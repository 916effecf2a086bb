#include "platform/os/cpuload.h"

#include <time.h>

#include <array>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/os/os.h"

struct OsCpuLoad {
  std::mutex lock;
  // Ring of the CPU microseconds used in each of the last 100 samples.
  std::array<uint64_t, 100> used_us{};
  size_t next = 0;
  size_t filled = 0;
  uint64_t last_cpu_us = 0;
  uint64_t last_wall_us = 0;
  std::array<uint64_t, 100> wall_us{};
  OsAlarm* alarm = nullptr;
};

namespace {

uint64_t process_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void sample(void* arg) {
  auto* l = static_cast<OsCpuLoad*>(arg);
  uint64_t cpu = process_cpu_us();
  uint64_t wall = clk_now_us();
  std::lock_guard<std::mutex> g(l->lock);
  l->used_us[l->next] = cpu - l->last_cpu_us;
  l->wall_us[l->next] = wall - l->last_wall_us;
  l->last_cpu_us = cpu;
  l->last_wall_us = wall;
  l->next = (l->next + 1) % l->used_us.size();
  if (l->filled < l->used_us.size()) ++l->filled;
}

uint32_t window(const OsCpuLoad& l, size_t samples) {
  uint64_t used = 0, wall = 0;
  size_t n = samples < l.filled ? samples : l.filled;
  for (size_t i = 1; i <= n; ++i) {
    size_t k = (l.next + l.used_us.size() - i) % l.used_us.size();
    used += l.used_us[k];
    wall += l.wall_us[k];
  }
  if (wall == 0) return 0;
  uint64_t pct = used * 100 / wall;
  return static_cast<uint32_t>(pct > 100 ? 100 : pct);
}

}  // namespace

OsCpuLoad* os_cpuload_create() {
  static OsCpuLoad load;  // one measurement for the whole run
  std::lock_guard<std::mutex> g(load.lock);
  if (load.alarm == nullptr) {
    load.last_cpu_us = process_cpu_us();
    load.last_wall_us = clk_now_us();
    load.alarm = os_alarm_create(10, 10, sample, &load);
    if (load.alarm == nullptr) return nullptr;
  }
  return &load;
}

void os_cpuload_get(const OsCpuLoad* load, uint32_t* a01, uint32_t* a1, uint32_t* a10) {
  if (load == nullptr) return;
  auto& l = const_cast<OsCpuLoad&>(*load);
  std::lock_guard<std::mutex> g(l.lock);
  if (a01 != nullptr) *a01 = window(l, 1);
  if (a1 != nullptr) *a1 = window(l, 10);
  if (a10 != nullptr) *a10 = window(l, 100);
}
