// Fixed tables of registered callbacks. An entry type has `used` and `seq`
// fields; seq numbers the registrations, so a walk can call the entries
// newest first or oldest first. A full table refuses a new entry.
//
// A walk finds each next entry afresh and calls out with a copy of it, so a
// callback may register or unregister entries (itself included): an entry
// unregistered during the walk is not called any more, one registered during
// the walk is first called by the next walk. walk() takes the table's lock
// for each step and gives it while it calls out; walk_held() is for a table
// whose (recursive) lock the caller holds for the whole walk.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/proto/pdep_lock.h"

namespace handler_list {

enum class Order { NewestFirst, OldestFirst };

inline uint64_t next_seq() {
  static std::atomic<uint64_t> seq{0};
  return ++seq;
}

// Stores e in a free slot (caller holds the table's lock); null when full.
template <class E, size_t N>
E* add(std::array<E, N>& table, E e) {
  for (auto& slot : table) {
    if (slot.used) continue;
    slot = e;
    slot.used = true;
    slot.seq = next_seq();
    return &slot;
  }
  return nullptr;
}

// The used entries in the given order (caller holds the table's lock); their
// count.
template <class E, size_t N>
size_t ordered(std::array<E, N>& table, std::array<E*, N>& out, Order order = Order::NewestFirst) {
  const auto before = [order](const E* a, const E* b) {
    return order == Order::NewestFirst ? a->seq > b->seq : a->seq < b->seq;
  };
  size_t n = 0;
  for (auto& slot : table) {
    if (!slot.used) continue;
    size_t j = n++;
    for (; j > 0 && before(&slot, out[j - 1]); --j) out[j] = out[j - 1];
    out[j] = &slot;
  }
  return n;
}

namespace detail {

// A walk's position: the entries it may still call lie strictly between lo
// and hi (by seq).
struct Cursor {
  uint64_t lo = 0;
  uint64_t hi = UINT64_MAX;
};

template <class E, size_t N>
Cursor start(const std::array<E, N>& table) {
  uint64_t newest = 0;
  for (const auto& slot : table) {
    if (slot.used && slot.seq > newest) newest = slot.seq;
  }
  return Cursor{0, newest + 1};
}

// Copies the next entry of the walk into out and moves the cursor past it;
// false when none is left.
template <class E, size_t N>
bool next(const std::array<E, N>& table, Order order, Cursor& c, E& out) {
  bool found = false;
  for (const auto& slot : table) {
    if (!slot.used || slot.seq <= c.lo || slot.seq >= c.hi) continue;
    const bool better = order == Order::NewestFirst ? slot.seq > out.seq : slot.seq < out.seq;
    if (!found || better) {
      out = slot;
      found = true;
    }
  }
  if (found) (order == Order::NewestFirst ? c.hi : c.lo) = out.seq;
  return found;
}

}  // namespace detail

// Calls fn(copy of entry) for every used entry in order, with the caller
// holding the table's recursive lock throughout; fn returns true to stop.
template <class E, size_t N, class F>
void walk_held(std::array<E, N>& table, Order order, F&& fn) {
  detail::Cursor c = detail::start(table);
  for (;;) {
    E copy{};
    if (!detail::next(table, order, c, copy)) return;
    if (fn(copy)) return;
  }
}

// Calls fn(copy of entry) for every used entry in order; take() returns the
// guard of the table's lock, held while the walk looks for the next entry and
// given during each call. fn returns true to stop.
template <class E, size_t N, class Take, class F>
void walk(std::array<E, N>& table, Take&& take, Order order, F&& fn) {
  detail::Cursor c{};
  bool started = false;
  for (;;) {
    E copy{};
    {
      auto g = take();
      if constexpr (requires { g.held(); }) {
        if (!g.held()) return;
      }
      if (!started) {
        c = detail::start(table);
        started = true;
      }
      if (!detail::next(table, order, c, copy)) return;
    }
    if (fn(copy)) return;
  }
}

// The walk of a table guarded by a named protocol lock, newest first.
template <class E, size_t N, class F>
void walk(std::array<E, N>& table, LockId lock, F&& fn) {
  if (!lock) return;
  walk(table, [lock] { return PdepLockGuard(lock, __LINE__, "handlers"); }, Order::NewestFirst, std::forward<F>(fn));
}

}  // namespace handler_list
