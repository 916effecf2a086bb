// Who the SSDP responder answers, how often, and when the copies of its
// messages go out: the subnet rule, the per-source and total search rates,
// the MX window and the copy queue, on times handed in by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "core/upnp/ssdp_guard.h"

namespace {

uint32_t ip(const char* text) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
  return ntohl(a.s_addr);
}

sockaddr_in dest(const char* text) {
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(40000);
  d.sin_addr.s_addr = htonl(ip(text));
  return d;
}

TEST(SsdpGuard, OnlyHostsOfTheManagementNetworkMaySearch) {
  struct Case {
    const char* address;
    const char* mask;
    const char* source;
    bool answered;
  } cases[] = {
      {"10.0.0.26", "255.255.255.0", "10.0.0.10", true},
      {"10.0.0.26", "255.255.255.0", "10.0.0.254", true},
      {"10.0.0.26", "255.255.255.0", "10.0.1.10", false},     // another network
      {"10.0.0.26", "255.255.255.0", "192.0.2.99", false},
      {"10.0.0.26", "255.255.255.0", "10.0.0.26", false},     // the switch itself
      {"10.0.0.26", "255.255.255.0", "10.0.0.0", false},      // network address
      {"10.0.0.26", "255.255.255.0", "10.0.0.255", false},    // broadcast address
      {"10.0.0.26", "255.255.255.0", "255.255.255.255", false},
      {"10.0.0.26", "255.255.255.0", "239.255.255.250", false},
      {"10.0.0.26", "255.255.255.0", "127.0.0.1", false},
      {"172.16.5.1", "255.255.0.0", "172.16.200.9", true},
      {"192.0.2.0", "255.255.255.254", "192.0.2.1", true},    // /31: both ends are hosts
      {"192.0.2.7", "255.255.255.255", "192.0.2.8", false},   // /32: nobody else
  };
  for (const auto& c : cases) {
    SsdpSubnet net;
    ASSERT_TRUE(ssdp_subnet_from_text(c.address, c.mask, &net)) << c.address << "/" << c.mask;
    EXPECT_EQ(ssdp_source_on_subnet(net, ip(c.source)), c.answered) << c.address << "/" << c.mask << " " << c.source;
  }
  // Beside other programs: this host's loopback addresses only.
  SsdpSubnet loop;
  loop.loopback_only = true;
  EXPECT_TRUE(ssdp_source_on_subnet(loop, ip("127.0.0.1")));
  EXPECT_TRUE(ssdp_source_on_subnet(loop, ip("127.0.0.2")));
  EXPECT_FALSE(ssdp_source_on_subnet(loop, ip("10.0.0.10")));
  // Without a usable address and mask nobody is answered.
  for (const auto& [address, mask] : std::vector<std::pair<const char*, const char*>>{
           {"10.0.0.26", "255.0.255.0"}, {"10.0.0.26", "0.0.0.0"}, {"", "255.255.255.0"}, {"10.0.0.26", ""}}) {
    SsdpSubnet net;
    EXPECT_FALSE(ssdp_subnet_from_text(address, mask, &net)) << address << "/" << mask;
    EXPECT_FALSE(ssdp_source_on_subnet(net, ip("10.0.0.10")));
  }
}

TEST(SsdpGuard, SearchWindowIsItsMxWithinOneToFiveSeconds) {
  const std::pair<uint32_t, uint64_t> cases[] = {{0, 1000000}, {1, 1000000}, {3, 3000000}, {5, 5000000},
                                                 {6, 5000000}, {999, 5000000}};
  for (const auto& [mx, us] : cases) EXPECT_EQ(ssdp_search_window_us(mx), us) << mx;
}

SsdpAsk ask(uint32_t source, uint64_t now_us, uint64_t window_us = 1000000) {
  SsdpAsk a;
  a.peer.sin_family = AF_INET;
  a.peer.sin_port = htons(40000);
  a.peer.sin_addr.s_addr = htonl(source);
  a.what = 1;
  a.deadline_us = now_us + window_us;
  return a;
}

