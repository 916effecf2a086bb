// The per-source bookkeeping of the management logins on the manual clock:
// the places of a group of services (per source, per service, random early
// drop, the places kept for addresses that logged in before, a newcomer
// taking the place of the address holding most), the known addresses, the
// login throttle (free attempts, doubling delay, spacing of parallel
// attempts, turns given back, bursts, forgetting, a bounded table, the
// switch-wide budget), the login path of the services over them and the
// session count of a terminal service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/net/login_guard.h"
#include "core/net/login_policy.h"
#include "core/system/account.h"
#include "platform/clock/clock.h"

namespace {

uint32_t ip(const char* text) { return inet_addr(text); }

// A TCP connection over the loopback: the server's end is what a service
// holds, the client's end speaks when a test wants it heard.
struct TcpPair {
  int client = -1;
  int server = -1;
  TcpPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      client = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) server = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  ~TcpPair() {
    for (int f : {client, server})
      if (f >= 0) close(f);
  }
  // The client speaks, and the server's end has it.
  void speak() const {
    ASSERT_EQ(send(client, "x", 1, 0), 1);
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }
};

uint32_t g_roll = 0;
uint32_t fixed_roll() { return g_roll; }

constexpr StartupService kTwo[] = {{16, 8}, {3, 2}};

TEST(StartupGate, CapsPerSourcePerServiceAndInAll) {
  StartupGate gate(8, kTwo, fixed_roll);
  g_roll = 99;  // never dropped at random here
  std::vector<StartupTicket> held(12);
  // The second service: one address never takes its last place.
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[0]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[1]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), nullptr), StartupVerdict::source_full);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.2"), &held[2]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.2"), nullptr), StartupVerdict::service_full);
  // The group's cap counts both services: two places there leave six here.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), &held[3 + i]), StartupVerdict::admit) << i;
  EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), nullptr), StartupVerdict::source_full);
  EXPECT_EQ(gate.count(0), 6u);
  EXPECT_EQ(gate.count_from(1, ip("10.0.0.1")), 2u);

  // A ticket gives its place back once: released, moved or gone.
  held[0].release();
  held[0].release();
  EXPECT_EQ(gate.count(1), 2u);
  StartupTicket moved = std::move(held[1]);
  EXPECT_FALSE(held[1].held());
  EXPECT_EQ(gate.count(1), 2u);
  { StartupTicket gone = std::move(moved); }
  EXPECT_EQ(gate.count(1), 1u);
  EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), &held[0]), StartupVerdict::admit);
  // A release of a place never taken changes nothing.
  gate.release(999999);
  EXPECT_EQ(gate.count(1), 2u);
  // A connection that logged in keeps its service's place but no longer
  // counts for its address.
  held[0].logged_in();
  EXPECT_EQ(gate.count(1), 2u);
  EXPECT_EQ(gate.count_from(1, ip("10.0.0.1")), 0u);
  EXPECT_FALSE(gate.waiting(held[0].id(), nullptr));
  StartupPlace place;
  EXPECT_TRUE(gate.waiting(held[2].id(), &place));
  EXPECT_EQ(place.service, 1u);
  EXPECT_EQ(place.source, ip("10.0.0.2"));
  EXPECT_FALSE(place.known);
  held.clear();
  EXPECT_EQ(gate.count(0), 0u);
  EXPECT_EQ(gate.count(1), 0u);
}

// Past half of a service's cap, a source holding a quarter of it or more is
// dropped with a share that rises from 30 % to all of them at the cap; a
// source holding less is never dropped at random.
TEST(StartupGate, EarlyDropHitsOnlyHeavySourcesOfACrowdedService) {
  constexpr StartupService kWeb[] = {{32, 16}};
  struct Case {
    uint32_t others;  // places held by other sources
    uint32_t mine;    // places held by the new connection's source
    uint32_t roll;
    StartupVerdict verdict;
  } cases[] = {
      {0, 16, 0, StartupVerdict::source_full},
      {8, 8, 0, StartupVerdict::admit},        // 16 of 32: not past half
      {9, 8, 33, StartupVerdict::early_drop},  // 17: 30 + 70 * 2 / 32 = 34 %
      {9, 8, 34, StartupVerdict::admit},
      {9, 7, 0, StartupVerdict::admit},        // a light source
      {24, 7, 0, StartupVerdict::admit},
      {23, 8, 93, StartupVerdict::early_drop},  // 31: 30 + 70 * 30 / 32 = 95 %
      {23, 8, 95, StartupVerdict::admit},
      {24, 8, 99, StartupVerdict::service_full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.others << "+" << c.mine << " roll " << c.roll);
    StartupGate gate(16, kWeb, fixed_roll);
    g_roll = 99;
    std::vector<StartupTicket> held(c.others + c.mine);
    for (uint32_t i = 0; i < c.others; ++i)
      ASSERT_EQ(gate.admit(0, htonl(0x0a000100 + i / 4), &held[i]), StartupVerdict::admit);
    for (uint32_t i = 0; i < c.mine; ++i)
      ASSERT_EQ(gate.admit(0, ip("10.9.9.9"), &held[c.others + i]), StartupVerdict::admit);
    g_roll = c.roll;
    StartupTicket t;
    EXPECT_EQ(gate.admit(0, ip("10.9.9.9"), &t), c.verdict);
    EXPECT_EQ(t.held(), c.verdict == StartupVerdict::admit);
  }
}

// An address that logged in lately is never refused at random: with three
// SSH places, its one waiting connection is already a quarter of them.
TEST(StartupGate, EarlyDropSparesKnownAddresses) {
  constexpr StartupService kSsh[] = {{3, 2}};
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "known" : "stranger");
    StartupGate gate(8, kSsh, fixed_roll);
    g_roll = 99;
    std::vector<StartupTicket> held(3);
    ASSERT_EQ(gate.admit(0, ip("10.0.0.1"), known, {}, &held[0]), StartupVerdict::admit);
    ASSERT_EQ(gate.admit(0, ip("10.0.0.1"), known, {}, &held[1]), StartupVerdict::admit);
    held[1].logged_in();
    g_roll = 0;
    EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), known, {}, &held[2]),
              known ? StartupVerdict::admit : StartupVerdict::early_drop);
  }
}

