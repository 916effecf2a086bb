// Who the SSDP responder answers, how often, and when the copies of its
// messages go out: the subnet rule, the per-source and total search rates,
// the MX window and the copy queue, on times handed in by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>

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

TEST(SsdpGuard, EachSourceGetsABurstThenTwoSearchesASecond) {
  SsdpRateLimit limit;
  const uint32_t a = ip("10.0.0.10");
  for (uint32_t k = 0; k < kSsdpSourceBurst; ++k) EXPECT_TRUE(limit.take(a, 0)) << k;
  EXPECT_FALSE(limit.take(a, 0));
  EXPECT_FALSE(limit.take(a, 499999));
  EXPECT_TRUE(limit.take(a, 500000));
  EXPECT_FALSE(limit.take(a, 500000));
  // Another host is not held back by the first one's flood.
  EXPECT_TRUE(limit.take(ip("10.0.0.11"), 500000));
  // Refused searches cost nothing: under a flood the source still gets its
  // two a second, no fewer and no more.
  uint32_t answered = 0;
  for (uint64_t t = 1000000; t < 11000000; t += 1000) answered += limit.take(a, t) ? 1 : 0;
  EXPECT_EQ(answered, 20u);
  // Quiet for a while, the whole burst is back.
  for (uint32_t k = 0; k < kSsdpSourceBurst; ++k) EXPECT_TRUE(limit.take(a, 60000000)) << k;
  EXPECT_FALSE(limit.take(a, 60000000));
}

TEST(SsdpGuard, ManySourcesTogetherAreBoundedToo) {
  SsdpRateLimit limit;
  uint32_t source = ip("10.0.0.1");
  uint32_t answered = 0;
  // Two hundred spoofed neighbours at once: the total burst, no more.
  for (int k = 0; k < 200; ++k) answered += limit.take(source++, 0) ? 1 : 0;
  EXPECT_EQ(answered, kSsdpTotalBurst);
  // Then one every 50 ms, whoever asks.
  EXPECT_FALSE(limit.take(source++, kSsdpTotalIntervalUs - 1));
  EXPECT_TRUE(limit.take(source++, kSsdpTotalIntervalUs));
  EXPECT_FALSE(limit.take(source++, kSsdpTotalIntervalUs));
  // Over ten seconds of such a flood, the total rate holds.
  answered = 0;
  for (uint64_t t = 1000000; t < 11000000; t += 5000) answered += limit.take(source++, t) ? 1 : 0;
  EXPECT_LE(answered, 10000000 / kSsdpTotalIntervalUs + kSsdpTotalBurst);
  EXPECT_GE(answered, 10000000 / kSsdpTotalIntervalUs);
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