// The device loop's side: offers a search, then grants what is due; true
// when the search was answered at once.
bool answered_now(SsdpRateLimit& limit, uint32_t source, uint64_t now_us) {
  return limit.offer(ask(source, now_us), now_us) == SsdpVerdict::answer;
}

TEST(SsdpGuard, EachSourceGetsABurstThenTwoSearchesASecond) {
  SsdpRateLimit limit;
  const uint32_t a = ip("10.0.0.10");
  for (uint32_t k = 0; k < kSsdpSourceBurst; ++k) EXPECT_TRUE(answered_now(limit, a, 0)) << k;
  EXPECT_EQ(limit.offer(ask(a, 0), 0), SsdpVerdict::refused);
  EXPECT_FALSE(answered_now(limit, a, 499999));
  EXPECT_TRUE(answered_now(limit, a, 500000));
  EXPECT_FALSE(answered_now(limit, a, 500000));
  // Another host is not held back by the first one's flood.
  EXPECT_TRUE(answered_now(limit, ip("10.0.0.11"), 500000));
  // Refused searches cost nothing: under a flood the source still gets its
  // two a second, no fewer and no more.
  uint32_t answered = 0;
  for (uint64_t t = 1000000; t < 11000000; t += 1000) answered += answered_now(limit, a, t) ? 1 : 0;
  EXPECT_EQ(answered, 20u);
  EXPECT_EQ(limit.held(), 0u);
  // Quiet for a while, the whole burst is back.
  for (uint32_t k = 0; k < kSsdpSourceBurst; ++k) EXPECT_TRUE(answered_now(limit, a, 60000000)) << k;
  EXPECT_FALSE(answered_now(limit, a, 60000000));
}

TEST(SsdpGuard, ManySourcesTogetherAreBoundedToo) {
  SsdpRateLimit limit;
  uint32_t source = ip("10.0.0.1");
  uint32_t answered = 0;
  const auto count = [&answered](const SsdpAsk&) { ++answered; };
  // Two hundred spoofed neighbours at once: the total burst, no more; some
  // wait for a turn.
  for (int k = 0; k < 200; ++k) answered += answered_now(limit, source++, 0) ? 1 : 0;
  EXPECT_EQ(answered, kSsdpTotalBurst);
  EXPECT_EQ(limit.held(), kSsdpHeldSearches);
  // Then one every 50 ms, whoever asks.
  EXPECT_EQ(limit.next_turn_us(), kSsdpTotalIntervalUs);
  limit.grant(kSsdpTotalIntervalUs - 1, count);
  EXPECT_EQ(answered, kSsdpTotalBurst);
  limit.grant(kSsdpTotalIntervalUs, count);
  EXPECT_EQ(answered, kSsdpTotalBurst + 1);
  limit.grant(kSsdpTotalIntervalUs, count);
  EXPECT_EQ(answered, kSsdpTotalBurst + 1);
  // Over ten seconds of such a flood, the total rate holds.
  answered = 0;
  for (uint64_t t = 1000000; t < 11000000; t += 5000) {
    answered += answered_now(limit, source++, t) ? 1 : 0;
    limit.grant(t, count);
  }
  EXPECT_LE(answered, 10000000 / kSsdpTotalIntervalUs + kSsdpTotalBurst);
  EXPECT_GE(answered, 10000000 / kSsdpTotalIntervalUs);
  // Unanswered, they leave when their MX runs out.
  limit.grant(13000000, count);
  EXPECT_EQ(limit.held(), 0u);
  EXPECT_EQ(limit.next_turn_us(), UINT64_MAX);
}

