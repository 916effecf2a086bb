// Waits on the real clock for a state that another thread brings about,
// for the few tests that cannot run on the manual clock alone: the
// condition is polled until it holds or a deadline passes. The deadline
// only bounds a hang; a busy machine makes the wait longer, never the
// verdict different.
#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace test_wait {

inline constexpr std::chrono::milliseconds kDeadline{60000};

// Polls cond every poll until it holds (true) or deadline passes (false);
// between polls runs step (say, a move of the manual clock).
template <class Cond, class Step>
bool wait_until(Cond&& cond, Step&& step, std::chrono::milliseconds deadline = kDeadline,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    step();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

template <class Cond>
bool wait_until(Cond&& cond, std::chrono::milliseconds deadline = kDeadline) {
  return wait_until(std::forward<Cond>(cond), [] {}, deadline);
}

}  // namespace test_wait