// Three newcomers from three addresses all get a place while one is free,
// whatever the random roll; the fourth does not (each holds one).
TEST(StartupGate, NewcomersTakeEveryFreePlace) {
  constexpr StartupService kSsh[] = {{3, 2}};
  StartupGate gate(8, kSsh, fixed_roll);
  g_roll = 0;  // every roll would drop
  std::vector<StartupTicket> held(3);
  EXPECT_EQ(gate.admit(0, ip("10.0.0.1"), &held[0]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(0, ip("10.0.0.2"), &held[1]), StartupVerdict::admit);
  EXPECT_TRUE(gate.crowded(0));
  EXPECT_EQ(gate.admit(0, ip("10.0.0.3"), &held[2]), StartupVerdict::admit);
  EXPECT_EQ(gate.admit(0, ip("10.0.0.4"), nullptr), StartupVerdict::service_full);
}

struct Ended {
  std::vector<int> who;
  static void end(void* arg) {
    auto* p = static_cast<std::pair<Ended*, int>*>(arg);
    p->first->who.push_back(p->second);
  }
};

// When a service is full, an address that holds none of its places takes
// the place of the oldest connection of the address holding most, as long
// as that one holds two or more; a stranger never takes a known address's
// place, and a logged-in connection is never taken.
TEST(StartupGate, NewcomerTakesThePlaceOfTheAddressHoldingMost) {
  constexpr StartupService kOne[] = {{4, 4}};
  StartupGate gate(8, kOne, fixed_roll);
  g_roll = 99;
  Ended ended;
  std::vector<std::pair<Ended*, int>> tags;
  for (int i = 0; i < 16; ++i) tags.emplace_back(&ended, i);
  std::vector<StartupTicket> held(16);
  const auto admit = [&](const char* source, bool known, int i) {
    return gate.admit(0, ip(source), known, StartupEnd{Ended::end, &tags[i]}, &held[i]);
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(admit("10.0.0.1", false, i), StartupVerdict::admit);
  ASSERT_EQ(admit("10.0.0.2", false, 3), StartupVerdict::admit);
  EXPECT_EQ(admit("10.0.0.2", false, 4), StartupVerdict::service_full);  // holds one already
  EXPECT_TRUE(ended.who.empty());
  EXPECT_EQ(admit("10.0.0.3", false, 4), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{0});
  EXPECT_FALSE(gate.waiting(held[0].id(), nullptr));
  held[0].release();  // taken over: gives nothing back
  EXPECT_EQ(gate.count(0), 4u);
  EXPECT_EQ(admit("10.0.0.4", false, 5), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1}));
  // One place each: no stranger takes another's any more.
  EXPECT_EQ(admit("10.0.0.5", false, 6), StartupVerdict::service_full);

  StartupGate mixed(8, kOne, fixed_roll);
  std::vector<StartupTicket> more(6);
  ASSERT_EQ(mixed.admit(0, ip("10.0.1.9"), true, StartupEnd{Ended::end, &tags[10]}, &more[0]), StartupVerdict::admit);
  ASSERT_EQ(mixed.admit(0, ip("10.0.1.9"), true, StartupEnd{Ended::end, &tags[11]}, &more[1]), StartupVerdict::admit);
  ASSERT_EQ(mixed.admit(0, ip("10.0.1.1"), false, {}, &more[2]), StartupVerdict::admit);
  ASSERT_EQ(mixed.admit(0, ip("10.0.1.2"), false, {}, &more[3]), StartupVerdict::admit);
  EXPECT_EQ(mixed.admit(0, ip("10.0.1.3"), false, {}, nullptr), StartupVerdict::service_full);
  more[1].logged_in();
  more[0].logged_in();
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1}));
}

// When the service is full, an address that logged in before takes the
// place of the oldest connection before login of an address that never did,
// whatever that address holds and whatever it holds itself, until every
// place is logged in or known; take_over (a server without a free slot)
// does the same before the service is full.
TEST(StartupGate, KnownAddressTakesTheOldestStrangersPlace) {
  constexpr StartupService kSsh[] = {{3, 2}};
  StartupGate gate(8, kSsh, fixed_roll);
  g_roll = 99;
  Ended ended;
  std::vector<std::pair<Ended*, int>> tags;
  for (int i = 0; i < 8; ++i) tags.emplace_back(&ended, i);
  std::vector<StartupTicket> held(8);
  const auto admit = [&](const char* source, bool known, int i) {
    return gate.admit(0, ip(source), known, StartupEnd{Ended::end, &tags[i]}, &held[i]);
  };
  // Three strangers, one place each: the flood.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(admit(i == 0 ? "10.0.0.1" : i == 1 ? "10.0.0.2" : "10.0.0.3", false, i), StartupVerdict::admit);
  // The operator's first window, then a second while the first waits.
  EXPECT_EQ(admit("10.9.9.9", true, 3), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{0});
  held[3].logged_in();
  EXPECT_EQ(admit("10.9.9.9", true, 4), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1}));
  StartupPlace place;
  ASSERT_TRUE(gate.waiting(held[4].id(), &place));
  EXPECT_TRUE(place.known);
  // A second operator while the second window still waits.
  EXPECT_EQ(admit("10.9.9.8", true, 5), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1, 2}));
  // Every place logged in or known: nobody more, and no stranger.
  EXPECT_EQ(admit("10.9.9.7", true, 6), StartupVerdict::service_full);
  EXPECT_EQ(admit("10.0.0.4", false, 6), StartupVerdict::service_full);
  EXPECT_EQ(gate.count(0), 3u);

  StartupGate web(16, kSsh, fixed_roll);
  std::vector<StartupTicket> slots(3);
  ASSERT_EQ(web.admit(0, ip("10.0.0.1"), false, StartupEnd{Ended::end, &tags[7]}, &slots[0]), StartupVerdict::admit);
  EXPECT_EQ(web.take_over(0, ip("10.0.0.2"), false, {}, nullptr), StartupVerdict::service_full);
  EXPECT_EQ(web.take_over(0, ip("10.9.9.9"), true, {}, &slots[1]), StartupVerdict::admit);
  EXPECT_EQ(ended.who.back(), 7);
  EXPECT_EQ(web.count(0), 1u);
}

// An address that logged in before is held only to the service's cap
// before login: an operator's windows opened at one instant all get in,
// where an address that never logged in gets its share.
TEST(StartupGate, KnownAddressOpensAsManyWindowsAsTheServiceHas) {
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "known" : "stranger");
    StartupGate gate(8, kTwo, fixed_roll);
    g_roll = 0;  // every roll would drop
    std::vector<StartupTicket> held(3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(gate.admit(1, ip("10.0.0.1"), known, {}, &held[i]),
                i < 2 || known ? StartupVerdict::admit : StartupVerdict::source_full)
          << i;
  }
}

