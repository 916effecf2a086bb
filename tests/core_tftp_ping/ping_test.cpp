#include "core/net/ping.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/con_frame.h"
#include "tests/support/frame_windows.h"
#include "tests/support/mem_console.h"

namespace {

uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

struct PingRun {
  int32_t rv = 0;
  std::string console;
  std::array<int32_t, 6> stat{};
};

PingRun run_ping(uint32_t target, int32_t count, uint32_t flags) {
  PingRun r;
  MemConsole c;
  ConsoleScope bound(c);
  r.rv = ping_host(target, count, flags);
  r.console = c.output();
  for (uint32_t i = 0; i < r.stat.size(); ++i) r.stat[i] = ping_get_stat(i);
  return r;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Ping, LoopbackAnswersEveryRequest) {
  if (geteuid() != 0) GTEST_SKIP() << "raw ICMP sockets need root";
  const PingRun r = run_ping(ip("127.0.0.1"), 4, kPingFlagPrint);
  EXPECT_EQ(r.rv, 0);
  EXPECT_EQ(r.console.rfind("PING server 127.0.0.1\r\n", 0), 0u) << r.console;
  for (int seq = 0; seq < 4; ++seq)
    EXPECT_NE(r.console.find("64 bytes from 127.0.0.1: icmp_seq=" + std::to_string(seq) + ", time="),
              std::string::npos)
        << r.console;
  EXPECT_NE(r.console.find("Sent 4 packets, received 4 OK, lost 0 packets\r\n"), std::string::npos);
  EXPECT_EQ(r.stat[kPingStatTarget], static_cast<int32_t>(ip("127.0.0.1")));
  EXPECT_EQ(r.stat[kPingStatSent], 4);
  EXPECT_EQ(r.stat[kPingStatReceived], 4);
  // (Other packets are not checked here: another program pinging loopback
  // at the same time shows up there.)
  EXPECT_EQ(r.stat[kPingStatReplied], 1);
  EXPECT_EQ(ping_get_stat(0), -4);
  EXPECT_EQ(ping_get_stat(6), -4);
}

TEST(Ping, StopAtFirstReplyStillReportsTheRequestedCount) {
  if (geteuid() != 0) GTEST_SKIP() << "raw ICMP sockets need root";
  const PingRun r = run_ping(ip("127.0.0.1"), 3, kPingFlagStopAtReply);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.stat[kPingStatSent], 3);
  EXPECT_EQ(r.stat[kPingStatReceived], 1);
  EXPECT_EQ(r.stat[kPingStatReplied], 1);
}

// Two namespaces joined by a veth pair: the pinging side (198.51.100.1) and
// the target side (198.51.100.2 and .3), whose kernel does not answer pings
// itself, so that a test responder can answer as it likes.
class PingNamespaces : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    // Reply lines an earlier test showed hold their texts' windows.
    end_frame_windows();
    const std::string id = std::to_string(getpid());
    near_ = "swt-pa-" + id;
    far_ = "swt-pb-" + id;
    const std::string veth = "swtp" + id;
    ASSERT_TRUE(sh("ip netns add " + near_) && sh("ip netns add " + far_));
    ASSERT_TRUE(sh("ip -n " + near_ + " link add " + veth + "a type veth peer name " + veth +
                   "b netns " + far_));
    ASSERT_TRUE(sh("ip -n " + near_ + " addr add 198.51.100.1/24 dev " + veth + "a") &&
                sh("ip -n " + near_ + " link set " + veth + "a up") &&
                sh("ip -n " + far_ + " addr add 198.51.100.2/24 dev " + veth + "b") &&
                sh("ip -n " + far_ + " addr add 198.51.100.3/24 dev " + veth + "b") &&
                sh("ip -n " + far_ + " link set " + veth + "b up") &&
                sh("ip netns exec " + far_ + " sysctl -q -w net.ipv4.icmp_echo_ignore_all=1"));
  }
  void TearDown() override {
    stop_ = true;
    if (responder_.joinable()) responder_.join();
    if (!near_.empty()) sh("ip netns del " + near_ + " 2>/dev/null");
    if (!far_.empty()) sh("ip netns del " + far_ + " 2>/dev/null");
  }

  static bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
  static bool enter(const std::string& ns) {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }
  PingRun ping_from_near(uint32_t target, int32_t count) {
    PingRun r;
    std::thread([&] {
      if (enter(near_)) r = run_ping(target, count, kPingFlagPrint);
    }).join();
    return r;
  }

  // Answers each echo request in the far namespace with: a reply of another
  // identifier, one of another sequence number, `others` from the other
  // address (.3), and then the true reply carrying IP options (a 24-byte
  // header).
  void start_tricky_responder(int others = 1) {
    std::atomic<bool> ready{false};
    responder_ = std::thread([this, &ready, others] {
      if (!enter(far_)) return;
      const int in = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      const int from_2 = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      const int from_3 = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(ip("198.51.100.3"));
      bind(from_3, reinterpret_cast<sockaddr*>(&a), sizeof a);
      const uint8_t options[4] = {IPOPT_NOOP, IPOPT_NOOP, IPOPT_NOOP, IPOPT_END};
      setsockopt(from_2, IPPROTO_IP, IP_OPTIONS, options, sizeof options);
      ready = true;
      std::array<uint8_t, 2048> buf;
      while (!stop_) {
        struct pollfd p = {in, POLLIN, 0};
        if (poll(&p, 1, 20) != 1) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const ssize_t n = recvfrom(in, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (n < 28 || buf[20] != 8) continue;
        std::vector<uint8_t> echo(buf.begin() + 20, buf.begin() + n);
        auto reply = [&](int fd, size_t flip) {
          std::vector<uint8_t> r = echo;
          r[0] = 0;
          if (flip != 0) r[flip] ^= 0x5a;
          r[2] = r[3] = 0;
          uint32_t sum = 0;
          for (size_t i = 0; i + 1 < r.size(); i += 2) sum += static_cast<uint32_t>((r[i] << 8) | r[i + 1]);
          if ((r.size() & 1) != 0) sum += static_cast<uint32_t>(r.back() << 8);
          while ((sum >> 16) != 0) sum = (sum & 0xffff) + (sum >> 16);
          r[2] = static_cast<uint8_t>(~sum >> 8);
          r[3] = static_cast<uint8_t>(~sum);
          sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        };
        reply(from_2, 4);  // identifier
        reply(from_2, 6);  // sequence number
        for (int i = 0; i < others; ++i) reply(from_3, 0);
        reply(from_2, 0);
      }
      close(in);
      close(from_2);
      close(from_3);
    });
    while (!ready && responder_.joinable()) usleep(1000);
  }

  std::string near_;
  std::string far_;
  std::thread responder_;
  std::atomic<bool> stop_{false};
};

