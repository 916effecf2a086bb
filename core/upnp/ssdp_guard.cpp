#include "core/upnp/ssdp_guard.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

constexpr uint32_t kMaxWindowS = 5;

// A generic cell rate step: the time at which the credit would be whole
// again after one more search, or 0 when the credit is spent.
uint64_t next_full(uint64_t full_us, uint64_t now_us, uint32_t burst, uint64_t interval_us) {
  const uint64_t from = std::max(full_us, now_us);
  if (from - now_us > uint64_t{burst - 1} * interval_us) return 0;
  return from + interval_us;
}

}  // namespace

bool ssdp_subnet_from_text(const char* address, const char* netmask, SsdpSubnet* out) {
  if (address == nullptr || netmask == nullptr || out == nullptr) return false;
  in_addr a{};
  in_addr m{};
  if (inet_pton(AF_INET, address, &a) != 1 || inet_pton(AF_INET, netmask, &m) != 1) return false;
  const uint32_t mask = ntohl(m.s_addr);
  const uint32_t hosts = ~mask;
  if (mask == 0 || (hosts & (hosts + 1)) != 0) return false;
  *out = SsdpSubnet{ntohl(a.s_addr), mask, false};
  return true;
}

bool ssdp_source_on_subnet(const SsdpSubnet& net, uint32_t source) {
  if (net.loopback_only) return (source >> 24) == 127;
  if (net.mask == 0 || (source & net.mask) != (net.address & net.mask) || source == net.address) return false;
  // On /31 and /32 links every address is a host.
  if (net.mask >= 0xfffffffeu) return true;
  const uint32_t host = source & ~net.mask;
  return host != 0 && host != ~net.mask;
}

uint64_t ssdp_search_window_us(uint32_t mx) {
  const uint32_t s = std::clamp<uint32_t>(mx, 1, kMaxWindowS);
  return uint64_t{s} * 1000000u;
}

uint32_t SsdpRateLimit::source_of(const SsdpAsk& ask) { return ntohl(ask.peer.sin_addr.s_addr); }

SsdpRateLimit::Source& SsdpRateLimit::remember(uint32_t source, uint64_t now_us) {
  Source* free_slot = nullptr;
  Source* stalest = nullptr;
  Source* earliest_full = &sources_[0];
  for (Source& s : sources_) {
    if (s.used && s.source == source) return s;
    if (!s.used) {
      if (free_slot == nullptr) free_slot = &s;
      continue;
    }
    // Forgetting a source whose credit is whole and that was heard from
    // longest ago changes least: it would go first all the same.
    if (s.full_us <= now_us && (stalest == nullptr || s.heard < stalest->heard)) stalest = &s;
    if (s.full_us < earliest_full->full_us) earliest_full = &s;
  }
  Source* slot = free_slot != nullptr ? free_slot : stalest != nullptr ? stalest : earliest_full;
  *slot = Source{source, 0, 0, true};
  return *slot;
}

bool SsdpRateLimit::total_credit(uint64_t now_us) const {
  return next_full(total_full_us_, now_us, kSsdpTotalBurst, kSsdpTotalIntervalUs) != 0;
}

bool SsdpRateLimit::count_answer(uint32_t source, uint64_t now_us) {
  Source& s = remember(source, now_us);
  const uint64_t next = next_full(s.full_us, now_us, kSsdpSourceBurst, kSsdpSourceIntervalUs);
  if (next == 0) return false;
  s.full_us = next;
  s.heard = std::max(s.heard, now_us + 1);
  total_full_us_ = next_full(total_full_us_, now_us, kSsdpTotalBurst, kSsdpTotalIntervalUs);
  return true;
}

void SsdpRateLimit::drop_expired(uint64_t now_us) {
  for (Held& h : held_)
    if (h.used && h.ask.deadline_us < now_us) h.used = false;
}

SsdpRateLimit::Held* SsdpRateLimit::next_held(uint64_t now_us) {
  drop_expired(now_us);
  Held* best = nullptr;
  for (Held& h : held_)
    if (h.used && (best == nullptr || h.rank < best->rank || (h.rank == best->rank && h.order < best->order)))
      best = &h;
  return best;
}

SsdpVerdict SsdpRateLimit::offer(const SsdpAsk& ask, uint64_t now_us) {
  const uint32_t source = source_of(ask);
  // Its turn is ranked by when it was last heard from (a search, answered
  // or not) before this one: a flood's sources, each searching again and
  // again, all rank behind a host that has not searched lately, also
  // while none of them has been answered yet.
  Source& known = remember(source, now_us);
  const uint64_t rank = known.heard;
  known.heard = std::max(known.heard, now_us + 1);
  if (next_full(known.full_us, now_us, kSsdpSourceBurst, kSsdpSourceIntervalUs) == 0) return SsdpVerdict::refused;
  drop_expired(now_us);
  Held* same = nullptr;
  Held* free_slot = nullptr;
  Held* last = nullptr;  // the one that would be answered last
  for (Held& h : held_) {
    if (!h.used) {
      if (free_slot == nullptr) free_slot = &h;
      continue;
    }
    if (source_of(h.ask) == source) same = &h;
    if (last == nullptr || h.rank > last->rank || (h.rank == last->rank && h.order > last->order)) last = &h;
  }
  // A source asking again while it waits keeps its place with the newer search.
  if (same != nullptr) {
    same->ask = ask;
    return SsdpVerdict::held;
  }
  if (last == nullptr && total_credit(now_us)) {
    count_answer(source, now_us);
    return SsdpVerdict::answer;
  }
  Held* slot = free_slot;
  if (slot == nullptr) {
    // Full: it takes the place of the one heard from most lately, if that
    // was heard from later than this source.
    if (last->rank <= rank) return SsdpVerdict::refused;
    slot = last;
  }
  *slot = Held{ask, rank, order_++, true};
  return SsdpVerdict::held;
}

uint64_t SsdpRateLimit::next_turn_us() const {
  uint64_t turn = UINT64_MAX;
  for (const Held& h : held_)
    if (h.used) turn = std::min(turn, h.ask.deadline_us == UINT64_MAX ? UINT64_MAX : h.ask.deadline_us + 1);
  if (turn == UINT64_MAX) return turn;
  const uint64_t spare = uint64_t{kSsdpTotalBurst - 1} * kSsdpTotalIntervalUs;
  return std::min(turn, total_full_us_ > spare ? total_full_us_ - spare : 0);
}

size_t SsdpRateLimit::held() const {
  size_t n = 0;
  for (const Held& h : held_) n += h.used ? 1 : 0;
  return n;
}

void SsdpRateLimit::clear() {
  sources_.fill(Source{});
  held_.fill(Held{});
  total_full_us_ = 0;
  order_ = 0;
}

bool SsdpQueue::add(const std::vector<std::string>& messages, const sockaddr_in& dest, int via, uint32_t copies,
                    uint64_t now_us, uint64_t deadline_us, size_t reserve) {
  if (items_.size() + messages.size() + reserve > kSsdpQueueMessages) return false;
  for (const auto& m : messages) {
    SsdpPending p;
    p.due_us = now_us;
    p.deadline_us = deadline_us;
    p.dest = dest;
    p.via = via;
    p.copies_left = std::max<uint32_t>(copies, 1);
    p.message = m;
    items_.push_back(std::move(p));
  }
  return true;
}

uint64_t SsdpQueue::next_due() const {
  uint64_t due = UINT64_MAX;
  for (const auto& p : items_) due = std::min(due, p.due_us);
  return due;
}