// Two addresses that once logged in hold every place with silent
// connections: a third takes the longest-silent place of the one holding
// two more than it, and the places can then not be taken back and forth.
// Once the connections have been there past the crowded time without
// logging in, any address that logged in before may take one, the
// longest-silent first: the talking client's last.
TEST(StartupGate, KnownAddressesTakeEachOthersPlacesOnlyWhenSilentOrOld) {
  clk_manual_enable(true);
  clk_set_us(4'000'000'000);
  constexpr StartupService kSsh[] = {{3, 3, 10'000'000}};
  StartupGate gate(8, kSsh, fixed_roll);
  g_roll = 99;
  Ended ended;
  std::vector<std::pair<Ended*, int>> tags;
  for (int i = 0; i < 8; ++i) tags.emplace_back(&ended, i);
  std::vector<TcpPair> conns(8);
  std::vector<StartupTicket> held(8);
  const auto admit = [&](const char* source, int i) {
    return gate.admit(0, ip(source), true, StartupEnd{Ended::end, &tags[i], conns[i].server}, &held[i]);
  };
  ASSERT_EQ(admit("10.0.2.1", 0), StartupVerdict::admit);
  clk_advance_us(1000);
  ASSERT_EQ(admit("10.0.2.1", 1), StartupVerdict::admit);
  ASSERT_EQ(admit("10.0.2.2", 2), StartupVerdict::admit);
  EXPECT_EQ(admit("10.0.2.3", 3), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{0});
  conns[3].speak();
  StartupPlace place;
  ASSERT_TRUE(gate.waiting(held[3].id(), &place));
  EXPECT_NE(place.heard_us, 0u);
  ASSERT_TRUE(gate.waiting(held[1].id(), &place));
  EXPECT_EQ(place.heard_us, 0u);
  // One place each: the silent ones renew in vain.
  EXPECT_EQ(admit("10.0.2.1", 4), StartupVerdict::service_full);
  EXPECT_EQ(admit("10.0.2.2", 4), StartupVerdict::service_full);
  // Past the crowded time: the longest-silent goes, the talker stays while
  // others may go, and the new places stay.
  clk_advance_us(10'000'000);
  EXPECT_EQ(admit("10.0.2.1", 4), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 2}));
  EXPECT_EQ(admit("10.0.2.2", 5), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 2, 1}));
  EXPECT_TRUE(gate.waiting(held[3].id(), nullptr));
  EXPECT_EQ(admit("10.0.2.4", 6), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(admit("10.0.2.1", 7), StartupVerdict::service_full);
  clk_manual_enable(false);
}

