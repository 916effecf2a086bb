// A call run in a platform thread of its own, for tests on the manual clock:
// a clock advance waits until the thread sits in its next wait.
#pragma once

#include <unistd.h>

#include <atomic>
#include <functional>

#include "platform/os/os.h"

class PlatformCall {
 public:
  explicit PlatformCall(std::function<void()> fn) : fn_(std::move(fn)) {
    OsThread* t = os_thread_create("test call", 8, 1 << 20, entry, this);
    if (t == nullptr) return;
    id_ = os_thread_id(t);
    os_thread_resume(t);
  }
  ~PlatformCall() { wait(10000); }
  PlatformCall(const PlatformCall&) = delete;
  PlatformCall& operator=(const PlatformCall&) = delete;
  bool started() const { return id_ != 0; }
  bool done() const { return done_.load(); }
  // True when fn ended within ms of real time (its thread is gone too).
  bool wait(int ms) {
    for (int i = 0; i < ms && (!done_.load() || os_thread_alive(id_)); ++i) usleep(1000);
    return done_.load() && !os_thread_alive(id_);
  }

 private:
  static void entry(void* arg) {
    auto* self = static_cast<PlatformCall*>(arg);
    self->fn_();
    self->done_.store(true);
  }
  std::function<void()> fn_;
  std::atomic<bool> done_{false};
  uint64_t id_ = 0;
};
