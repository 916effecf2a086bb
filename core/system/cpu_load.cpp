#include "core/system/cpu_load.h"

#include <atomic>
#include <cstddef>

#include "platform/kit/sal.h"
#include "platform/os/cpuload.h"
#include "platform/os/os.h"

namespace {

constexpr int kCpuloadPriority = 4;
constexpr size_t kCpuloadStack = 1024;

std::atomic<OsCpuLoad*> g_cpuload{nullptr};

void cpuload_thread(void*) {
  g_cpuload.store(os_cpuload_create());
  sal_thread_exit(0);
}

}  // namespace

OsCpuLoad* system_cpuload() { return g_cpuload.load(); }

void cpuload_start() {
  OsThread* t = os_thread_create("cpuload", kCpuloadPriority, kCpuloadStack, cpuload_thread, nullptr);
  if (t != nullptr) os_thread_resume(t);
}
