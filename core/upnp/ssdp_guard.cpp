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

SsdpRateLimit::Cell* SsdpRateLimit::cell_for(uint32_t source, uint64_t now_us) {
  Cell* free_cell = nullptr;
  Cell* oldest = &cells_[0];
  for (Cell& c : cells_) {
    if (c.used && c.source == source) return &c;
    // A cell whose credit is whole again is as good as a free one.
    if (free_cell == nullptr && (!c.used || c.full_us <= now_us)) free_cell = &c;
    if (c.full_us < oldest->full_us) oldest = &c;
  }
  // A full table gives up the source nearest to a whole credit; the total
  // rate still bounds what many sources get.
  return free_cell != nullptr ? free_cell : oldest;
}

bool SsdpRateLimit::take(uint32_t source, uint64_t now_us) {
  Cell* c = cell_for(source, now_us);
  const uint64_t own = c->used && c->source == source ? c->full_us : 0;
  const uint64_t next = next_full(own, now_us, kSsdpSourceBurst, kSsdpSourceIntervalUs);
  if (next == 0) return false;
  const uint64_t total = next_full(total_full_us_, now_us, kSsdpTotalBurst, kSsdpTotalIntervalUs);
  if (total == 0) return false;
  *c = Cell{source, next, true};
  total_full_us_ = total;
  return true;
}

void SsdpRateLimit::clear() {
  cells_.fill(Cell{});
  total_full_us_ = 0;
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