// SSH's places with its handshake bound. A known address that renews
// talking connections holds no place anyone needs: a first-time operator
// takes its places beyond an address's share, and keeps his against its
// renewals; past the bound a connection without its handshake
// is taken by anyone, even by a stranger that holds a place itself, and
// its address is named for a strike, known or not. A finished handshake
// ends that.
TEST(StartupGate, OverdueHandshakesAndKnownAddressesHoldNoPlaceAnyoneNeeds) {
  clk_manual_enable(true);
  clk_set_us(5'000'000'000);
  constexpr StartupService kSsh[] = {{3, 2, 10'000'000, 5'000'000}};
  StartupGate gate(8, kSsh, fixed_roll);
  g_roll = 99;
  Ended ended;
  std::vector<std::pair<Ended*, int>> tags;
  for (int i = 0; i < 10; ++i) tags.emplace_back(&ended, i);
  std::vector<TcpPair> conns(10);
  std::vector<StartupTicket> held(10);
  uint32_t struck = 0;
  const auto admit = [&](const char* source, bool known, int i) {
    StartupTaken taken;
    const StartupVerdict v =
        gate.admit(0, ip(source), known, StartupEnd{Ended::end, &tags[i], conns[i].server}, &held[i], &taken);
    struck = taken.strike ? taken.source : 0;
    return v;
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(admit("10.0.3.1", true, i), StartupVerdict::admit);
    conns[i].speak();
    clk_advance_us(1000);
  }
  // The first-time operator takes the known address's third place, the
  // longest-silent, and no strike is due.
  EXPECT_EQ(admit("10.0.3.9", false, 3), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{0});
  EXPECT_EQ(struck, 0u);
  // The known address renews at once, before the operator's client has
  // spoken, and again once it talks: the operator's place stays.
  EXPECT_EQ(admit("10.0.3.1", true, 4), StartupVerdict::service_full);
  conns[3].speak();
  EXPECT_EQ(admit("10.0.3.1", true, 4), StartupVerdict::service_full);
  // A second stranger: the known address holds its share only now.
  EXPECT_EQ(admit("10.0.3.8", false, 4), StartupVerdict::service_full);
  // The operator finishes his handshake; past the bound the known
  // address's connections are anyone's, the longest-silent first.
  held[3].handshake_done();
  clk_advance_us(5'000'000);
  EXPECT_EQ(admit("10.0.3.8", false, 4), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1}));
  EXPECT_EQ(struck, ip("10.0.3.1"));
  EXPECT_EQ(admit("10.0.3.7", false, 5), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(struck, ip("10.0.3.1"));
  // The operator's finished handshake keeps his place; the stranger at 4,
  // past the bound without one, loses it even to an address holding one.
  clk_advance_us(5'000'000);
  EXPECT_EQ(admit("10.0.3.7", false, 6), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(struck, ip("10.0.3.8"));
  EXPECT_TRUE(gate.waiting(held[3].id(), nullptr));
  clk_manual_enable(false);
}

// The records the tests give the gate and the line (StartupGate::StandingFn).
uint32_t g_record_of = 0;  // this address has a record of one
uint32_t record_of(uint32_t source) { return source == g_record_of ? 1 : 0; }

// SSH with its stall time, on the manual clock: a connection whose
// handshake stands still (nothing either way) for the stall time is
// anyone's, a strike against its address; a client that answers keeps its
// place. A clean newcomer takes the place of an address with a record (a
// mark), not of a connection still at work (talking within the crowded
// time, or younger than its first word), and takes the place of any
// connection, known or not, that has not logged in within the crowded
// time; an address with a record takes neither. A known address takes no
// stranger's place before the stranger has had the time to say its first
// word.
TEST(StartupGate, StalledHandshakesAndRecordsYieldToNewcomers) {
  clk_manual_enable(true);
  clk_set_us(6'000'000'000);
  constexpr StartupService kSsh[] = {{3, 2, 10'000'000, 5'000'000, 2'000'000, true}};
  StartupGate gate(8, kSsh, fixed_roll, record_of);
  g_roll = 99;
  g_record_of = ip("10.0.5.9");
  Ended ended;
  std::vector<std::pair<Ended*, int>> tags;
  for (int i = 0; i < 12; ++i) tags.emplace_back(&ended, i);
  std::vector<TcpPair> conns(12);
  std::vector<StartupTicket> held(12);
  StartupTaken taken;
  const auto admit = [&](const char* source, bool known, int i, bool with_socket = true) {
    taken = StartupTaken{};
    return gate.admit(0, ip(source), known, StartupEnd{Ended::end, &tags[i], with_socket ? conns[i].server : -1},
                      &held[i], &taken);
  };
  // Three strangers: one silent (no socket to look at), two whose clients
  // answer each step.
  ASSERT_EQ(admit("10.0.5.1", false, 0, false), StartupVerdict::admit);
  ASSERT_EQ(admit("10.0.5.2", false, 1), StartupVerdict::admit);
  ASSERT_EQ(admit("10.0.5.3", false, 2), StartupVerdict::admit);
  EXPECT_EQ(admit("10.0.5.4", false, 3), StartupVerdict::service_full);
  clk_advance_us(2'000'000);
  conns[1].speak();
  conns[2].speak();
  EXPECT_EQ(admit("10.0.5.4", false, 3), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{0});
  EXPECT_TRUE(taken.strike);
  EXPECT_EQ(taken.source, ip("10.0.5.1"));
  conns[3].speak();
  EXPECT_EQ(admit("10.0.5.5", false, 4), StartupVerdict::service_full);
  // Their handshakes done, nobody's place stands still any more.
  for (int i : {1, 2, 3}) held[i].handshake_done();
  clk_advance_us(3'000'000);
  EXPECT_EQ(admit("10.0.5.5", false, 4, false), StartupVerdict::service_full);

  // A record: the clean newcomer takes that address's place once it is no
  // longer at work; the address with the record takes nobody's. (Their
  // handshakes are done: silent at the password prompt.)
  StartupGate records(8, kSsh, fixed_roll, record_of);
  std::vector<StartupTicket> more(6);
  const auto admit2 = [&](const char* source, bool known, int i, int tag) {
    taken = StartupTaken{};
    const StartupVerdict v =
        records.admit(0, ip(source), known, StartupEnd{Ended::end, &tags[tag]}, &more[i], &taken);
    more[i].handshake_done();
    return v;
  };
  ended.who.clear();
  ASSERT_EQ(admit2("10.0.5.9", false, 0, 5), StartupVerdict::admit);
  ASSERT_EQ(admit2("10.0.6.1", true, 1, 6), StartupVerdict::admit);
  ASSERT_EQ(admit2("10.0.6.2", false, 2, 7), StartupVerdict::admit);
  EXPECT_EQ(admit2("10.0.6.3", false, 3, 8), StartupVerdict::service_full);  // all younger than a first word
  EXPECT_EQ(admit2("10.0.6.4", true, 3, 8), StartupVerdict::service_full);   // a known one neither
  clk_advance_us(kLoginFirstWordUs);
  EXPECT_EQ(admit2("10.0.6.3", false, 3, 8), StartupVerdict::admit);
  EXPECT_EQ(ended.who, std::vector<int>{5});
  EXPECT_TRUE(taken.mark);
  EXPECT_FALSE(taken.strike);
  EXPECT_EQ(admit2("10.0.5.9", false, 4, 9), StartupVerdict::service_full);
  clk_advance_us(10'000'000);  // nobody has logged in within the crowded time
  EXPECT_EQ(admit2("10.0.5.9", false, 4, 9), StartupVerdict::service_full);
  EXPECT_EQ(admit2("10.0.6.5", false, 4, 9), StartupVerdict::admit);
  EXPECT_EQ(ended.who, (std::vector<int>{5, 6}));  // the known address's, the longest silent
  EXPECT_TRUE(taken.mark);
  clk_manual_enable(false);
}

// The line: the fewest strikes and marks first, then the latest to begin
// waiting; an address's later connection takes its earlier one's turn (the
// earlier is closed); a full line closes its worst waiter for a better
// newcomer (naming it for a mark) or the newcomer itself; a waiter whose
// client left is closed at the next sweep.
TEST(StartupLine, OrdersByRecordThenLatestAndStaysBounded) {
  g_record_of = ip("10.0.7.1");
  StartupLine line(record_of);
  std::vector<std::array<int, 2>> pairs;
  const auto waiter = [&pairs](const char* source, uint64_t since) {
    std::array<int, 2> sv{};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv.data()), 0);
    pairs.push_back(sv);
    return StartupWaiter{sv[0], ip(source), false, since};
  };
  const auto first_source = [&line] { return line.first() < 0 ? 0u : line.at(line.first()).source; };
  EXPECT_EQ(line.add(waiter("10.0.7.1", 1)), 0u);  // with a record
  EXPECT_EQ(line.add(waiter("10.0.7.2", 2)), 0u);
  EXPECT_EQ(line.add(waiter("10.0.7.3", 3)), 0u);
  EXPECT_EQ(first_source(), ip("10.0.7.3"));
  // Renewals of 10.0.7.2 keep its turn: the latest is 10.0.7.3 still.
  EXPECT_EQ(line.add(waiter("10.0.7.2", 4)), 0u);
  EXPECT_EQ(first_source(), ip("10.0.7.3"));
  EXPECT_EQ(line.add(waiter("10.0.7.2", 5)), 0u);
  EXPECT_EQ(first_source(), ip("10.0.7.3"));
  EXPECT_EQ(line.size(), 4u);  // two of 10.0.7.2 at most
  char b;
  EXPECT_EQ(recv(pairs[1][1], &b, 1, MSG_DONTWAIT), 0);  // its first, closed
  // Fill the line: the one with a record goes first, then the oldest.
  for (size_t i = line.size(); i < StartupLine::kRows; ++i) {
    const std::string source = "10.0.8." + std::to_string(i);
    EXPECT_EQ(line.add(waiter(source.c_str(), 10 + i)), 0u);
  }
  EXPECT_EQ(line.add(waiter("10.0.9.1", 100)), ip("10.0.7.1"));
  EXPECT_EQ(line.add(waiter("10.0.9.2", 101)), ip("10.0.7.2"));
  EXPECT_EQ(line.add(waiter("10.0.7.1", 102)), ip("10.0.7.1"));  // refused itself
  EXPECT_EQ(line.size(), StartupLine::kRows);
  // The first goes when taken; a client that leaves is swept.
  const int row = line.first();
  EXPECT_EQ(line.at(row).source, ip("10.0.9.2"));
  const StartupWaiter w = line.take(row);
  close(w.fd);
  close(pairs.back()[1]);  // 10.0.7.1's refused one: nothing
  close(pairs[pairs.size() - 2][1]);  // 10.0.9.2's client: taken already
  close(pairs[pairs.size() - 3][1]);  // 10.0.9.1's client leaves
  line.sweep(200, 1'000'000);
  EXPECT_EQ(line.size(), StartupLine::kRows - 2);
  EXPECT_EQ(first_source(), ip("10.0.8.31"));
  line.sweep(2'000'000, 1'000'000);  // waited too long, all of them
  EXPECT_EQ(line.size(), 0u);
  for (const auto& sv : pairs) close(sv[1]);
}

