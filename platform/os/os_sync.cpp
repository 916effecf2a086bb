// Mutexes, semaphores, event flags and the scheduler lock. Every wait goes
// through clk_wait_until so that manual time drives the timeouts.
#include <string>

#include "platform/os/os.h"

namespace {

uint64_t deadline_for(int64_t timeout_us) {
  if (timeout_us < 0) return kClkForever;
  return clk_deadline_after_us(static_cast<uint64_t>(timeout_us));
}

}  // namespace

// ---- OsMutex -----------------------------------------------------------------

struct OsMutex::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool recursive = false;
  std::string name;
  uint64_t owner = 0;
  uint32_t depth = 0;
  // Threads waiting for it: an unlock with none to wake skips the clock's
  // waiter list (a mutex is mostly free when taken).
  uint32_t waiting = 0;
};

OsMutex::OsMutex(bool recursive, const char* name) : impl_(new Impl) {
  impl_->recursive = recursive;
  impl_->name = name != nullptr ? name : "";
}

OsMutex::~OsMutex() { delete impl_; }

bool OsMutex::lock(int64_t timeout_us) {
  const uint64_t self = os_thread_self_id();
  std::unique_lock<std::mutex> lk(impl_->m);
  if (impl_->recursive && impl_->depth > 0 && impl_->owner == self) {
    ++impl_->depth;
    return true;
  }
  // A plain mutex taken twice by its owner blocks, as on the RTOS.
  if (impl_->depth != 0) {
    // Counted under the mutex from before the wait to after it, also when a
    // killed thread leaves from inside the wait, so that an unlock never
    // misses a waiter.
    struct Waiting {
      uint32_t& n;
      explicit Waiting(uint32_t& count) : n(count) { ++n; }
      ~Waiting() { --n; }
      Waiting(const Waiting&) = delete;
      Waiting& operator=(const Waiting&) = delete;
    } waiting(impl_->waiting);
    if (!clk_wait_until(lk, impl_->cv, deadline_for(timeout_us), [this] { return impl_->depth == 0; })) {
      return false;
    }
  }
  impl_->owner = self;
  impl_->depth = 1;
  return true;
}

void OsMutex::unlock() {
  const uint64_t self = os_thread_self_id();
  std::lock_guard<std::mutex> g(impl_->m);
  if (impl_->depth == 0 || impl_->owner != self) return;  // not ours: ignored
  if (--impl_->depth == 0) {
    impl_->owner = 0;
    if (impl_->waiting > 0) clk_notify_all(impl_->cv);
  }
}

const char* OsMutex::name() const { return impl_->name.c_str(); }

bool OsMutex::held_by_caller() const {
  const uint64_t self = os_thread_self_id();
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->depth > 0 && impl_->owner == self;
}

// ---- OsSemaphore ---------------------------------------------------------------

struct OsSemaphore::Impl {
  mutable std::mutex m;
  std::condition_variable cv;
  uint32_t count = 0;
  uint32_t max = UINT32_MAX;
  std::string name;
};

OsSemaphore::OsSemaphore(uint32_t initial, uint32_t max, const char* name) : impl_(new Impl) {
  impl_->max = max == 0 ? 1 : max;
  impl_->count = initial > impl_->max ? impl_->max : initial;
  impl_->name = name != nullptr ? name : "";
}

OsSemaphore::~OsSemaphore() { delete impl_; }

bool OsSemaphore::wait(int64_t timeout_us) {
  std::unique_lock<std::mutex> lk(impl_->m);
  if (!clk_wait_until(lk, impl_->cv, deadline_for(timeout_us), [this] { return impl_->count > 0; })) {
    return false;
  }
  --impl_->count;
  return true;
}

void OsSemaphore::post() {
  std::lock_guard<std::mutex> g(impl_->m);
  if (impl_->count < impl_->max) ++impl_->count;
  clk_notify_all(impl_->cv);
}

uint32_t OsSemaphore::value() const {
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->count;
}

// ---- OsEventFlags --------------------------------------------------------------

struct OsEventFlags::Impl {
  mutable std::mutex m;
  std::condition_variable cv;
  uint32_t flags = 0;
};

OsEventFlags::OsEventFlags() : impl_(new Impl) {}
OsEventFlags::~OsEventFlags() { delete impl_; }

void OsEventFlags::set(uint32_t bits) {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->flags |= bits;
  clk_notify_all(impl_->cv);
}

void OsEventFlags::clear(uint32_t bits) {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->flags &= ~bits;
}

uint32_t OsEventFlags::peek() const {
  std::lock_guard<std::mutex> g(impl_->m);
  return impl_->flags;
}

uint32_t OsEventFlags::wait(uint32_t bits, uint32_t mode, int64_t timeout_us) {
  if (bits == 0) return 0;
  const bool any = (mode & kOr) != 0;
  std::unique_lock<std::mutex> lk(impl_->m);
  auto satisfied = [&] {
    uint32_t hit = impl_->flags & bits;
    return any ? hit != 0 : hit == bits;
  };
  if (!clk_wait_until(lk, impl_->cv, deadline_for(timeout_us), satisfied)) return 0;
  uint32_t result = impl_->flags;
  if ((mode & kClear) != 0) impl_->flags &= ~bits;
  return result;
}

// ---- scheduler lock --------------------------------------------------------------

namespace {
OsMutex& sched_mutex() {
  static OsMutex* m = new OsMutex(true, "sched");
  return *m;
}
}  // namespace

void os_sched_lock() { sched_mutex().lock(); }
void os_sched_unlock() { sched_mutex().unlock(); }
