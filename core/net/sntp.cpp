#include "core/net/sntp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/net/sntp_packet.h"
#include "core/system/datetime.h"
#include "core/net/socket_fd.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os_fd.h"

namespace {

constexpr int kThreadStack = 4096;
constexpr int kThreadPriority = 128;
constexpr int kPollSeconds = 30;
constexpr uint32_t kRetrySeconds = 180;
constexpr uint32_t kDefaultWait = 5;
constexpr uint32_t kDefaultInterval = 1440;

struct State {
  uint32_t enabled = 0;
  char server[kSntpServerMax] = {};
  uint32_t wait = kDefaultWait;
  uint32_t interval = kDefaultInterval;
  uint32_t last_status = kSntpStatusNone;
  uint32_t last_time = 0;
  uint32_t last_query = 0;  // uptime seconds; 0: none, the next check queries
  uint32_t retry = 0;
};

sal_mutex_t g_lock = nullptr;  // "sntp"
State g_state;
std::atomic<bool> g_started{false};
std::atomic<uintptr_t> g_thread{0};
std::atomic<SntpExchangeFn> g_exchange_hook{nullptr};

// The clock has whole seconds only, so every bit of the request's fraction
// is insignificant: it carries random bits (RFC 4330, section 3), which a
// reply's originate timestamp must echo. A blind forger cannot guess them.
uint32_t random_fraction() {
  static thread_local std::random_device device;
  return static_cast<uint32_t>(device());
}

int32_t exchange(uint32_t address, int32_t wait_s, int64_t* seconds) {
  if (SntpExchangeFn hook = g_exchange_hook.load()) return hook(address, wait_s, seconds);
  return sntp_exchange_with(address, kSntpPort, wait_s, seconds);
}

bool configured(const char* server) { return std::strncmp(server, g_state.server, kSntpServerMax) == 0; }

// Runs with "sntp" held.
uint32_t query_server(const char* server, int32_t wait) {
  if (wait < 1) wait = static_cast<int32_t>(kDefaultWait);
  uint32_t status = kSntpStatusBadServer;
  int64_t utc = 0;
  uint8_t ip[4];
  if (ip_from_string_strict(server, ip) == 0) {
    uint32_t address = 0;
    std::memcpy(&address, ip, 4);
    switch (exchange(address, wait, &utc)) {
      case 0:
        status = kSntpStatusOk;
        break;
      case -2:
      case -3:
        status = kSntpStatusSocket;
        break;
      case -4:
        status = kSntpStatusTimeout;
        break;
      default:
        status = kSntpStatusFailed;
        break;
    }
  }
  g_state.last_status = status;
  if (status != kSntpStatusOk) {
    g_state.last_time = static_cast<uint32_t>(time_clock_now());
    event_logf(LOG_INFO, LOGMOD_SNTP, "%s %s %s", "Consulta NTP para o servidor", server, "falhou");
    return status;
  }
  event_logf(LOG_INFO, LOGMOD_SNTP, "%s %s %s", "Consulta NTP para o servidor", server, "com sucesso");
  g_state.last_time = static_cast<uint32_t>(time_set_from_utc(utc));
  return status;
}

void note_periodic(uint32_t status) {
  g_state.last_query = sal_time();
  g_state.retry = status == kSntpStatusOk ? 0 : 1;
}

// The management interface has an address of its own (bound by DHCP or
// set statically) to ask from.
bool eth1_ready() {
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  if (cfg.state != NETIF_DHCP_BOUND && cfg.state != NETIF_STATIC) return false;
  return std::memcmp(cfg.address, "127.0.0.1", 10) != 0;
}

// One pass of the thread, "sntp" held.
void periodic_check() {
  if (g_state.enabled != 1 || g_state.server[0] == '\0') return;
  const uint32_t now = sal_time();
  if (!eth1_ready()) return;
  const uint64_t period = static_cast<uint64_t>(g_state.interval) * 60;
  const uint32_t elapsed = now - g_state.last_query;
  const bool due = g_state.last_query == 0 || elapsed >= period || (g_state.retry == 1 && elapsed >= kRetrySeconds);
  if (!due) return;
  // The text is copied: the query logs it while the settings may change.
  char server[kSntpServerMax];
  std::memcpy(server, g_state.server, sizeof server);
  note_periodic(query_server(server, static_cast<int32_t>(g_state.wait)));
}

void sntp_thread(void*) {
  for (;;) {
    {
      SalLock lock(g_lock);
      periodic_check();
    }
    sal_sleep(kPollSeconds);
  }
}

}  // namespace

uintptr_t sntp_start() {
  if (g_started.load()) return g_thread.load();
  g_lock = sal_mutex_create("sntp");
  if (g_lock == nullptr) return 0;
  g_started = true;
  sal_thread_t t = sal_thread_create("sntp", kThreadStack, kThreadPriority, sntp_thread, nullptr);
  g_thread = t == SAL_THREAD_ERROR ? 0 : reinterpret_cast<uintptr_t>(t);
  return g_thread.load();
}