// An address that logged in before waits with as many connections as its
// share (an operator's windows, opened at once while every place is
// taken); past it, and past two for any other address, a later one takes
// the earliest one's row and that one is closed.
TEST(StartupLine, KnownAddressWaitsWithAllItsWindows) {
  StartupLine line(nullptr, 3);
  std::vector<std::array<int, 2>> pairs;
  const auto add = [&](const char* source, bool known, uint64_t since) {
    std::array<int, 2> sv{};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv.data()), 0);
    pairs.push_back(sv);
    return line.add(StartupWaiter{sv[0], ip(source), known, since});
  };
  const auto closed = [&pairs](size_t i) {
    char b;
    return recv(pairs[i][1], &b, 1, MSG_DONTWAIT) == 0;
  };
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(add("10.0.10.1", true, 1 + i), 0u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(add("10.0.10.2", false, 1 + i), 0u);
  EXPECT_EQ(line.size(), 5u);
  EXPECT_FALSE(closed(0) || closed(1) || closed(2));
  EXPECT_TRUE(closed(3));  // the stranger's first
  EXPECT_EQ(add("10.0.10.1", true, 9), 0u);
  EXPECT_EQ(line.size(), 5u);
  EXPECT_TRUE(closed(0));
  for (const auto& sv : pairs) close(sv[1]);
}

// Marks rank an address behind cleaner ones but never refuse it; a login
// forgets them with the strikes.
TEST(SourcePenalties, MarksCountInTheRecordButRefuseNobody) {
  SourcePenalties penalties;
  const uint32_t a = ip("10.0.10.1");
  for (int i = 0; i < 10; ++i) penalties.mark(a);
  EXPECT_EQ(penalties.standing(a), 10u);
  EXPECT_EQ(penalties.refused_for(a), 0u);
  penalties.strike(a);
  EXPECT_EQ(penalties.standing(a), 11u);
  EXPECT_EQ(penalties.strikes(a), 1u);
  penalties.forgive(a);
  EXPECT_EQ(penalties.standing(a), 0u);
}

TEST(KnownSources, KeepsTheMostRecentAddresses) {
  KnownSources known;
  EXPECT_FALSE(known.known(ip("10.0.0.1")));
  for (uint32_t i = 0; i < kKnownSourceRows; ++i) known.remember(htonl(0x0a000001 + i));
  known.remember(ip("10.0.0.1"));  // used again: the most recent now
  known.remember(ip("10.9.9.9"));
  EXPECT_TRUE(known.known(ip("10.0.0.1")));
  EXPECT_FALSE(known.known(ip("10.0.0.2")));
  EXPECT_TRUE(known.known(ip("10.9.9.9")));
  known.remember(0);
  EXPECT_FALSE(known.known(0));
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    clk_set_us(1'000'000'000);
  }
  void TearDown() override { clk_manual_enable(false); }
  uint64_t wait_of(uint32_t source, bool exempt = false) {
    LoginTurn turn;
    EXPECT_TRUE(throttle.reserve(source, exempt, kClkForever, &turn));
    return turn.at_us - clk_now_us();
  }
  LoginThrottle throttle;
};

TEST_F(LoginThrottleTest, DelayDoublesAfterThreeFailuresUpToThirtySeconds) {
  const uint32_t a = ip("10.0.0.1");
  std::vector<uint64_t> waits;
  for (int i = 0; i < 12; ++i) {
    const uint64_t w = wait_of(a);
    waits.push_back(w);
    clk_advance_us(w);
    EXPECT_EQ(throttle.failed(a), i == 0) << i;  // the burst is told once
  }
  const std::vector<uint64_t> want = {0, 0, 0, 1'000'000, 2'000'000, 4'000'000, 8'000'000, 16'000'000,
                                      30'000'000, 30'000'000, 30'000'000, 30'000'000};
  EXPECT_EQ(waits, want);
  // Another address is not slowed; a success forgets the address.
  EXPECT_EQ(wait_of(ip("10.0.0.2")), 0u);
  clk_advance_us(wait_of(a));
  throttle.succeeded(a);
  EXPECT_EQ(throttle.failures(a), 0u);
  EXPECT_EQ(wait_of(a), 0u);
}

// Attempts sent side by side are checked one delay apart, not together; an
// attempt abandoned before its turn gives it back, never below the delay
// after the last failure; a turn past the deadline takes nothing.
TEST_F(LoginThrottleTest, ParallelAttemptsAreSpacedOutAndAbandonedTurnsGoBack) {
  const uint32_t a = ip("10.0.0.1");
  for (int i = 0; i < 4; ++i) throttle.failed(a);  // the next waits 2 s
  const uint64_t now = clk_now_us();
  std::vector<LoginTurn> turns(4);
  std::vector<uint64_t> at;
  for (LoginTurn& t : turns) {
    ASSERT_TRUE(throttle.reserve(a, false, kClkForever, &t));
    at.push_back(t.at_us - now);
  }
  EXPECT_EQ(at, (std::vector<uint64_t>{2'000'000, 4'000'000, 6'000'000, 8'000'000}));
  LoginTurn late;
  EXPECT_FALSE(throttle.reserve(a, false, now + 9'999'999, &late));
  EXPECT_FALSE(late.taken);
  for (LoginTurn& t : turns) throttle.give_back(&t);
  throttle.give_back(&turns[0]);  // once only
  EXPECT_EQ(wait_of(a), 2'000'000u);
}