TEST(SsdpGuard, AHeldSearchWaitsItsTurnInTheOrderOfLastAnswers) {
  SsdpRateLimit limit;
  std::vector<uint32_t> order;
  const auto record = [&order](const SsdpAsk& a) { order.push_back(ntohl(a.peer.sin_addr.s_addr)); };
  const uint32_t early = ip("10.0.0.20"), late = ip("10.0.0.21"), fresh = ip("10.0.0.22");
  // early answered at 0, late at 1 s; then others spend the total credit.
  ASSERT_TRUE(answered_now(limit, early, 0));
  ASSERT_TRUE(answered_now(limit, late, 1000000));
  for (uint32_t k = 0; k + 1 < kSsdpTotalBurst; ++k) ASSERT_TRUE(answered_now(limit, ip("10.0.1.1") + k, 1000000));
  const uint64_t t = 1000000;
  EXPECT_EQ(limit.offer(ask(late, t), t), SsdpVerdict::held);
  EXPECT_EQ(limit.offer(ask(early, t), t), SsdpVerdict::held);
  EXPECT_EQ(limit.offer(ask(fresh, t), t), SsdpVerdict::held);
  // Asking again while waiting keeps one place, with the newer search.
  SsdpAsk again = ask(early, t, 3000000);
  again.what = 7;
  EXPECT_EQ(limit.offer(again, t), SsdpVerdict::held);
  EXPECT_EQ(limit.held(), 3u);
  uint32_t what = 0;
  for (uint64_t now = t; now <= t + 1000000; now += 10000)
    limit.grant(now, [&](const SsdpAsk& a) {
      record(a);
      if (ntohl(a.peer.sin_addr.s_addr) == early) what = a.what;
    });
  EXPECT_EQ(order, (std::vector<uint32_t>{fresh, early, late}));
  EXPECT_EQ(what, 7u);

  // A full table gives the place of the one answered most lately to a
  // source answered longer ago, never to one answered as lately or later.
  SsdpRateLimit full;
  const uint32_t old0 = ip("10.0.2.1"), recent0 = ip("10.0.3.1"), new0 = ip("10.0.4.1");
  const uint64_t u = 10000000;
  for (uint32_t k = 0; k < kSsdpTotalBurst; ++k) ASSERT_TRUE(answered_now(full, old0 + k, 0));
  for (uint32_t k = 0; k < kSsdpTotalBurst; ++k) ASSERT_TRUE(answered_now(full, recent0 + k, u));
  ASSERT_EQ(full.offer(ask(recent0, u, 5000000), u), SsdpVerdict::held);
  for (uint32_t k = 0; k + 1 < kSsdpHeldSearches; ++k)
    ASSERT_EQ(full.offer(ask(new0 + k, u, 5000000), u), SsdpVerdict::held);
  const uint32_t last_new = new0 + kSsdpHeldSearches - 1;
  EXPECT_EQ(full.offer(ask(last_new, u, 5000000), u), SsdpVerdict::held);  // in recent0's place
  EXPECT_EQ(full.offer(ask(last_new + 1, u, 5000000), u), SsdpVerdict::refused);
  EXPECT_EQ(full.offer(ask(old0, u, 5000000), u), SsdpVerdict::refused);
  std::vector<uint32_t> got;
  for (uint64_t now = u; now <= u + 5000000; now += 10000)
    full.grant(now, [&got](const SsdpAsk& a) { got.push_back(ntohl(a.peer.sin_addr.s_addr)); });
  EXPECT_EQ(std::count(got.begin(), got.end(), recent0), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), last_new), 1);
}