TEST_F(PingNamespaces, OnlyTheTargetsReplyToThisRequestCounts) {
  start_tricky_responder();
  const PingRun r = ping_from_near(ip("198.51.100.2"), 2);
  EXPECT_EQ(r.rv, 0);
  EXPECT_EQ(r.stat[kPingStatReceived], 2) << r.console;
  EXPECT_EQ(r.stat[kPingStatOther], 6) << r.console;
  EXPECT_EQ(r.stat[kPingStatReplied], 1);
  // The other address's reply is shown but not counted; the target's reply
  // is read past its IP options.
  EXPECT_EQ(count_of(r.console, "64 bytes from 198.51.100.3: icmp_seq="), 2) << r.console;
  EXPECT_EQ(count_of(r.console, "64 bytes from 198.51.100.2: icmp_seq="), 2) << r.console;
  EXPECT_NE(r.console.find("Sent 2 packets, received 2 OK, lost 0 packets"), std::string::npos);
}

// Replies from another address at any rate (forged, or a broadcast's many
// answers) are counted, but their lines are limited as the lines of frames
// from the network are; the target's own lines all show.
TEST_F(PingNamespaces, RepliesFromOthersAtAnyRateShowFewLines) {
  start_tricky_responder(150);
  const PingRun r = ping_from_near(ip("198.51.100.2"), 2);
  EXPECT_EQ(r.stat[kPingStatReceived], 2) << r.console;
  // Some of the 300 may be dropped by a busy machine's socket buffers;
  // enough arrive to pass the limit on lines several times over.
  EXPECT_GT(r.stat[kPingStatOther], 3 * static_cast<int>(kConFrameTexts));
  const int shown = count_of(r.console, "64 bytes from 198.51.100.3: icmp_seq=");
  EXPECT_GE(shown, 2);
  EXPECT_LE(shown, static_cast<int>(kConFrameTexts)) << r.console;
  EXPECT_EQ(count_of(r.console, "64 bytes from 198.51.100.2: icmp_seq="), 2) << r.console;
}

TEST_F(PingNamespaces, SilentAddressLosesEveryRequest) {
  const PingRun r = ping_from_near(ip("198.51.100.9"), 2);
  EXPECT_EQ(r.rv, 0);
  EXPECT_EQ(r.stat[kPingStatSent], 2);
  EXPECT_EQ(r.stat[kPingStatReceived], 0);
  EXPECT_EQ(r.stat[kPingStatReplied], 0);
  EXPECT_EQ(count_of(r.console, "recvfrom: "), 2) << r.console;
  EXPECT_NE(r.console.find("Sent 2 packets, received 0 OK, lost 2 packets\r\n"), std::string::npos)
      << r.console;
}

}  // namespace