int32_t sntp_exchange_with(uint32_t address, uint16_t port, int32_t wait_s, int64_t* seconds) {
  if (seconds == nullptr) return -1;
  SocketFd sock(SOCK_DGRAM);
  if (sock.fd() < 0) return -2;

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = address;
  server.sin_port = htons(port);

  const SntpTimestamp transmit = sntp_timestamp_of(time_clock_now(), random_fraction());
  const uint64_t sent_at = clk_now_us();
  std::array<uint8_t, kSntpPacketSize> request;
  sntp_request_build(transmit, request);
  ssize_t sent;
  do {
    sent = ::sendto(sock.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server),
                    sizeof server);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request.size())) return -3;

  // Datagrams that are not the server's answer to this request (another
  // sender or port, short, not a server reply, kiss-o'-death, not echoing
  // our timestamp) are dropped and the wait goes on to its end.
  const uint64_t deadline = clk_deadline_after_us(static_cast<uint64_t>(wait_s > 0 ? wait_s : 0) * 1000000);
  std::array<uint8_t, kSntpPacketSize> rx;
  for (;;) {
    const uint64_t now = clk_now_us();
    if (now >= deadline) return -4;
    const int ready = os_fd_wait_readable(sock.fd(), static_cast<int64_t>(deadline - now));
    if (ready == 0) return -4;
    if (ready < 0) return -4;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    // MSG_TRUNC: a longer datagram reports its real length.
    const ssize_t n = ::recvfrom(sock.fd(), rx.data(), rx.size(), MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -4;
    }
    if (from_len < sizeof from || from.sin_family != AF_INET || from.sin_addr.s_addr != address ||
        from.sin_port != htons(port))
      continue;
    SntpReply reply;
    const size_t len = std::min(static_cast<size_t>(n), rx.size());
    if (sntp_reply_parse(std::span<const uint8_t>(rx.data(), len), transmit, &reply) != kSntpReplyOk) continue;
    const auto round_trip = static_cast<int64_t>(clk_now_us() - sent_at);
    // The clock is set in whole seconds, to the nearest one.
    const int64_t us = sntp_server_us(reply, time_clock_now(), round_trip);
    *seconds = (us >= -500000 ? us + 500000 : us - 499999) / 1000000;
    return 0;
  }
}

uint32_t sntp_query(const char* server, int32_t wait) {
  if (!g_started.load()) return kSntpStatusFailed;
  if (server == nullptr) server = "";
  SalLock lock(g_lock);
  // The text may be the caller's copy of the configured server, or any text.
  char text[kSntpServerMax];
  std::strncpy(text, server, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  const uint32_t status = query_server(text, wait);
  if (configured(server)) note_periodic(status);
  return status;
}

int sntp_set_enable(uint32_t flag) {
  SalLock lock(g_lock);
  const uint32_t on = flag != 0 ? 1 : 0;
  if (on == 1 && g_state.enabled == 0) g_state.last_query = 0;
  g_state.enabled = on;
  return 0;
}

int sntp_get_enable(uint32_t* out) {
  if (out == nullptr) return -1;
  SalLock lock(g_lock);
  *out = g_state.enabled;
  return 0;
}

int sntp_set_server(const char* server) {
  if (server == nullptr || server[0] == '\0') return -1;
  if (strnlen(server, kSntpServerMax) >= kSntpServerMax) return -1;
  if (ip_from_string_strict(server, nullptr) != 0) return -1;
  SalLock lock(g_lock);
  if (!configured(server)) g_state.last_query = 0;
  std::strncpy(g_state.server, server, kSntpServerMax - 1);
  g_state.server[kSntpServerMax - 1] = '\0';
  return 0;
}

int sntp_get_server(char* buffer, int32_t size) {
  if (buffer == nullptr || size < 2) return -1;
  SalLock lock(g_lock);
  const size_t n = strnlen(g_state.server, std::min<size_t>(static_cast<size_t>(size) - 1, kSntpServerMax - 1));
  std::memcpy(buffer, g_state.server, n);
  buffer[n] = '\0';
  return 0;
}

int sntp_set_interval(uint32_t minutes) {
  if (minutes == 0) return -1;
  SalLock lock(g_lock);
  g_state.interval = minutes;
  return 0;
}

namespace {

int get_field(uint32_t State::*field, uint32_t* out) {
  if (out == nullptr) return -1;
  SalLock lock(g_lock);
  *out = g_state.*field;
  return 0;
}

}  // namespace

int sntp_get_interval(uint32_t* out) { return get_field(&State::interval, out); }
int sntp_get_wait(uint32_t* out) { return get_field(&State::wait, out); }
int sntp_get_last_time(uint32_t* out) { return get_field(&State::last_time, out); }
int sntp_get_last_status(uint32_t* out) { return get_field(&State::last_status, out); }

void sntp_exchange_hook_set(SntpExchangeFn fn) { g_exchange_hook = fn; }

void sntp_reset_for_test() {
  SalLock lock(g_lock);
  g_state = State{};
}