// The flood of forged on-subnet searches: 150 addresses asking 40 times a
// second in all, twice the total rate, beside a control point that searches
// now and then. Those answered longest ago go first, so the control point is
// answered within its MX and the flood's sources share what is left.
TEST(SsdpGuard, AControlPointBesideAForgedFloodIsAnsweredAndTheFloodShares) {
  SsdpRateLimit limit;
  const uint32_t cp = ip("10.0.0.10");
  std::map<uint32_t, int> answers;
  std::vector<uint64_t> cp_delays;
  uint64_t cp_asked = 0;
  uint32_t flood = 0;
  const auto take = [&](uint64_t now) {
    return [&, now](const SsdpAsk& a) {
      const uint32_t s = ntohl(a.peer.sin_addr.s_addr);
      ++answers[s];
      if (s == cp) cp_delays.push_back(now - cp_asked);
    };
  };
  int cp_searches = 0;
  for (uint64_t t = 0; t < 120000000; t += 5000) {
    if (t % 25000 == 0) {
      const uint32_t s = ip("10.0.0.100") + flood++ % 150;
      if (limit.offer(ask(s, t), t) == SsdpVerdict::answer) take(t)(ask(s, t));
    }
    // The control point looks again every ten seconds, after the flood has
    // run for twenty.
    if (t >= 20000000 && t % 10000000 == 15000) {
      ++cp_searches;
      cp_asked = t;
      if (limit.offer(ask(cp, t), t) == SsdpVerdict::answer) take(t)(ask(cp, t));
    }
    limit.grant(t, take(t));
  }
  // Each search of the control point takes the next turn.
  ASSERT_EQ(cp_delays.size(), static_cast<size_t>(cp_searches));
  for (const uint64_t d : cp_delays) EXPECT_LE(d, kSsdpTotalIntervalUs) << d;
  int least = INT32_MAX, most = 0;
  for (uint32_t k = 0; k < 150; ++k) {
    least = std::min(least, answers[ip("10.0.0.100") + k]);
    most = std::max(most, answers[ip("10.0.0.100") + k]);
  }
  // About 2 minutes * 20 a second / 150 sources each, none starved.
  EXPECT_GE(least, 12);
  EXPECT_LE(most - least, 3);
}

// Once-only control points beside a flood from more forged sources than the
// total rate answers in their MX: most of the flood's sources have never been
// answered, but each has searched before, so a control point that has not
// searched lately still goes first.
TEST(SsdpGuard, OnceOnlyControlPointsGoAheadOfAFloodNeverAnswered) {
  struct Case {
    uint32_t sources;  // forged
    uint32_t rate;     // their searches a second in all
    uint64_t window_us;  // their MX
  };
  for (const Case& c : {Case{150, 40, 1000000}, Case{150, 40, 5000000}, Case{1000, 200, 1000000},
                        Case{1000, 200, 5000000}}) {
    SCOPED_TRACE(std::to_string(c.sources) + " sources, " + std::to_string(c.rate) + " a second, MX " +
                 std::to_string(c.window_us / 1000000));
    SsdpRateLimit limit;
    const uint32_t first = ip("10.0.0.100"), cps = ip("10.0.8.1");
    std::map<uint32_t, uint64_t> asked;
    int answered_in_time = 0;
    uint32_t flood = 0;
    const auto take = [&](uint64_t now) {
      return [&, now](const SsdpAsk& a) {
        const auto it = asked.find(ntohl(a.peer.sin_addr.s_addr));
        if (it != asked.end() && now - it->second <= 1000000) ++answered_in_time;
      };
    };
    const uint64_t gap = 1000000 / c.rate;
    for (uint64_t t = 0; t < 41000000; t += 1000) {
      if (t % gap == 0) {
        const SsdpAsk forged = ask(first + flood++ % c.sources, t, c.window_us);
        if (limit.offer(forged, t) == SsdpVerdict::answer) take(t)(forged);
      }
      // Once every forged source has searched (25 s), ten control points,
      // one a second, each searching once.
      if (t >= 30000000 && t < 40000000 && t % 1000000 == 15000) {
        const uint32_t cp = cps + static_cast<uint32_t>(asked.size());
        asked[cp] = t;
        if (limit.offer(ask(cp, t), t) == SsdpVerdict::answer) take(t)(ask(cp, t));
      }
      limit.grant(t, take(t));
    }
    EXPECT_EQ(answered_in_time, 10);
  }
}

struct Sent {
  uint64_t at;
  std::string message;
  int via;
};

