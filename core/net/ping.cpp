#include "core/net/ping.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/proto/byte_order.h"
#include "core/net/socket_fd.h"
#include "platform/clock/clock.h"
#include "platform/os/con_frame.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

constexpr int32_t kErrUnavailable = -11;
constexpr int32_t kErrInvalid = -4;
constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
// Identifier bytes as they stand in the packet.
constexpr uint8_t kIdent0 = 0x34;
constexpr uint8_t kIdent1 = 0x12;
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kReceiveBufferSize = 4096;

struct PingStats {
  uint32_t target = 0;
  int32_t sent = 0;
  int32_t received = 0;
  int32_t other = 0;
  int32_t replied = 0;
};

// One ping at a time (console, command line and web share the statistics).
std::mutex g_run_mu;
std::mutex g_stats_mu;
PingStats g_stats;

using Request = std::array<uint8_t, kPingRequestSize>;

uint16_t inet_checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>((p[i] << 8) | p[i + 1]);
  if ((n & 1) != 0) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while ((sum >> 16) != 0) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Type, code, checksum, identifier, sequence (low byte first), the send time
// in ticks (64 bits, little-endian) and the pattern 8, 12, ..., 60.
void build_request(Request& r, uint16_t seq, uint64_t ticks) {
  r.fill(0);
  r[0] = kIcmpEchoRequest;
  r[4] = kIdent0;
  r[5] = kIdent1;
  r[6] = static_cast<uint8_t>(seq);
  r[7] = static_cast<uint8_t>(seq >> 8);
  le32_put(&r[8], static_cast<uint32_t>(ticks));
  le32_put(&r[12], static_cast<uint32_t>(ticks >> 32));
  for (uint32_t i = 0; i < 14; ++i) le32_put(&r[16 + 4 * i], 8 + 4 * i);
  const uint16_t sum = inet_checksum(r.data(), r.size());
  r[2] = static_cast<uint8_t>(sum >> 8);
  r[3] = static_cast<uint8_t>(sum);
}

uint64_t get_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void print_error(const char* what, int err) { con_printf("%s: %s\n", what, std::strerror(err)); }

enum class Verdict { kOurReply, kOther };

// An echo reply to our request number seq from the target. The IP header
// length is read from the packet (options make it longer than 20).
Verdict check_reply(const uint8_t* pkt, size_t n, uint16_t seq, uint32_t target, bool print) {
  if (n < 20 || (pkt[0] >> 4) != 4) return Verdict::kOther;
  const size_t ihl = static_cast<size_t>(pkt[0] & 0x0f) * 4;
  if (ihl < 20 || n < ihl + kIcmpHeaderSize) return Verdict::kOther;
  const uint8_t* icmp = pkt + ihl;
  if (icmp[0] != kIcmpEchoReply) return Verdict::kOther;
  if (icmp[4] != kIdent0 || icmp[5] != kIdent1) return Verdict::kOther;
  const uint16_t reply_seq = static_cast<uint16_t>(icmp[6] | (icmp[7] << 8));
  if (reply_seq != seq) return Verdict::kOther;
  uint32_t source_n;
  std::memcpy(&source_n, pkt + 12, sizeof source_n);
  if (print) {
    // Replies from other addresses may come at any rate (forged, or the
    // many answers to a broadcast): their lines are limited as the lines of
    // frames from the network are. The target's reply ends the wait.
    std::optional<ConFrameScope> from_network;
    if (ntohl(source_n) != target) from_network.emplace();
    char from[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = source_n;
    inet_ntop(AF_INET, &a, from, sizeof from);
    con_printf("%d bytes from %s: ", static_cast<int>(n - ihl - kIcmpHeaderSize), from);
    con_printf("icmp_seq=%d", static_cast<int>(reply_seq));
    // The send time is echoed back only when the reply carries it whole.
    if (n >= ihl + kIcmpHeaderSize + 8) {
      const uint64_t sent = get_le64(icmp + kIcmpHeaderSize);
      con_printf(", time=%dms\n", static_cast<int>((clk_ticks() - sent) * 10));
    } else {
      con_printf("\n");
    }
  }
  return ntohl(source_n) == target ? Verdict::kOurReply : Verdict::kOther;
}

}  // namespace

int32_t ping_host(uint32_t target, int32_t count, uint32_t flags) {
  std::lock_guard<std::mutex> run(g_run_mu);
  const bool print = (flags & kPingFlagPrint) != 0;
  if (count < 0) count = 0;
  {
    std::lock_guard<std::mutex> g(g_stats_mu);
    g_stats.replied = 0;
    g_stats.target = target;
  }
  SocketFd sock(SOCK_RAW, IPPROTO_ICMP);
  if (sock.fd() < 0) return kErrUnavailable;
  // Only echo replies are of interest; on loopback the socket would
  // otherwise also see our own requests.
  icmp_filter filter{};
  filter.data = ~(1U << ICMP_ECHOREPLY);
  (void)setsockopt(sock.fd(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target);
  if (print) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &to.sin_addr, text, sizeof text);
    con_printf("PING server %s\n", text);
  }

  static Request request;
  static std::array<uint8_t, kReceiveBufferSize> rx;
  int32_t received = 0;
  int32_t other = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto seq = static_cast<uint16_t>(i);
    build_request(request, seq, clk_ticks());
    ssize_t sent;
    {
      OsBlockingScope blocked;
      sent = ::sendto(sock.fd(), request.data(), request.size(), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    if (sent < 0) {
      if (print) print_error("sendto", errno);
      continue;
    }
    // Packets that are not the reply to this request (another host's, a
    // late one, another program's ping) are counted and the wait goes on.
    const uint64_t deadline = clk_deadline_after_us(kPingWaitUs);
    bool answered = false;
    for (;;) {
      const uint64_t now = clk_now_us();
      const int rv =
          os_fd_wait_readable(sock.fd(), deadline > now ? static_cast<int64_t>(deadline - now) : 0);
      if (rv != 1) {
        if (print) print_error("recvfrom", rv == 0 ? EAGAIN : errno);
        break;
      }
      const ssize_t n = ::recv(sock.fd(), rx.data(), rx.size(), 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        if (print) print_error("recvfrom", errno);
        break;
      }
      if (check_reply(rx.data(), static_cast<size_t>(n), seq, target, print) ==
          Verdict::kOurReply) {
        answered = true;
        break;
      }
      ++other;
    }
    if (answered) {
      ++received;
      if ((flags & kPingFlagStopAtReply) != 0) break;
    }
  }
  {
    std::lock_guard<std::mutex> g(g_stats_mu);
    g_stats.sent = count;
    g_stats.received = received;
    g_stats.other = other;
    g_stats.replied = received > 0 ? 1 : 0;
  }
  if (print)
    con_printf("Sent %d packets, received %d OK, lost %d packets\n", static_cast<int>(count),
               static_cast<int>(received), static_cast<int>(count - received));
  return 0;
}

int32_t ping_get_stat(uint32_t index) {
  std::lock_guard<std::mutex> g(g_stats_mu);
  switch (index) {
    case kPingStatTarget:
      return static_cast<int32_t>(g_stats.target);
    case kPingStatSent:
      return g_stats.sent;
    case kPingStatReceived:
      return g_stats.received;
    case kPingStatOther:
      return g_stats.other;
    case kPingStatReplied:
      return g_stats.replied;
    default:
      return kErrInvalid;
  }
}
