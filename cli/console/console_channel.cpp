#include "cli/console/console_channel.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "cli/console/telnet_input.h"
#include "core/config/session_timeout.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kDefaultReadTimeoutS = 180;

std::atomic<uint32_t> g_read_timeout_s{kDefaultReadTimeoutS};

struct SocketConsole {
  ConsoleSink sink;
  int sock = -1;
  // The peer stopped taking output: every key read is Ctrl-D from then on,
  // also with input still queued, so nothing more runs for it.
  std::atomic<bool> lost{false};
  TelnetOptions options;  // negotiated on this connection
  bool any_line_end = false;  // LF and CR LF end a line as CR does
  bool peer_echoes = false;   // the peer's terminal shows what is typed
  bool after_cr = false;      // the last key delivered was CR
};

thread_local SocketConsole t_socket_console;

int64_t read_timeout_us() { return static_cast<int64_t>(g_read_timeout_s.load()) * 1000000; }

// One byte after the socket was found readable; end of stream or an error is
// Ctrl-D.
uint8_t recv_byte(int sock) {
  uint8_t b = 0;
  ssize_t n;
  do {
    n = ::recv(sock, &b, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? b : kCtrlD;
}

// Waits at most the read time-out for one byte; never fails.
uint8_t read_byte(int sock) {
  if (os_fd_wait_readable(sock, read_timeout_us()) != 1) return kCtrlD;
  return recv_byte(sock);
}

constexpr uint8_t kIac = 255;

// Sends everything or gives up. A peer that takes nothing for a whole read
// time-out (it stopped reading, or its window stays shut) loses the
// connection: both directions are shut, so the session's next key read is
// Ctrl-D and the session ends as for a closed connection. Without the limit
// such a peer would hold its session, and a thread, for ever.
bool send_all(int sock, const uint8_t* p, size_t len) {
  while (len > 0) {
    ssize_t n;
    {
      OsBlockingScope blocked;
      // MSG_NOSIGNAL: a peer that has gone must not stop the whole switch.
      n = ::send(sock, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (os_fd_wait_writable(sock, read_timeout_us()) == 1) continue;
      ::shutdown(sock, SHUT_RDWR);
      return false;
    }
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Session output is Telnet data: a data byte 255 goes out doubled, so that
// the peer does not take it for a command.
bool send_data(int sock, const uint8_t* p, size_t len) {
  static constexpr uint8_t kIacIac[] = {kIac, kIac};
  while (len > 0) {
    const auto* iac = static_cast<const uint8_t*>(std::memchr(p, kIac, len));
    const size_t plain = iac != nullptr ? static_cast<size_t>(iac - p) : len;
    if (plain > 0 && !send_all(sock, p, plain)) return false;
    if (iac == nullptr) return true;
    if (!send_all(sock, kIacIac, sizeof kIacIac)) return false;
    p += plain + 1;
    len -= plain + 1;
  }
  return true;
}

uint8_t peer_read(void* ctx) {
  auto* sc = static_cast<SocketConsole*>(ctx);
  return sc->lost.load() ? kCtrlD : read_byte(sc->sock);
}

void peer_send(void* ctx, const uint8_t* data, size_t len) {
  auto* sc = static_cast<SocketConsole*>(ctx);
  if (!sc->lost.load() && !send_all(sc->sock, data, len)) sc->lost.store(true);
}

int socket_write(void* ctx, const void* data, size_t len) {
  auto* sc = static_cast<SocketConsole*>(ctx);
  if (sc->lost.load()) return -1;
  if (!send_data(sc->sock, static_cast<const uint8_t*>(data), len)) {
    sc->lost.store(true);
    return -1;
  }
  return static_cast<int>(len);
}

// The key as the line editors get it; false when it is dropped (the LF of a
// CR LF pair on a peer that may end a line either way).
bool line_end_key(SocketConsole& sc, uint8_t* c) {
  if (!sc.any_line_end) return true;
  const bool after_cr = sc.after_cr;
  sc.after_cr = *c == '\r';
  if (*c != '\n') return true;
  if (after_cr) return false;
  *c = '\r';
  return true;
}

// A wait shorter than the read time-out that sees nothing is "no key" (0); a
// wait of the whole read time-out is an idle session and delivers Ctrl-D.
int socket_getc(void* ctx, uint8_t* c, int64_t timeout_us) {
  auto* sc = static_cast<SocketConsole*>(ctx);
  if (sc->lost.load()) {
    *c = kCtrlD;
    return 1;
  }
  const int sock = sc->sock;
  const TelnetPeer peer = {peer_read, peer_send, sc, &sc->options};
  const uint64_t deadline =
      timeout_us < 0 ? kClkForever : clk_deadline_after_us(static_cast<uint64_t>(timeout_us));
  for (;;) {
    const uint64_t now = clk_now_us();
    const uint64_t left = deadline > now ? deadline - now : 0;
    uint8_t first;
    if (deadline != kClkForever && left < static_cast<uint64_t>(read_timeout_us())) {
      const int rv = os_fd_wait_readable(sock, static_cast<int64_t>(left));
      if (rv == 0) return 0;
      first = rv == 1 ? recv_byte(sock) : kCtrlD;
    } else {
      first = read_byte(sock);
    }
    if (telnet_input_byte(first, peer, c) == 1 && line_end_key(*sc, c)) return 1;
    if (deadline != kClkForever && clk_now_us() >= deadline) return 0;
  }
}

}  // namespace

void console_socket_bind(int32_t sock) {
  if (sock < 0) {
    con_sink_set(nullptr);
    return;
  }
  SocketConsole& sc = t_socket_console;
  sc.sock = sock;
  sc.lost.store(false);
  sc.options = TelnetOptions{};
  sc.any_line_end = false;
  sc.peer_echoes = false;
  sc.after_cr = false;
  sc.sink = ConsoleSink{socket_write, socket_getc, &sc};
  con_sink_set(&sc.sink);
}

void console_socket_unbind() { con_sink_set(nullptr); }

void console_socket_typing_set(bool any_line_end, bool peer_echoes) {
  const ConsoleSink* sink = con_sink_get();
  if (sink == nullptr || sink->write != socket_write) return;
  auto* sc = static_cast<SocketConsole*>(sink->ctx);
  sc->any_line_end = any_line_end;
  sc->peer_echoes = peer_echoes;
  sc->after_cr = false;
}

bool console_echo_wanted() {
  const ConsoleSink* sink = con_sink_get();
  if (sink == nullptr || sink->write != socket_write) return true;
  return !static_cast<const SocketConsole*>(sink->ctx)->peer_echoes;
}

int32_t console_socket_get() {
  const ConsoleSink* sink = con_sink_get();
  if (sink == nullptr || sink->write != socket_write) return -1;
  return static_cast<const SocketConsole*>(sink->ctx)->sock;
}

void console_read_timeout_set(uint32_t seconds) { g_read_timeout_s.store(seconds); }

uint32_t console_read_timeout_get() { return g_read_timeout_s.load(); }

int console_socket_send_command(const uint8_t* bytes, size_t len) {
  const ConsoleSink* sink = con_sink_get();
  if (sink == nullptr || sink->write != socket_write || bytes == nullptr) return -1;
  auto* sc = static_cast<SocketConsole*>(sink->ctx);
  if (sc->lost.load()) return -1;
  if (!send_all(sc->sock, bytes, len)) {
    sc->lost.store(true);
    return -1;
  }
  telnet_options_sent(sc->options, bytes, len);
  return 0;
}

uint32_t console_session_read_timeout_s() {
  constexpr uint32_t kUnsetS = 300;
  constexpr uint32_t kNoTimeoutS = 0x7FFFFFFF;
  const uint32_t t = session_get_timeout();
  if (static_cast<int32_t>(t) < 0) return kUnsetS;
  return t == 0 ? kNoTimeoutS : t;
}
