#include "cli/telnet/telnetd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "cli/console/console_channel.h"
#include "cli/shell/cli_shell.h"
#include "cli/telnet/telnet_login.h"
#include "core/config/boot_settings.h"
#include "core/config/ipaccess.h"
#include "core/log/event_log.h"
#include "core/net/login_policy.h"
#include "core/net/service_listener.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

// The port may still be held by a previous run: the server waits for it.
constexpr ServicePort kService = {"telnetd", LOGMOD_TELNETD, 23, kTelnetListenBacklog, true};
constexpr int kServerStack = 16384;
constexpr int kSessionStack = 65535;
constexpr int kThreadPriority = 128;
constexpr uint64_t kDrainUs = 500000;
// The kit's thread table bounds the sessions on the board; here a flood of
// connections that never log in must not take every thread and all memory
// either.
constexpr int kMaxSessions = kTelnetMaxSessions;
static_assert(static_cast<int>(kTelnetStartups.cap) == kTelnetMaxSessions);

std::atomic<bool> g_running{false};
std::atomic<uint16_t> g_port{0};

struct PeerAddress {
  uint8_t octet[4] = {};
  uint32_t raw() const {
    uint32_t a;
    std::memcpy(&a, octet, 4);
    return a;
  }
};

// Refusals are logged once in a while, not once per connection of a flood.
NoticePacer g_access_notice;
NoticePacer g_full_notice;

PeerAddress peer_of(int sock) {
  PeerAddress p;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET)
    std::memcpy(p.octet, &a.sin_addr.s_addr, 4);
  return p;
}

void log_peer(const char* text, const PeerAddress& p) {
  event_logf(LOG_INFO, LOGMOD_TELNETD, "%s %u.%u.%u.%u", text, p.octet[0], p.octet[1], p.octet[2], p.octet[3]);
}

void close_gracefully(int sock) {
  os_fd_finish_sending(sock, kDrainUs);
  close(sock);
}

void session_thread(void* arg) {
  std::unique_ptr<TerminalPlace> accepted(static_cast<TerminalPlace*>(arg));
  const int sock = accepted->sock;
  console_read_timeout_set(console_session_read_timeout_s());
  const PeerAddress peer = peer_of(sock);
  log_peer("Um cliente telnet conectado de", peer);
  console_socket_bind(sock);
  // Echo and suppress-go-ahead (RFC 857, RFC 858): with both a stock client
  // sends each key as it is typed (character mode), so the editors see
  // the cursor keys, '?' and TAB, and the pager its keys.
  static constexpr uint8_t kOffer[] = {255, 251, 1, 255, 251, 3};
  console_socket_send_command(kOffer, sizeof kOffer);
  // A connection that has not logged in within the grace time is shut: its
  // place under the session limit must not be held by one that never will.
  LoginGrace grace(sock, accepted->startup);
  const bool logged_in = telnet_login(peer.raw(), grace) == 1;
  if (grace.finish() && logged_in) {
    accepted->startup.logged_in();
    cli_shell_run(1);
    // The client may start its next session while this one drains.
    accepted->ended();
  } else if (!accepted->displaced()) {
    sal_sleep(1);
  }
  log_peer("Um cliente telnet desconectado de", peer);
  console_socket_unbind();
  // The place goes before the descriptor can be reused.
  accepted->startup.release();
  close_gracefully(sock);
}

TerminalService& sessions() {
  static TerminalService service(LoginService::telnet, kMaxSessions,
                                 {"telnet client", kSessionStack, kThreadPriority, session_thread});
  return service;
}

// Closes a connection that may not have a session, with the reason.
void refuse(int sock, const sockaddr_in& peer, const char* why, NoticePacer& notice) {
  if (notice.due()) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    event_logf(LOG_WARNING, LOGMOD_TELNETD, "%s %s", why, text);
  }
  close(sock);
}

// Starts a session for a connection that may have one.
void take(int c, const sockaddr_in& peer) {
  // The session's echo goes out a few bytes at a time and must not wait for
  // the peer's ACK.
  const int one = 1;
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  switch (sessions().take(c, peer)) {
    case TerminalService::Take::started:
    case TerminalService::Take::waiting:
      return;
    case TerminalService::Take::not_listed:
      refuse(c, peer, "Conexao telnet recusada pela lista de acesso:", g_access_notice);
      return;
    case TerminalService::Take::refused:
      // One address may hold only part of the places while it has not
      // logged in, however fast it reconnects (a full service keeps it
      // waiting instead).
      refuse(c, peer, "Conexao telnet recusada, sessoes demais:", g_full_notice);
      return;
    case TerminalService::Take::no_thread:
      close(c);
      return;
  }
}

void server_thread(void*) {
  con_puts("telnetd started.");
  const int s = service_tcp_listen(kService);
  if (s < 0) {
    g_running.store(false);
    return;
  }
  g_port.store(service_bound_port(s));
  // Clients wait in the listen queue until the saved settings decide on
  // their logins.
  boot_settings_wait();
  service_accept_loop(s, kService, take, [] { sessions().serve(); }, kLoginLineTickUs);
  con_printf("\ntelnetd exited.\n");
  close(s);
  g_port.store(0);
  g_running.store(false);
}

}  // namespace

uintptr_t telnetd_start() {
  event_log(LOG_INFO, LOGMOD_TELNETD, "daemon telnet iniciado");
  bool expected = false;
  if (!g_running.compare_exchange_strong(expected, true)) return 0;
  const sal_thread_t t = sal_thread_create("telnetd", kServerStack, kThreadPriority, server_thread, nullptr);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    g_running.store(false);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(t);
}

uint16_t telnetd_port() { return g_port.load(); }

int telnetd_session_count() { return sessions().active(); }
