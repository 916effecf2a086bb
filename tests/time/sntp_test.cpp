// The SNTP client: the packet codec and the offset arithmetic, the exchange
// against a server on loopback, and the query schedule of the "sntp" thread
// on the manual clock (the exchange replaced by a fake).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/netif.h"
#include "core/net/sntp_packet.h"
#include "platform/net/net_if.h"
#include "tests/support/fresh_chip.h"
#include "tests/time/time_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kEra = int64_t{1} << 32;
constexpr SntpTimestamp ts(int64_t unix_seconds, uint32_t fraction = 0) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(unix_seconds + kNtpUnixDelta)) << 32) | fraction;
}

void put_ts(Bytes& p, size_t at, SntpTimestamp v) {
  for (size_t i = 0; i < 8; ++i) p[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// A server's reply: LI 0, version 4, mode 4, stratum 2.
Bytes reply(SntpTimestamp originate, SntpTimestamp receive, SntpTimestamp transmit) {
  Bytes p(48, 0);
  p[0] = 0x24;
  p[1] = 2;
  put_ts(p, 24, originate);
  put_ts(p, 32, receive);
  put_ts(p, 40, transmit);
  return p;
}

// ---- codec -------------------------------------------------------------------------

TEST(SntpPacket, RequestIsVersion4ClientWithOnlyTheTransmitTimestamp) {
  std::array<uint8_t, kSntpPacketSize> p;
  p.fill(0xee);
  sntp_request_build(0x0102030405060708ull, p);
  EXPECT_EQ(p[0], 0x23);
  for (size_t i = 1; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(Bytes(p.begin() + 40, p.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The clock in whole seconds since 1900.
  EXPECT_EQ(sntp_timestamp_of(kStart2007, 0x1234), (uint64_t{3376598400} << 32) | 0x1234);
}

TEST(SntpPacket, OnlyTheServersAnswerToOurRequestIsUsed) {
  const SntpTimestamp sent = ts(kStart2007, 0xdeadbeef);
  const Bytes good = reply(sent, ts(1700000000), ts(1700000000));
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    int result;
  };
  const Case cases[] = {
      {"good", [](Bytes&) {}, kSntpReplyOk},
      {"longer than 48 bytes", [](Bytes& p) { p.resize(68, 0x11); }, kSntpReplyOk},
      {"stratum 15, LI 3, version 3", [](Bytes& p) { p[0] = 0xdc; p[1] = 15; }, kSntpReplyOk},
      {"47 bytes", [](Bytes& p) { p.resize(47); }, kSntpReplyShort},
      {"empty", [](Bytes& p) { p.clear(); }, kSntpReplyShort},
      {"mode 3 (a client)", [](Bytes& p) { p[0] = 0x23; }, kSntpReplyMode},
      {"mode 5 (broadcast)", [](Bytes& p) { p[0] = 0x25; }, kSntpReplyMode},
      {"stratum 0 (kiss-o'-death)", [](Bytes& p) { p[1] = 0; }, kSntpReplyStratum},
      {"stratum 16", [](Bytes& p) { p[1] = 16; }, kSntpReplyStratum},
      {"no transmit timestamp", [](Bytes& p) { std::fill(p.begin() + 40, p.end(), 0); }, kSntpReplyNoTransmit},
      {"originate seconds differ", [&](Bytes& p) { put_ts(p, 24, ts(kStart2007 + 1, 0xdeadbeef)); },
       kSntpReplyOriginate},
      {"originate fraction differs", [&](Bytes& p) { put_ts(p, 24, ts(kStart2007, 0xdeadbeee)); },
       kSntpReplyOriginate},
      {"originate zero", [&](Bytes& p) { put_ts(p, 24, 0); }, kSntpReplyOriginate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes p = good;
    c.change(p);
    SntpReply r;
    EXPECT_EQ(sntp_reply_parse(p, sent, &r), c.result);
  }
  SntpReply r;
  ASSERT_EQ(sntp_reply_parse(good, sent, &r), kSntpReplyOk);
  EXPECT_EQ(r.mode, 4);
  EXPECT_EQ(r.version, 4);
  EXPECT_EQ(r.stratum, 2);
  EXPECT_EQ(r.originate, sent);
  EXPECT_EQ(r.transmit, ts(1700000000));
}

TEST(SntpPacket, ServerTimeIsTheTransmitTimePlusHalfTheNetworkDelay) {
  // 2036-02-07 06:28:16 UTC: NTP seconds wrap to 0 there.
  constexpr int64_t kEraEnd = kEra - kNtpUnixDelta;
  constexpr int64_t kS = 1000000;
  struct Case {
    const char* name;
    int64_t clock;  // the local clock at the arrival, whole seconds
    int64_t t2, t3;  // on the server's clock
    uint32_t f2, f3;
    int64_t round_trip_us;
    int64_t expected_us;
  };
  const Case cases[] = {
      {"clock of 2007, server of 2026", kStart2007, 1780000000, 1780000000, 0, 0, 0, 1780000000 * kS},
      {"round trip of two seconds, none held", kStart2007, 1780000001, 1780000001, 0, 0, 2 * kS,
       1780000002 * kS},
      {"the server's holding time is not delay", 1000, 5000, 5001, 0, 0x80000000u, 2 * kS, 5001 * kS + 500000 + 250000},
      {"the transmit fraction counts", 1000, 1000, 1000, 0xc0000000u, 0xc0000000u, 0, 1000 * kS + 750000},
      {"a server holding longer than the round trip adds nothing", 1000, 1000, 1003, 0, 0, kS, 1003 * kS},
      {"server behind", 1780000000, kStart2007, kStart2007, 0, 0, 0, kStart2007 * kS},
      {"server across the era boundary", kEraEnd - 5, kEraEnd + 5, kEraEnd + 5, 0, 0, 0, (kEraEnd + 5) * kS},
      {"clock across the era boundary", kEraEnd + 100, kEraEnd - 50, kEraEnd - 50, 0, 0, 0, (kEraEnd - 50) * kS},
      {"both in the second era", kEraEnd + 1000, kEraEnd + 2000, kEraEnd + 2000, 0, 0, 0, (kEraEnd + 2000) * kS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SntpReply r;
    // The request's transmit timestamp carries random bits: it takes no part.
    r.originate = ts(c.clock, 0x9e3779b9u);
    r.receive = ts(c.t2, c.f2);
    r.transmit = ts(c.t3, c.f3);
    EXPECT_EQ(sntp_server_us(r, c.clock, c.round_trip_us), c.expected_us);
  }
}

// ---- the exchange on loopback ----------------------------------------------------------

// A UDP "server" on 127.0.0.1: it answers the first request it reads with
// the datagrams that answer() makes, each sent from the socket it names.
class LoopbackServer {
 public:
  struct Datagram {
    int from;  // 0: the server's socket, 1: another socket
    Bytes bytes;
  };
  using Answer = std::function<std::vector<Datagram>(SntpTimestamp request_transmit)>;

  explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
    for (int& fd : fds_) {
      fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    const timeval limit{10, 0};  // the server never outlives a broken test
    ::setsockopt(fds_[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fds_[0], reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::shutdown(fds_[0], SHUT_RDWR);
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  uint16_t port() const { return port_; }
  Bytes request() const { return request_; }

 private:
  void serve() {
    std::array<uint8_t, 512> buf;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const ssize_t n = ::recvfrom(fds_[0], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
    if (n < 48) return;
    request_.assign(buf.begin(), buf.begin() + n);
    SntpTimestamp transmit = 0;
    for (size_t i = 40; i < 48; ++i) transmit = (transmit << 8) | buf[i];
    for (const auto& d : answer_(transmit))
      ::sendto(fds_[d.from], d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
  }

  Answer answer_;
  std::array<int, 2> fds_{};
  uint16_t port_ = 0;
  Bytes request_;
  std::thread thread_;
};

uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

TEST(SntpExchange, StrayAndForgedDatagramsAreSkippedUntilTheAnswer) {
  clk_calendar_set(kStart2007);
  LoopbackServer server([](SntpTimestamp sent) {
    const SntpTimestamp server_time = ts(1780000000);
    Bytes mode3 = reply(sent, ts(1790000000), ts(1790000000));
    mode3[0] = 0x23;
    Bytes kod = reply(sent, ts(1790000000), ts(1790000000));
    kod[1] = 0;
    Bytes short_one = reply(sent, ts(1790000000), ts(1790000000));
    short_one.resize(47);
    return std::vector<LoopbackServer::Datagram>{
        {1, reply(sent, ts(1790000000), ts(1790000000))},      // another port
        {0, reply(sent + 1, ts(1790000000), ts(1790000000))},  // not our timestamp
        {0, mode3},
        {0, kod},
        {0, short_one},
        {0, reply(sent, server_time, server_time)},
    };
  });
  int64_t seconds = 0;
  ASSERT_EQ(sntp_exchange_with(loopback(), server.port(), 5, &seconds), 0);
  // T3 plus half the loopback's round trip, to the nearest second.
  EXPECT_GE(seconds, 1780000000);
  EXPECT_LE(seconds, 1780000001);
  // The request: 48 bytes, 0x23, our clock as the transmit timestamp.
  const Bytes req = server.request();
  ASSERT_EQ(req.size(), 48u);
  EXPECT_EQ(req[0], 0x23);
  uint32_t sent_seconds = 0;
  for (size_t i = 40; i < 44; ++i) sent_seconds = (sent_seconds << 8) | req[i];
  EXPECT_NEAR(static_cast<double>(sent_seconds), static_cast<double>(kStart2007 + kNtpUnixDelta), 2.0);
}

TEST(SntpExchange, OnlyForgeriesMeanNoAnswer) {
  clk_calendar_set(kStart2007);
  LoopbackServer server([](SntpTimestamp sent) {
    return std::vector<LoopbackServer::Datagram>{
        {1, reply(sent, ts(1790000000), ts(1790000000))},
        {0, reply(sent ^ 0x10000, ts(1790000000), ts(1790000000))},
    };
  });
  int64_t seconds = 0;
  EXPECT_EQ(sntp_exchange_with(loopback(), server.port(), 1, &seconds), -4);
  EXPECT_EQ(sntp_exchange_with(loopback(), server.port(), 1, nullptr), -1);
}

// ---- the client on the manual clock ---------------------------------------------------

struct FakeServer {
  std::atomic<int> queries{0};
  std::atomic<int32_t> result{0};
  std::atomic<int64_t> utc{1780000000};
  std::atomic<uint32_t> last_address{0};
};
FakeServer g_fake;

int32_t fake_exchange(uint32_t address, int32_t, int64_t* seconds) {
  ++g_fake.queries;
  g_fake.last_address = address;
  if (g_fake.result == 0) *seconds = g_fake.utc;
  return g_fake.result;
}

class SntpClient : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    fresh_chip_and_board();
    net_if_reset();
    netif_init();
    ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 1);
    g_fake.queries = 0;
    g_fake.result = 0;
    g_fake.utc = 1780000000;
    sntp_exchange_hook_set(fake_exchange);
  }
  void TearDown() override {
    TimeTest::TearDown();
    net_if_reset();
  }
  static uint32_t status() {
    uint32_t s = 99;
    sntp_get_last_status(&s);
    return s;
  }
  // Enables periodic queries of 192.0.2.1 and lets the first one run.
  static void enable_and_first_query() {
    ASSERT_EQ(sntp_set_server("192.0.2.1"), 0);
    ASSERT_EQ(sntp_set_enable(1), 0);
    advance_s(30);
    ASSERT_EQ(g_fake.queries, 1);
  }
};

TEST_F(SntpClient, EnablingQueriesWithin30SecondsAndSetsLocalTime) {
  ASSERT_EQ(time_set_zone(19), 0);
  ASSERT_EQ(time_set_dst(1), 0);
  events();
  enable_and_first_query();
  EXPECT_EQ(g_fake.last_address, htonl(0xc0000201));
  EXPECT_EQ(status(), kSntpStatusOk);
  // The clock went on from the query to the end of the 30 seconds.
  const int64_t local = 1780000000 - 10800 + 3600;
  uint32_t last = 0;
  ASSERT_EQ(sntp_get_last_time(&last), 0);
  EXPECT_EQ(last, static_cast<uint32_t>(local));
  EXPECT_GE(time_clock_now(), local);
  EXPECT_LE(time_clock_now(), local + 30);
  EXPECT_EQ(events(), (std::vector<Event>{
                          {LOGMOD_SNTP, "Consulta NTP para o servidor 192.0.2.1 com sucesso"},
                          {LOGMOD_TIME, "Horario do sistema definido para Thu May 28 18:26:40 2026\n"},
                      }));
  // The next one after the interval (1440 minutes), not before.
  advance_s(1439 * 60);
  EXPECT_EQ(g_fake.queries, 1);
  advance_s(90);
  EXPECT_EQ(g_fake.queries, 2);
}

TEST_F(SntpClient, FailureRetriesAfterThreeMinutesUntilASuccess) {
  g_fake.result = -4;
  enable_and_first_query();
  EXPECT_EQ(status(), kSntpStatusTimeout);
  uint32_t last = 0;
  sntp_get_last_time(&last);
  EXPECT_GE(last, static_cast<uint32_t>(kStart2007));
  EXPECT_LE(last, static_cast<uint32_t>(kStart2007 + 30));
  EXPECT_EQ(time_clock_now(), kStart2007 + 30);  // not moved
  EXPECT_EQ(events().back(), (Event{LOGMOD_SNTP, "Consulta NTP para o servidor 192.0.2.1 falhou"}));
  advance_s(150);
  EXPECT_EQ(g_fake.queries, 1);
  advance_s(60);
  EXPECT_EQ(g_fake.queries, 2);
  g_fake.result = 0;
  advance_s(210);
  EXPECT_EQ(g_fake.queries, 3);
  EXPECT_EQ(status(), kSntpStatusOk);
  advance_s(600);
  EXPECT_EQ(g_fake.queries, 3);
}

TEST_F(SntpClient, IntervalOfOneMinuteQueriesAtMost90SecondsApart) {
  ASSERT_EQ(sntp_set_interval(1), 0);
  enable_and_first_query();
  advance_s(10 * 60);
  EXPECT_GE(g_fake.queries, 1 + 10 * 60 / 90);
  EXPECT_LE(g_fake.queries, 1 + 10);
}

TEST_F(SntpClient, ManualQueryOfAnotherServerLeavesTheScheduleAlone) {
  enable_and_first_query();
  advance_s(600);
  g_fake.utc = 1790000000;
  EXPECT_EQ(sntp_query("192.0.2.9", 5), kSntpStatusOk);
  EXPECT_EQ(time_clock_now(), 1790000000);  // manual time stands still here
  EXPECT_EQ(g_fake.last_address, htonl(0xc0000209));
  // The periodic query still falls due 1440 minutes after the first one.
  advance_s(1440 * 60 - 600 - 60);
  EXPECT_EQ(g_fake.queries, 2);
  advance_s(90);
  EXPECT_EQ(g_fake.queries, 3);
  // A manual query of the configured server counts as the periodic one.
  g_fake.result = -4;
  EXPECT_EQ(sntp_query("192.0.2.1", 5), kSntpStatusTimeout);
  advance_s(210);
  EXPECT_EQ(g_fake.queries, 5);  // the retry three minutes later
}

TEST_F(SntpClient, NoPeriodicQueryWithoutAnAddressOfItsOwn) {
  ASSERT_EQ(netif_configure("eth1", 0, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(sntp_set_server("192.0.2.1"), 0);
  ASSERT_EQ(sntp_set_enable(1), 0);
  advance_s(120);
  EXPECT_EQ(g_fake.queries, 0);
  ASSERT_EQ(netif_configure("eth1", 1, "127.0.0.1", "255.0.0.0", "0.0.0.0"), 1);
  advance_s(120);
  EXPECT_EQ(g_fake.queries, 0);
  // Disabled, or no server: nothing either.
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 1);
  ASSERT_EQ(sntp_set_enable(0), 0);
  advance_s(120);
  EXPECT_EQ(g_fake.queries, 0);
  ASSERT_EQ(sntp_set_enable(1), 0);
  advance_s(30);
  EXPECT_EQ(g_fake.queries, 1);
}

TEST_F(SntpClient, StatusOfEachFailure) {
  struct Case {
    const char* server;
    int32_t exchange;
    uint32_t status;
  };
  const Case cases[] = {
      {"192.0.2.1", 0, kSntpStatusOk},      {"192.0.2.1", -2, kSntpStatusSocket},
      {"192.0.2.1", -3, kSntpStatusSocket}, {"192.0.2.1", -4, kSntpStatusTimeout},
      {"192.0.2.1", -1, kSntpStatusFailed}, {"192.0.2.256", 0, kSntpStatusBadServer},
      {"ntp.example", 0, kSntpStatusBadServer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.exchange));
    g_fake.result = c.exchange;
    EXPECT_EQ(sntp_query(c.server, 0), c.status);
    EXPECT_EQ(status(), c.status);
  }
  EXPECT_EQ(g_fake.queries, 5);  // bad texts never reach the exchange
}

TEST_F(SntpClient, SettingsRefuseBadValues) {
  const std::string long_text(128, '1');
  for (const char* bad : {"", "256.0.0.1", "192.0.2", "192.0.2.1.5", "ntp.example", "192.0.2.01", " 192.0.2.1"})
    EXPECT_EQ(sntp_set_server(bad), -1) << bad;
  EXPECT_EQ(sntp_set_server(nullptr), -1);
  EXPECT_EQ(sntp_set_server(long_text.c_str()), -1);
  ASSERT_EQ(sntp_set_server("198.51.100.7"), 0);
  char buf[16];
  ASSERT_EQ(sntp_get_server(buf, 8), 0);
  EXPECT_STREQ(buf, "198.51.");
  EXPECT_EQ(sntp_get_server(buf, 1), -1);
  EXPECT_EQ(sntp_get_server(nullptr, 16), -1);
  EXPECT_EQ(sntp_set_interval(0), -1);
  ASSERT_EQ(sntp_set_interval(0xFFFFFFFFu), 0);
  uint32_t v = 0;
  ASSERT_EQ(sntp_get_interval(&v), 0);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_EQ(sntp_get_wait(&v), 0);
  EXPECT_EQ(v, 5u);
  for (auto getter : {sntp_get_enable, sntp_get_interval, sntp_get_wait, sntp_get_last_time, sntp_get_last_status})
    EXPECT_EQ(getter(nullptr), -1);
}

}  // namespace