// Giving back a turn that is not the last one given out leaves the others
// where they are: no two checks of one address ever fall together. The
// last one goes back one step; with none out, the next turn is the delay
// after the last failure again.
TEST_F(LoginThrottleTest, GivingBackAnEarlierTurnKeepsTheOthersApart) {
  const uint32_t a = ip("10.0.0.1");
  for (int i = 0; i < 4; ++i) throttle.failed(a);  // the next waits 2 s
  const uint64_t now = clk_now_us();
  const auto take = [&] {
    LoginTurn t;
    EXPECT_TRUE(throttle.reserve(a, false, kClkForever, &t));
    return t;
  };
  std::vector<LoginTurn> turns = {take(), take(), take(), take()};  // +2 +4 +6 +8
  throttle.give_back(&turns[0]);
  throttle.give_back(&turns[1]);
  LoginTurn next = take();
  EXPECT_EQ(next.at_us - now, 10'000'000u);
  throttle.give_back(&next);  // the last: back one step
  EXPECT_EQ(take().at_us - now, 10'000'000u);
  // A checked turn stays spent, and the held ones still count.
  throttle.spend(&turns[2]);
  throttle.give_back(&turns[3]);
  EXPECT_EQ(take().at_us - now, 12'000'000u);
  std::vector<uint64_t> at;
  for (const LoginTurn& t : turns) at.push_back(t.at_us - now);
  EXPECT_EQ(at, (std::vector<uint64_t>{2'000'000, 4'000'000, 6'000'000, 8'000'000}));
}

// An address whose connections end without a login is refused at accept
// after its free strikes, for 5 s doubling up to 300 s; a login forgives
// it, and so does a quiet spell. The table is bounded: past its rows the
// address with the fewest strikes goes.
TEST_F(LoginThrottleTest, PenaltiesGrowWithRepeatsUpToACap) {
  SourcePenalties penalties;
  const uint32_t a = ip("10.0.0.1");
  std::vector<uint64_t> refused;
  for (int i = 0; i < 10; ++i) {
    penalties.strike(a);
    const uint64_t r = penalties.refused_for(a);
    refused.push_back(r);
    clk_advance_us(r);
    EXPECT_EQ(penalties.refused_for(a), 0u);
  }
  const std::vector<uint64_t> want = {0, 0, 5'000'000, 10'000'000, 20'000'000, 40'000'000,
                                      80'000'000, 160'000'000, 300'000'000, 300'000'000};
  EXPECT_EQ(refused, want);
  penalties.strike(a);
  penalties.forgive(a);
  EXPECT_EQ(penalties.refused_for(a), 0u);
  EXPECT_EQ(penalties.strikes(a), 0u);
  for (int i = 0; i < 3; ++i) penalties.strike(a);
  clk_advance_us(kPenaltyQuietUs + 5'000'000);
  EXPECT_EQ(penalties.strikes(a), 0u);

  for (int i = 0; i < 5; ++i) penalties.strike(a);
  for (uint32_t i = 0; i < 2 * SourcePenalties::kMaxSources; ++i) penalties.strike(htonl(0x0b000000 + i));
  EXPECT_EQ(penalties.strikes(a), 5u);
  EXPECT_GT(penalties.refused_for(a), 0u);
}

// Five quiet minutes after its last failure an address starts afresh: its
// free attempts again, and its next failure starts a new burst.
TEST_F(LoginThrottleTest, QuietAddressIsForgotten) {
  const uint32_t a = ip("10.0.0.1");
  for (int i = 0; i < 6; ++i) throttle.failed(a);
  clk_advance_us(299'000'000);
  EXPECT_EQ(throttle.failures(a), 6u);
  EXPECT_FALSE(throttle.failed(a));
  clk_advance_us(300'000'000);
  EXPECT_EQ(throttle.failures(a), 0u);
  EXPECT_EQ(wait_of(a), 0u);
  EXPECT_TRUE(throttle.failed(a));
}

// Failures from more addresses than the table holds take the rows with the
// fewest failures (the oldest of them): an address that failed often keeps
// its row however many others fail once, and the table does not grow.
TEST_F(LoginThrottleTest, FullTableDropsTheAddressWithFewestFailures) {
  const uint32_t guesser = ip("10.1.0.1");
  for (int k = 0; k < 6; ++k) throttle.failed(guesser);
  const uint32_t first = htonl(0x0a000000);
  for (uint32_t i = 0; i < LoginThrottle::kMaxSources + 10; ++i) {
    for (int k = 0; k < 4; ++k) throttle.failed(htonl(0x0a000000 + i));
    clk_advance_us(1000);
  }
  EXPECT_EQ(throttle.failures(first), 0u);
  EXPECT_EQ(throttle.failures(htonl(0x0a000000 + LoginThrottle::kMaxSources + 9)), 4u);
  EXPECT_EQ(throttle.failures(guesser), 6u);
  for (uint32_t i = 0; i < 3 * LoginThrottle::kMaxSources; ++i) throttle.failed(htonl(0x0b000000 + i));
  EXPECT_EQ(throttle.failures(guesser), 6u);
  EXPECT_GT(wait_of(guesser, true), 0u);
}

// Past the switch-wide budget of failures a minute, checks of addresses that
// did not log in before are one spacing apart whatever their address; an
// exempt address does not wait for it, a turn given back is taken again, and
// a quiet spell refills the budget.
TEST_F(LoginThrottleTest, SwitchWideBudgetSpacesEveryAddress) {
  // From the start of a slot, so that the turns fall on whole spacings.
  clk_advance_us(kLoginBudgetSpacingUs - clk_now_us() % kLoginBudgetSpacingUs);
  for (uint32_t i = 0; i < kLoginBudgetPerMinute; ++i) {
    EXPECT_EQ(wait_of(htonl(0x0a000000 + i)), 0u) << i;
    throttle.failed(htonl(0x0a000000 + i));
  }
  EXPECT_TRUE(throttle.budget_spent());
  std::vector<uint64_t> at;
  std::vector<LoginTurn> turns(4);
  for (uint32_t i = 0; i < turns.size(); ++i) {
    ASSERT_TRUE(throttle.reserve(htonl(0x0b000000 + i), false, kClkForever, &turns[i]));
    at.push_back(turns[i].at_us - clk_now_us());
  }
  EXPECT_EQ(at, (std::vector<uint64_t>{0, 2'000'000, 4'000'000, 6'000'000}));
  EXPECT_EQ(wait_of(ip("10.9.9.9"), true), 0u);
  throttle.give_back(&turns[2]);
  LoginTurn again;
  ASSERT_TRUE(throttle.reserve(ip("10.9.9.8"), false, kClkForever, &again));
  EXPECT_EQ(again.at_us - clk_now_us(), 4'000'000u);
  EXPECT_FALSE(throttle.reserve(ip("10.9.9.7"), false, clk_now_us() + 7'000'000, nullptr));
  clk_advance_us(60'000'000);
  EXPECT_FALSE(throttle.budget_spent());
  EXPECT_EQ(wait_of(ip("10.9.9.6")), 0u);
}