std::vector<Sent> run_until(SsdpQueue& q, uint64_t from, uint64_t to, uint64_t step) {
  std::vector<Sent> sent;
  for (uint64_t t = from; t <= to; t += step)
    q.run(t, [&](const SsdpPending& p) { sent.push_back({t, p.message, p.via}); });
  return sent;
}

TEST(SsdpGuard, CopiesLeaveAHundredMillisecondsApartWithoutWaiting) {
  SsdpQueue q;
  EXPECT_EQ(q.next_due(), UINT64_MAX);
  ASSERT_TRUE(q.add({"a", "b"}, dest("10.0.0.10"), 1, 3, 1000, UINT64_MAX));
  EXPECT_EQ(q.next_due(), 1000u);
  const std::vector<Sent> sent = run_until(q, 1000, 1000000, 1000);
  std::vector<std::pair<uint64_t, std::string>> got;
  for (const auto& s : sent) {
    got.emplace_back(s.at, s.message);
    EXPECT_EQ(s.via, 1);
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, std::string>>{
                     {1000, "a"}, {1000, "b"}, {101000, "a"}, {101000, "b"}, {201000, "a"}, {201000, "b"}}));
  EXPECT_EQ(q.size(), 0u);

  // A pass that comes late still keeps the next copy 100 ms after it.
  ASSERT_TRUE(q.add({"c"}, dest("10.0.0.10"), 0, 2, 0, UINT64_MAX));
  run_until(q, 0, 0, 1);
  EXPECT_EQ(q.next_due(), 100000u);
  EXPECT_EQ(run_until(q, 250000, 250000, 1).size(), 1u);
  EXPECT_EQ(q.size(), 0u);

  // A pass held up between its sends: each message's next copy is due a
  // gap after that message really left, not after the pass began.
  ASSERT_TRUE(q.add({"d", "e"}, dest("10.0.0.10"), 0, 2, 0, UINT64_MAX));
  uint64_t clock = 0;
  q.run(0, [&clock](const SsdpPending&) -> uint64_t { return clock += 60000; });
  EXPECT_EQ(q.next_due(), 160000u);
  std::vector<std::string> due_then;
  q.run(160000, [&due_then](const SsdpPending& p) { due_then.push_back(p.message); });
  EXPECT_EQ(due_then, std::vector<std::string>{"d"});
  q.run(220000, [&due_then](const SsdpPending& p) { due_then.push_back(p.message); });
  EXPECT_EQ(due_then, (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(q.size(), 0u);
}

TEST(SsdpGuard, CopiesPastTheSearchWindowAreDropped) {
  SsdpQueue q;
  ASSERT_TRUE(q.add({"a"}, dest("10.0.0.10"), 0, 3, 0, 150000));
  const std::vector<Sent> sent = run_until(q, 0, 1000000, 10000);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].at, 100000u);
  EXPECT_EQ(q.size(), 0u);
  // An answer whose window closed before its first turn is not sent at all.
  ASSERT_TRUE(q.add({"late"}, dest("10.0.0.10"), 0, 1, 0, 1000000));
  EXPECT_TRUE(run_until(q, 2000000, 2000000, 1).empty());
  EXPECT_EQ(q.size(), 0u);
}

TEST(SsdpGuard, QueueIsBoundedAndKeepsRoomForTheAnnouncements) {
  SsdpQueue q;
  const std::vector<std::string> answer(4, "x");
  size_t answers = 0;
  while (q.add(answer, dest("10.0.0.10"), 0, 3, 0, UINT64_MAX, 8)) ++answers;
  EXPECT_EQ(answers, (kSsdpQueueMessages - 8) / 4);
  EXPECT_TRUE(q.add(answer, dest("239.255.255.250"), 2, 2, 0, UINT64_MAX));
  EXPECT_LE(q.size(), kSsdpQueueMessages);
  EXPECT_FALSE(q.add({"y"}, dest("10.0.0.10"), 0, 1, 0, UINT64_MAX, 8));
}

}  // namespace
