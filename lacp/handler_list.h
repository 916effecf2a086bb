// Fixed tables of registered callbacks for the port platform layer and the
// aggregator registries. An entry type has `used` and `seq` fields; the
// most recent registration comes first when the table is walked, and the
// walk gives the table's lock while it calls out, so a callback may register
// or unregister entries.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/proto/pdep_lock.h"

namespace lacp_handlers {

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

// The used entries, newest first (caller holds the table's lock); their count.
template <class E, size_t N>
size_t newest_first(std::array<E, N>& table, std::array<E*, N>& out) {
  size_t n = 0;
  for (auto& slot : table) {
    if (!slot.used) continue;
    size_t j = n++;
    for (; j > 0 && out[j - 1]->seq < slot.seq; --j) out[j] = out[j - 1];
    out[j] = &slot;
  }
  return n;
}

// Calls fn(copy of entry) for every used entry, newest first, with the lock
// given during each call; fn returns true to stop the walk.
template <class E, size_t N, class F>
void walk(std::array<E, N>& table, LockId lock, F&& fn) {
  if (!lock) return;
  uint64_t below = UINT64_MAX;
  for (;;) {
    E copy{};
    bool found = false;
    {
      PdepLockGuard g(lock, __LINE__, "handlers");
      if (!g.held()) return;
      for (const auto& slot : table) {
        if (slot.used && slot.seq < below && (!found || slot.seq > copy.seq)) {
          copy = slot;
          found = true;
        }
      }
    }
    if (!found) return;
    below = copy.seq;
    if (fn(copy)) return;
  }
}

}  // namespace lacp_handlers