TEST_F(LoginThrottleTest, NoticePacerLetsOneLineThroughPerInterval) {
  NoticePacer pacer(10'000'000);
  EXPECT_TRUE(pacer.due());
  EXPECT_FALSE(pacer.due());
  clk_advance_us(9'999'999);
  EXPECT_FALSE(pacer.due());
  clk_advance_us(1);
  EXPECT_TRUE(pacer.due());
  EXPECT_FALSE(pacer.due());
}

// ---- the services' login path -------------------------------------------------------

LoginVerdict g_verdict = LoginVerdict::local;
std::string g_server_password;
LoginVerdict fake_remote(uint8_t, const char*, const char* password) {
  g_server_password = password;
  return g_verdict;
}

// The servers' verdict first; the local account only when they leave it to
// it, with the whole password while the servers get theirs.
TEST(LoginPolicy, DecisionTakesTheServersThenTheLocalAccount) {
  account_reset();
  login_remote_register(fake_remote);
  const struct {
    LoginVerdict verdict;
    const char* user;
    const char* password;
    LoginDecision want;
  } cases[] = {
      {LoginVerdict::accept, "operator", "x", LoginDecision::server_accepted},
      {LoginVerdict::reject, "admin", "", LoginDecision::refused},
      {LoginVerdict::local, "admin", "", LoginDecision::local_accepted},
      {LoginVerdict::local, "admin", "x", LoginDecision::local_refused},
      {LoginVerdict::local, "operator", "", LoginDecision::local_refused},
  };
  for (const auto& c : cases) {
    g_verdict = c.verdict;
    EXPECT_EQ(login_decide(2, c.user, c.password, "cut"), c.want) << c.user << " " << c.password;
    EXPECT_EQ(g_server_password, "cut");
  }
  EXPECT_EQ(login_decide(2, "admin", nullptr), LoginDecision::local_accepted);
  EXPECT_EQ(g_server_password, "");
  login_remote_register(nullptr);
  EXPECT_EQ(login_decide(1, "admin", ""), LoginDecision::local_accepted);
}

class LoginPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    clk_set_us(2'000'000'000);
    login_policy_reset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
    for (int i = 0; i < 4; ++i) login_result(nullptr, source, false);  // the next waits 2 s
  }
  void TearDown() override {
    for (int f : fd)
      if (f >= 0) close(f);
    login_policy_reset();
    clk_manual_enable(false);
  }
  // Moves the manual clock on to the start of the switch-wide queue's next
  // slot, from wherever an earlier test left it (it never goes back).
  static void to_slot_start() {
    clk_set_us((clk_now_us() / kLoginBudgetSpacingUs + 1) * kLoginBudgetSpacingUs);
  }
  uint64_t next_wait() {
    LoginTurn t;
    EXPECT_TRUE(login_turn_take(source, kClkForever, &t));
    login_turn_give_back(&t);
    return t.at_us - clk_now_us();
  }
  const uint32_t source = ip("10.0.0.7");
  int fd[2] = {-1, -1};
};

