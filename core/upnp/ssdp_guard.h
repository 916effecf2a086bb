// What the SSDP responder answers and when. SSDP is link-local, and an
// answer is some twenty times its search: a search is answered only for a
// source on the management network, at a bounded rate per source and in all
// (shared among the sources that ask), and only while its MX window is open. The copies of each message leave
// 100 ms apart from a queue that the receive loop serves between reads, so
// that the loop never sleeps.
//
// Times are microseconds of the platform clock, handed in by the caller.
#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// The management network, addresses in host order. loopback_only: the
// switch runs beside other programs and answers only this host.
struct SsdpSubnet {
  uint32_t address = 0;
  uint32_t mask = 0;
  bool loopback_only = false;
};

// The subnet of an address and mask text; false (and *out untouched) when
// either is not a dotted IPv4 text or the mask is not contiguous.
bool ssdp_subnet_from_text(const char* address, const char* netmask, SsdpSubnet* out);

// True when source (host order) is a host of the subnet: not the switch's own
// address, nor the subnet's network or broadcast address.
bool ssdp_source_on_subnet(const SsdpSubnet& net, uint32_t source);

// How long a search stays worth answering: its MX in seconds, taken as 1 when
// absent or 0 and as 5 above 5.
uint64_t ssdp_search_window_us(uint32_t mx);

// Sources whose rate and last search are remembered: a whole /22 of
// hosts. Beyond it the source heard from longest ago is forgotten first.
inline constexpr size_t kSsdpRateSources = 1024;
// Searches waiting for their turn, one per source.
inline constexpr size_t kSsdpHeldSearches = 64;
// Per source: 4 searches at once, then one every 500 ms.
inline constexpr uint32_t kSsdpSourceBurst = 4;
inline constexpr uint64_t kSsdpSourceIntervalUs = 500000;
// All sources together: 40 at once, then one every 50 ms.
inline constexpr uint32_t kSsdpTotalBurst = 40;
inline constexpr uint64_t kSsdpTotalIntervalUs = 50000;

// A search worth an answer: who asked, the socket it came in on and what it
// asked for (the caller's tags), and until when an answer is of use.
struct SsdpAsk {
  sockaddr_in peer{};
  int via = 0;
  uint32_t what = 0;
  uint64_t deadline_us = 0;
};

enum class SsdpVerdict {
  answer,   // answer it now; it counts against the rates
  held,     // it waits for a turn (SsdpRateLimit::grant)
  refused,  // over its source's own rate, or crowded out
};

// Searches answered per source and in all (a generic cell rate: each keeps
// the time at which its credit is whole again). While the total credit is
// spent, searches wait for the next turn and the source heard from longest
// ago (or never) takes it, so that many sources asking again and again share
// the total rate and a host that has not searched lately goes ahead of them,
// answered or not.
class SsdpRateLimit {
 public:
  SsdpVerdict offer(const SsdpAsk& ask, uint64_t now_us);
  // Hands each held search whose turn has come to answer(const SsdpAsk&);
  // searches past their deadline are dropped unanswered.
  template <typename Answer>
  void grant(uint64_t now_us, Answer&& answer) {
    for (;;) {
      Held* h = next_held(now_us);
      if (h == nullptr || !total_credit(now_us)) return;
      const SsdpAsk ask = h->ask;
      h->used = false;
      if (count_answer(source_of(ask), now_us)) answer(ask);
    }
  }
  // When grant has something to do next; UINT64_MAX while nothing is held.
  uint64_t next_turn_us() const;
  size_t held() const;
  void clear();

 private:
  struct Source {
    uint32_t source = 0;
    uint64_t full_us = 0;      // its credit whole again at this time
    uint64_t heard = 0;        // 0 never, else its last search's or answer's time + 1
    bool used = false;
  };
  struct Held {
    SsdpAsk ask;
    uint64_t rank = 0;  // 0 never heard from, else that time + 1
    uint64_t order = 0;
    bool used = false;
  };
  static uint32_t source_of(const SsdpAsk& ask);
  Source& remember(uint32_t source, uint64_t now_us);
  bool total_credit(uint64_t now_us) const;
  // Takes the source's and the total credit; false when the source's is spent.
  bool count_answer(uint32_t source, uint64_t now_us);
  void drop_expired(uint64_t now_us);
  // The held search to answer next (lowest rank, then the earliest), after
  // dropping the expired ones; null when none is held.
  Held* next_held(uint64_t now_us);
  std::array<Source, kSsdpRateSources> sources_{};
  std::array<Held, kSsdpHeldSearches> held_{};
  uint64_t total_full_us_ = 0;
  uint64_t order_ = 0;
};

inline constexpr uint64_t kSsdpCopyGapUs = 100000;
inline constexpr size_t kSsdpQueueMessages = 64;

// One message waiting for its copies.
struct SsdpPending {
  uint64_t due_us = 0;
  uint64_t deadline_us = 0;  // no copy leaves after it
  sockaddr_in dest{};
  int via = 0;               // the caller's socket tag
  uint32_t copies_left = 0;  // including the one due
  std::string message;
};

// The messages of answers and announcements, each sent copy-count times,
// 100 ms apart, the first at once.
class SsdpQueue {
 public:
  // Queues the messages for dest; false (nothing queued) when they do not
  // fit in room (at most kSsdpQueueMessages minus reserve).
  bool add(const std::vector<std::string>& messages, const sockaddr_in& dest, int via, uint32_t copies,
           uint64_t now_us, uint64_t deadline_us, size_t reserve = 0);
  // The earliest due time; UINT64_MAX when empty.
  uint64_t next_due() const;
  // Hands every copy due at now_us to send(const SsdpPending&), in the
  // order the messages were queued; copies past their deadline are dropped.
  // A send that returns the time it sent at keeps the next copy a gap after
  // that (a pass held up between two sends keeps the copies apart too).
  template <typename Send>
  void run(uint64_t now_us, Send&& send) {
    for (size_t i = 0; i < items_.size();) {
      SsdpPending& p = items_[i];
      if (p.due_us > now_us) {
        ++i;
        continue;
      }
      const bool live = now_us <= p.deadline_us;
      uint64_t sent_us = now_us;
      if (live) {
        if constexpr (std::is_invocable_r_v<uint64_t, Send&, const SsdpPending&>) {
          sent_us = std::max(now_us, static_cast<uint64_t>(send(static_cast<const SsdpPending&>(p))));
        } else {
          send(static_cast<const SsdpPending&>(p));
        }
      }
      if (!live || --p.copies_left == 0) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // A late pass keeps the copies apart all the same.
      p.due_us = sent_us + kSsdpCopyGapUs;
      ++i;
    }
  }
  size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }

 private:
  std::vector<SsdpPending> items_;
};
