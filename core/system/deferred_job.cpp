#include "core/system/deferred_job.h"

#include <mutex>

#include "platform/kit/sal.h"

namespace {

constexpr int kStackSize = 65536;
constexpr int kPriority = 100;

struct Job {
  uint32_t delay_s;
  DeferredJobFn fn;
  void* arg;
};

std::mutex g_run_mu;

void job_thread(void* p) {
  Job job = *static_cast<Job*>(p);
  sal_free(p);
  sal_sleep(static_cast<int>(job.delay_s));
  std::lock_guard<std::mutex> lk(g_run_mu);
  job.fn(job.arg);
}

}  // namespace

int deferred_job_add(const char* name, uint32_t delay_s, DeferredJobFn fn, void* arg) {
  if (fn == nullptr) return -1;
  auto* job = static_cast<Job*>(sal_alloc(sizeof(Job), "deferred_job"));
  if (job == nullptr) return -1;
  *job = Job{delay_s, fn, arg};
  sal_thread_t t = sal_thread_create(name, kStackSize, kPriority, job_thread, job);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    sal_free(job);
    return -1;
  }
  return 0;
}