// A terminal's attempt waits for its turn on the platform clock; when its
// client leaves meanwhile the wait ends at once and the turn goes back, and
// a turn past the connection's time is not waited for at all.
TEST_F(LoginPathTest, WaitEndsWhenThePeerLeavesAndGivesTheTurnBack) {
  auto waiting = std::async(std::launch::async, [this] {
    LoginTry attempt(source);
    return attempt.wait(fd[0], kClkForever);
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  close(fd[1]);
  fd[1] = -1;
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(next_wait(), 2'000'000u);
  LoginTry too_late(source);
  EXPECT_FALSE(too_late.wait(fd[0], clk_now_us() + 1'000'000));
  EXPECT_EQ(next_wait(), 2'000'000u);
}

// While SSH is more than half full, every connection has 5 s from its
// accept for its handshake; then one of an address that never logged in
// has 10 s from its accept, and so has one of an address that did while
// its client has sent nothing; an operator whose client talks keeps the
// whole grace time. A penalty refuses any address at accept: one that
// logged in before may be a pool or a NAT.
TEST_F(LoginPathTest, CrowdedServiceCutsStrangersAndSilentClients) {
  const uint32_t known = ip("10.0.0.8");
  login_known_sources().remember(known);
  std::vector<TcpPair> conns(3);
  std::vector<StartupTicket> held(3);
  ASSERT_EQ(login_admit(LoginService::ssh, ip("10.0.0.1"), {nullptr, nullptr, conns[0].server}, &held[0]),
            StartupVerdict::admit);
  ASSERT_EQ(login_admit(LoginService::ssh, known, {nullptr, nullptr, conns[1].server}, &held[1]),
            StartupVerdict::admit);
  ASSERT_EQ(login_admit(LoginService::ssh, known, {nullptr, nullptr, conns[2].server}, &held[2]),
            StartupVerdict::admit);
  conns[0].speak();
  conns[2].speak();
  const uint64_t now = clk_now_us();
  LoginGrace stranger(conns[0].server, held[0]);
  LoginGrace silent(conns[1].server, held[1]);
  LoginGrace operator_(conns[2].server, held[2]);
  for (const LoginGrace* g : {&stranger, &silent, &operator_}) EXPECT_EQ(g->deadline_us(), now + kSshHandshakeUs);
  for (StartupTicket& t : held) t.handshake_done();
  EXPECT_EQ(stranger.deadline_us(), now + kTerminalCrowdedLoginUs);
  EXPECT_EQ(silent.deadline_us(), now + kTerminalCrowdedLoginUs);
  EXPECT_EQ(operator_.deadline_us(), now + uint64_t{login_grace_time_s()} * 1'000'000);
  for (uint32_t i = 0; i <= kPenaltyFreeStrikes; ++i) {
    login_penalties().strike(ip("10.0.0.1"));
    login_penalties().strike(known);
  }
  EXPECT_TRUE(login_source_penalized(ip("10.0.0.1")));
  EXPECT_TRUE(login_source_penalized(known));
  EXPECT_FALSE(login_source_penalized(ip("10.0.0.2")));
}

// Under a guessing flood the switch-wide queue has no turn for a first-time
// address's password before its connection's time runs out: that wait is
// the switch's, so the address takes no strike, however often it happens,
// and is never refused for it. A connection that stays silent past its time
// is struck.
TEST_F(LoginPathTest, TimeInTheSwitchsQueueEarnsNoStrike) {
  to_slot_start();
  const uint32_t newcomer = ip("10.0.0.9");
  uint32_t guesser = 0x0a030000;
  const auto guess = [&] { login_result(nullptr, htonl(++guesser), false); };
  for (uint32_t i = 0; i < kLoginBudgetPerMinute; ++i) guess();
  // Every slot of the queue taken, far past the connections' time.
  std::vector<LoginTurn> taken(LoginThrottle::kBudgetSlots);
  for (LoginTurn& t : taken) ASSERT_TRUE(login_turn_take(htonl(++guesser), kClkForever, &t));
  // SSH more than half full: a stranger's connection has 10 s.
  std::vector<StartupTicket> others(2);
  for (uint32_t i = 0; i < others.size(); ++i)
    ASSERT_EQ(login_admit(LoginService::ssh, ip("10.0.0.1") + htonl(i), {}, &others[i]), StartupVerdict::admit);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_FALSE(login_source_penalized(newcomer));
    StartupTicket place;
    ASSERT_EQ(login_admit(LoginService::ssh, newcomer, {}, &place), StartupVerdict::admit);
    place.handshake_done();  // a password comes after the key exchange
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    LoginGrace grace(pair[0], place);
    auto waiting = std::async(std::launch::async, [&grace, newcomer] {
      LoginTry attempt(newcomer);
      return attempt.wait(grace);
    });
    // The guessers keep the budget spent meanwhile.
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      clk_advance_us(250'000);
      guess();
    }
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(grace.finish());  // its time ran out
    EXPECT_EQ(login_penalties().strikes(newcomer), 0u);
    close(pair[0]);
    close(pair[1]);
  }
  // Silent past its time: struck.
  StartupTicket place;
  ASSERT_EQ(login_admit(LoginService::ssh, newcomer, {}, &place), StartupVerdict::admit);
  LoginGrace grace(fd[0], place);
  while (login_penalties().strikes(newcomer) == 0) {
    clk_advance_us(250'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(grace.finish());
  for (LoginTurn& t : taken) login_turn_give_back(&t);
}

// Past the switch-wide budget, an attempt that finds every slot up to its
// deadline taken is not refused at once: it waits, and takes a slot that
// another attempt gives back in time; when none comes free it ends at its
// deadline.
TEST_F(LoginPathTest, AttemptWaitsForAQueueSlotThatComesFreeInTime) {
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "a slot comes free" : "none comes free");
    login_policy_reset();
    to_slot_start();
    for (uint32_t i = 0; i < kLoginBudgetPerMinute; ++i) login_result(nullptr, htonl(0x0a010000 + i), false);
    ASSERT_TRUE(login_throttle().budget_spent());
    std::vector<LoginTurn> others(2);  // the slots at +0 and +2 s
    for (uint32_t i = 0; i < others.size(); ++i)
      ASSERT_TRUE(login_turn_take(htonl(0x0a020000 + i), kClkForever, &others[i]));
    // Within a refill of the budget (one failure in 3 s).
    const uint64_t deadline = clk_now_us() + 2'500'000;
    auto waiting = std::async(std::launch::async, [this, deadline] {
      LoginTry attempt(ip("10.0.0.9"));
      return attempt.wait(fd[0], deadline);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    if (freed) login_turn_give_back(&others[1]);
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) clk_advance_us(50'000);
    EXPECT_EQ(waiting.get(), freed);
    for (LoginTurn& t : others) login_turn_give_back(&t);
  }
}

TEST_F(LoginPathTest, TurnThatComesIsCheckedAndASuccessMakesTheAddressKnown) {
  account_reset();
  login_remote_register(nullptr);
  auto checked = std::async(std::launch::async, [this] {
    LoginTry attempt(source);
    if (!attempt.wait(fd[0], kClkForever)) return LoginDecision::refused;
    return attempt.check(0, "admin", "");
  });
  while (checked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) clk_advance_us(100'000);
  EXPECT_EQ(checked.get(), LoginDecision::local_accepted);
  EXPECT_EQ(login_throttle().failures(source), 0u);
  EXPECT_TRUE(login_known_sources().known(source));
}

}  // namespace

namespace {

// The session threads of the terminal service below: the first g_to_hold
// of them keep their place until g_keep is cleared; every other one ends
// its session at once and goes, as a client's session that logged out.
std::atomic<int> g_to_hold{0};
std::atomic<bool> g_keep{false};
std::atomic<int> g_ended{0};

void test_session(void* arg) {
  std::unique_ptr<TerminalPlace> place(static_cast<TerminalPlace*>(arg));
  if (g_to_hold.fetch_sub(1) > 0)
    while (g_keep.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  place->ended();
  g_ended.fetch_add(1);
}  // the place goes as the thread does

}  // namespace

// At the session limit, a client's next session taken the instant its last
// one has ended (its thread still finishing) always gets in; a session more
// than the limit waits in line, and gets in once a session has ended. The
// count of a finishing session used to be given back in two steps, between
// which the next session was refused.
TEST(TerminalService, SessionsBackToBackGetInAtTheLimit) {
  login_policy_reset();
  TerminalService service(LoginService::telnet, 2, {"test session", 65536, 128, test_session});
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = ip("127.0.0.1");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto until = [&deadline](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  g_keep = true;
  // Whatever fails, the held sessions go before the service does.
  const std::unique_ptr<TerminalService, void (*)(TerminalService*)> let_go(&service, [](TerminalService* s) {
    g_keep = false;
    while (s->active() != 0) std::this_thread::yield();
  });
  g_to_hold = 1;
  ASSERT_EQ(service.take(-1, peer), TerminalService::Take::started);
  // As many rounds as 20 s allow, up to 3000; each round's wait has a
  // deadline of its own, so a slow machine runs fewer rounds, never fails one.
  const auto rounds_end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < rounds_end; ++i) {
    const int ended = g_ended.load();
    ASSERT_EQ(service.take(-1, peer), TerminalService::Take::started) << i;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_TRUE(until([ended] { return g_ended.load() != ended; })) << i;
  }
  g_to_hold = 1;
  ASSERT_EQ(service.take(-1, peer), TerminalService::Take::started);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(service.take(pair[0], peer), TerminalService::Take::waiting);
  const int ended = g_ended.load();
  service.serve();
  EXPECT_EQ(g_ended.load(), ended);
  g_keep = false;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_TRUE(until([&service, ended] {
    service.serve();
    return g_ended.load() == ended + 3;
  }));
  close(pair[0]);
  close(pair[1]);
}
