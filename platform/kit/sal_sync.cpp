// Kit mutexes (always recursive) and semaphores.
#include <memory>

#include "platform/kit/sal.h"
#include "platform/os/os.h"

struct sal_mutex_s {
  explicit sal_mutex_s(const char* name) : m(true, name) {}
  OsMutex m;
};

struct sal_sem_s {
  sal_sem_s(uint32_t initial, uint32_t max, const char* name) : s(initial, max, name) {}
  OsSemaphore s;
};

sal_mutex_t sal_mutex_create(const char* name) { return std::make_unique<sal_mutex_s>(name).release(); }

void sal_mutex_destroy(sal_mutex_t m) { std::unique_ptr<sal_mutex_s> owned(m); }

int sal_mutex_take(sal_mutex_t m, int usec) {
  if (m == nullptr) return -1;
  return m->m.lock(usec < 0 ? kOsForever : usec) ? 0 : -1;
}

int sal_mutex_give(sal_mutex_t m) {
  if (m == nullptr || !m->m.held_by_caller()) return -1;
  m->m.unlock();
  return 0;
}

sal_sem_t sal_sem_create(const char* name, int binary, int initial_count) {
  uint32_t max = binary != 0 ? 1 : UINT32_MAX;
  uint32_t initial = initial_count > 0 ? static_cast<uint32_t>(initial_count) : 0;
  return std::make_unique<sal_sem_s>(initial, max, name).release();
}

void sal_sem_destroy(sal_sem_t s) { std::unique_ptr<sal_sem_s> owned(s); }

int sal_sem_take(sal_sem_t s, int usec) {
  if (s == nullptr) return -1;
  return s->s.wait(usec < 0 ? kOsForever : usec) ? 0 : -1;
}

int sal_sem_give(sal_sem_t s) {
  if (s == nullptr) return -1;
  s->s.post();
  return 0;
}
