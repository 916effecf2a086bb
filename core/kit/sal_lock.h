// A kit mutex held for a scope. A null mutex (not made yet, or already
// dropped) is not taken.
#pragma once

#include "platform/kit/sal.h"

class SalLock {
 public:
  // take false: nothing is held (the caller already holds the mutex).
  explicit SalLock(sal_mutex_t m, bool take = true) : m_(take ? m : nullptr) {
    if (m_ != nullptr) sal_mutex_take(m_, sal_mutex_FOREVER);
  }
  ~SalLock() { release(); }
  SalLock(const SalLock&) = delete;
  SalLock& operator=(const SalLock&) = delete;

  // Gives the mutex back before the scope ends.
  void release() {
    if (m_ != nullptr) sal_mutex_give(m_);
    m_ = nullptr;
  }

 private:
  sal_mutex_t m_;
};
