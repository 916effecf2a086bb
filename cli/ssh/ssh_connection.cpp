#include "cli/ssh/ssh_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "cli/console/console_channel.h"
#include "cli/shell/cli_shell.h"
#include "cli/ssh/ssh_auth.h"
#include "cli/ssh/ssh_dh_peer.h"
#include "cli/ssh/ssh_ident.h"
#include "cli/ssh/ssh_kex.h"
#include "core/log/event_log.h"
#include "core/net/login_policy.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"

namespace {

constexpr int kShellStack = 65535;
constexpr int kRelayStack = 16384;
constexpr int kThreadPriority = 128;
constexpr size_t kSessionSlots = 10;
constexpr uint64_t kDrainUs = 500000;
constexpr int kFlushMs = 2000;
constexpr size_t kChunk = 16384;

// The shells' inner connections: three at a time in the whole system, named
// by the ports the board's design gave them. Here each is a socket pair, so
// nothing listens on any address for them.
struct InnerSlot {
  uint16_t port;
  std::atomic<uint32_t> in_use;
};
std::array<InnerSlot, 3> g_inner = {{{24, {0}}, {25, {0}}, {26, {0}}}};
OsMutex g_inner_lock(false, "sshd inner");

struct Connection;

struct SessionSlot {
  Connection* conn = nullptr;
  bool used = false;
  ssh_channel channel = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  int fd = -1;        // our end of the shell's socket pair
  int shell_fd = -1;  // the shell's console
  int inner = -1;     // row of g_inner
  bool shell = false;
  // The client asked for a pseudo-terminal (refused): its terminal stays in
  // line mode, so it shows what is typed itself and sends LF for Enter.
  bool line_terminal = false;
  bool polled = false;
  bool output_ended = false;
  bool client_closed = false;  // the client's channel close came
  // Output taken off the shell's socket that the channel has not taken yet:
  // during a key re-exchange the engine writes nothing (in non-blocking
  // mode), and past the client's window it writes only part. It goes out
  // before any more is read, and before the channel's end.
  std::array<uint8_t, kChunk> held{};
  size_t held_from = 0;
  size_t held_len = 0;
  // The engine is writing held output: its flush and waits poll every
  // descriptor of the loop, this shell's too, and the output callback must
  // not run inside them (it would send the same bytes again).
  bool writing = false;
};

struct Connection {
  explicit Connection(TerminalPlace& p) : sock(p.sock), place(p), startup(p.startup), grace(p.sock, p.startup) {}
  int sock = -1;
  TerminalPlace& place;
  StartupTicket& startup;
  // From the accept to the end of the user authentication: a client that
  // has not logged in by then is shut out and gives its place back.
  LoginGrace grace;
  std::string peer;
  int peer_port = 0;
  uint32_t peer_address = 0;  // network byte order
  int engine_fd = -1;  // the engine's end of the relay
  // The engine took engine_fd: it closes it (at its disconnect, else when
  // the session is freed), and nobody else may: by then the number can
  // belong to another thread's file or connection.
  bool engine_owns_fd = false;
  int relay_fd = -1;   // the relay's end
  SshIdentReader ident;
  SshGexHandoff gex;  // a group request the engine got changed (the relay's to the engine's thread)
  std::atomic<uint64_t> client_bytes{0};
  OsSemaphore relay_done;
  OsSemaphore shell_done;
  int shells = 0;
  std::atomic<int> shells_exited{0};  // shell threads that have returned
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  SshAuthRecord auth;
  std::array<SessionSlot, kSessionSlots> slots;
  std::string disconnect_text;
  bool abort = false;
  bool shell_ended = false;
};

void set_send_timeout(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const uint8_t* p, size_t len) {
  OsBlockingScope blocked;
  while (len > 0) {
    const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// ---- relay --------------------------------------------------------------------------------

// Between the client's socket and the engine's end: the engine gets the
// client's identification line (already read and judged) and then the
// client's bytes once its first key-exchange proposal has passed the check;
// the client gets what the engine sends, less the engine's identification
// line, since the server's own went out first.
void relay(Connection& c) {
  std::string line(c.ident.text());
  line += "\r\n";
  if (!write_all(c.relay_fd, reinterpret_cast<const uint8_t*>(line.data()), line.size())) return;
  SshKexWatch watch(ssh_gex_hash_restore_in_effect() == 1);
  bool gex_given = false;
  bool engine_banner = true;
  bool engine_spoke = false;  // the engine's first packet went to the client
  bool client_open = true;
  bool engine_reads = true;
  bool refused = false;
  std::array<uint8_t, kChunk> buf{};
  for (;;) {
    // A refused client still gets the server's proposal first, as a server
    // that sends it at once would have given it.
    if (refused && engine_spoke) {
      const std::vector<uint8_t>& farewell = watch.farewell();
      if (!farewell.empty() && write_all(c.sock, farewell.data(), farewell.size())) {
        os_fd_finish_sending(c.sock, kDrainUs);
        shutdown(c.sock, SHUT_RD);
      } else {
        shutdown(c.sock, SHUT_RDWR);
      }
      return;
    }
    pollfd p[2] = {{c.relay_fd, POLLIN, 0}, {client_open && engine_reads && !refused ? c.sock : -1, POLLIN, 0}};
    int rv;
    {
      OsBlockingScope blocked;
      rv = poll(p, 2, -1);
    }
    if (rv < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) {
      ssize_t n;
      {
        OsBlockingScope blocked;
        n = recv(c.relay_fd, buf.data(), buf.size(), MSG_DONTWAIT);
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (client_open && !refused) os_fd_finish_sending(c.sock, kDrainUs);
        return;
      }
      size_t from = 0;
      if (engine_banner) {
        const auto* lf = static_cast<const uint8_t*>(std::memchr(buf.data(), '\n', static_cast<size_t>(n)));
        if (lf == nullptr) continue;
        from = static_cast<size_t>(lf - buf.data()) + 1;
        engine_banner = false;
      }
      if (from < static_cast<size_t>(n)) engine_spoke = true;
      if (!write_all(c.sock, buf.data() + from, static_cast<size_t>(n) - from)) {
        shutdown(c.sock, SHUT_RDWR);
        return;
      }
    }
    if (p[1].revents != 0) {
      ssize_t n;
      {
        OsBlockingScope blocked;
        n = recv(c.sock, buf.data(), buf.size(), MSG_DONTWAIT);
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        client_open = false;
        shutdown(c.relay_fd, SHUT_WR);
        continue;
      }
      c.client_bytes.fetch_add(static_cast<uint64_t>(n));
      switch (watch.feed(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)))) {
        case SshKexWatch::refuse: {
          refused = true;
          // What came before the refused request still reaches the engine.
          std::vector<uint8_t>& out = watch.released();
          if (!out.empty() && engine_reads) write_all(c.relay_fd, out.data(), out.size());
          out.clear();
          break;
        }
        case SshKexWatch::pass: {
          // The engine's thread learns the client's own request before the
          // engine reads the changed one.
          if (!gex_given && watch.gex_client().preferred != 0) {
            c.gex.give(watch.gex_client());
            gex_given = true;
          }
          std::vector<uint8_t>& out = watch.released();
          const bool ok = write_all(c.relay_fd, out.data(), out.size());
          out.clear();
          // The engine has stopped reading (it ends the connection): what
          // it sent last (a channel close, a disconnect) still goes out.
          if (!ok) engine_reads = false;
          break;
        }
        case SshKexWatch::hold:
          break;
      }
    }
  }
}

void relay_thread(void* arg) {
  auto* c = static_cast<Connection*>(arg);
  relay(*c);
  // The engine sees the end too.
  shutdown(c->relay_fd, SHUT_RDWR);
  c->relay_done.post();
}

// ---- shell --------------------------------------------------------------------------------

void ssh_shell_thread(void* arg) {
  auto* s = static_cast<SessionSlot*>(arg);
  console_read_timeout_set(console_session_read_timeout_s());
  console_socket_bind(s->shell_fd);
  console_socket_typing_set(true, s->line_terminal);
  cli_shell_run(1);
  console_socket_unbind();
  close(s->shell_fd);
  g_inner[static_cast<size_t>(s->inner)].in_use.store(0);
  s->conn->shells_exited.fetch_add(1);
  s->conn->shell_done.post();
}

// Passes held output to the channel as far as the engine takes it. False
// when the channel can take no more output at all (closed, or the session
// failed): what is held is dropped then.
bool send_held(SessionSlot& s) {
  if (s.held_len == 0 || s.writing) return true;
  s.writing = true;
  const int n = ssh_channel_write(s.channel, s.held.data() + s.held_from, static_cast<uint32_t>(s.held_len));
  s.writing = false;
  if (n < 0) {
    s.held_from = s.held_len = 0;
    return false;
  }
  s.held_from += static_cast<size_t>(n);
  s.held_len -= static_cast<size_t>(n);
  if (s.held_len == 0) s.held_from = 0;
  return true;
}

int on_shell_output(socket_t fd, int, void* userdata) {
  auto* s = static_cast<SessionSlot*>(userdata);
  if (s->writing) return 0;
  // Nothing more is read while output is held: the loop stops watching
  // until the engine has taken it.
  if (!send_held(*s)) {
    s->output_ended = true;
    return 0;
  }
  if (s->held_len != 0) return 0;
  const uint32_t window = ssh_channel_window_size(s->channel);
  if (window == 0) return 0;  // the loop stops watching until the client makes room
  const size_t want = std::min<size_t>(window, s->held.size());
  const ssize_t n = recv(fd, s->held.data(), want, MSG_DONTWAIT);
  if (n > 0) {
    s->held_len = static_cast<size_t>(n);
    if (!send_held(*s)) s->output_ended = true;
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    s->output_ended = true;
  }
  return 0;
}

int on_channel_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* userdata) {
  auto* s = static_cast<SessionSlot*>(userdata);
  if (s->fd < 0) return static_cast<int>(len);  // no shell yet: nothing takes it
  const ssize_t n = send(s->fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN ? 0 : static_cast<int>(len);
  return static_cast<int>(n);
}

void on_channel_eof(ssh_session, ssh_channel, void* userdata) {
  auto* s = static_cast<SessionSlot*>(userdata);
  if (s->fd >= 0) shutdown(s->fd, SHUT_WR);
}

void on_channel_close(ssh_session, ssh_channel, void* userdata) {
  auto* s = static_cast<SessionSlot*>(userdata);
  s->client_closed = true;
  if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
}

// The shell of a session: its console is one end of a socket pair, the
// other end is the channel's data. 0, or -1 with the connection's disconnect
// text set (or none: the request is refused).
int do_exec_no_pty(Connection& c, SessionSlot& s) {
  {
    std::lock_guard<OsMutex> hold(g_inner_lock);
    for (size_t i = 0; i < g_inner.size(); ++i) {
      if (g_inner[i].in_use.load() == 0) {
        g_inner[i].in_use.store(1);
        s.inner = static_cast<int>(i);
        break;
      }
    }
  }
  // Every inner connection is taken (several shells on one connection).
  if (s.inner < 0) return -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    g_inner[static_cast<size_t>(s.inner)].in_use.store(0);
    s.inner = -1;
    c.disconnect_text = "Could not create socket";
    return -1;
  }
  s.fd = pair[0];
  s.shell_fd = pair[1];
  fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
  const sal_thread_t t = sal_thread_create("shell thread", kShellStack, kThreadPriority, ssh_shell_thread, &s);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    close(s.fd);
    close(s.shell_fd);
    s.fd = s.shell_fd = -1;
    g_inner[static_cast<size_t>(s.inner)].in_use.store(0);
    s.inner = -1;
    c.disconnect_text = "create thread failed";
    return -1;
  }
  ++c.shells;
  s.shell = true;
  ssh_event_add_fd(c.event, s.fd, POLLIN, on_shell_output, &s);
  s.polled = true;
  return 0;
}

// ---- messages -----------------------------------------------------------------------------

const char* method_name(int subtype) {
  switch (subtype) {
    case SSH_AUTH_METHOD_NONE:
      return "none";
    case SSH_AUTH_METHOD_PASSWORD:
      return "password";
    case SSH_AUTH_METHOD_PUBLICKEY:
      return "publickey";
    case SSH_AUTH_METHOD_HOSTBASED:
      return "hostbased";
    case SSH_AUTH_METHOD_INTERACTIVE:
      return "keyboard-interactive";
    default:
      return "unknown";
  }
}

SessionSlot* slot_of(Connection& c, ssh_channel channel) {
  for (SessionSlot& s : c.slots)
    if (s.used && s.channel == channel) return &s;
  return nullptr;
}

int on_auth(Connection& c, ssh_message msg) {
  const int subtype = ssh_message_subtype(msg);
  const char* user = ssh_message_auth_user(msg);
  const char* password = nullptr;
  if (subtype == SSH_AUTH_METHOD_PASSWORD) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    password = ssh_message_auth_password(msg);
#pragma GCC diagnostic pop
  }
  // The engine serves only the connection service after authentication.
  const char* name = user != nullptr ? user : "";
  SshAuthResult r;
  if (password != nullptr) {
    // A password from an address that failed several times waits its turn
    // (the other methods check nothing). One whose turn would come after
    // the connection's time is up, or whose client leaves meanwhile, is
    // refused unchecked.
    LoginTry attempt(c.peer_address);
    const bool turn = attempt.wait(c.grace);
    r = input_userauth_request(c.auth, name, "ssh-connection", method_name(subtype), turn ? password : nullptr);
    if (turn) attempt.result(r.kind == SshAuthResult::success);
  } else {
    r = input_userauth_request(c.auth, name, "ssh-connection", method_name(subtype), nullptr);
  }
  switch (r.kind) {
    case SshAuthResult::success:
      if (!c.grace.finish()) {
        c.abort = true;  // too late: the connection's input is shut already
        break;
      }
      c.startup.logged_in();
      ssh_message_auth_reply_success(msg, 0);
      break;
    case SshAuthResult::failure:
      ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_PASSWORD);
      ssh_message_reply_default(msg);
      break;
    case SshAuthResult::disconnect:
      c.disconnect_text = r.text;
      break;
  }
  return 0;
}

int on_channel_open(Connection& c, ssh_message msg) {
  if (ssh_message_subtype(msg) != SSH_CHANNEL_SESSION) return 1;
  for (SessionSlot& s : c.slots) {
    if (s.used) continue;
    ssh_channel channel = ssh_message_channel_request_open_reply_accept(msg);
    if (channel == nullptr) return 0;
    s = SessionSlot{};
    s.conn = &c;
    s.used = true;
    s.channel = channel;
    s.callbacks.userdata = &s;
    s.callbacks.channel_data_function = on_channel_data;
    s.callbacks.channel_eof_function = on_channel_eof;
    s.callbacks.channel_close_function = on_channel_close;
    ssh_callbacks_init(&s.callbacks);
    ssh_set_channel_callbacks(channel, &s.callbacks);
    return 0;
  }
  return 1;
}

int on_channel_request(Connection& c, ssh_message msg) {
  SessionSlot* s = slot_of(c, ssh_message_channel_request_channel(msg));
  if (s == nullptr || s->shell) return 1;
  const int subtype = ssh_message_subtype(msg);
  if (subtype == SSH_CHANNEL_REQUEST_PTY) s->line_terminal = true;
  if (subtype != SSH_CHANNEL_REQUEST_SHELL) return 1;
  if (do_exec_no_pty(c, *s) != 0) return c.disconnect_text.empty() ? 1 : 0;
  ssh_message_channel_request_reply_success(msg);
  return 0;
}

// 0: handled here; 1: the engine's default answer (a refusal, or the
// acceptance of the user-authentication service).
int on_message(ssh_session, ssh_message msg, void* userdata) {
  auto& c = *static_cast<Connection*>(userdata);
  if (!c.disconnect_text.empty() || c.abort) return 0;
  const int type = ssh_message_type(msg);
  if (c.auth.success == 0) {
    if (type == SSH_REQUEST_AUTH) return on_auth(c, msg);
    if (type == SSH_REQUEST_CHANNEL_OPEN || type == SSH_REQUEST_CHANNEL) {
      c.abort = true;  // a session before the user is known
      return 0;
    }
    return 1;
  }
  switch (type) {
    case SSH_REQUEST_AUTH:
      return 0;  // authenticated already: ignored
    case SSH_REQUEST_CHANNEL_OPEN:
      return on_channel_open(c, msg);
    case SSH_REQUEST_CHANNEL:
      return on_channel_request(c, msg);
    default:
      return 1;
  }
}

// ---- the connection -----------------------------------------------------------------------

// The engine takes a client's new key exchange only once it has logged in:
// one started before (PuTTY set to re-key after a few hundred bytes) ends
// the session. The client is told why, and what to set.
constexpr const char* kRekeyBeforeLoginText =
    "Key re-exchange before login is not supported: let the client re-key only after login "
    "(PuTTY/plink: \"Max data before rekey\" 0 or at least 4K)";

// The engine refused a key exchange message (the only one it refuses this
// way before login) and closed the session.
bool rekeyed_before_login(ssh_session session) {
  const char* why = ssh_get_error(session);
  return why != nullptr && std::strstr(why, "rejected packet (type 20)") != nullptr;
}

// The engine writes a packet at once only when a poll has found its socket
// writable since its last write; otherwise it holds the packet for the next
// poll, and ssh_disconnect() closes the socket with it unsent. So a poll
// round goes before the disconnect: one that came right after the engine
// wrote (the key exchange's last packet, a shell's output) would otherwise
// be lost.
void poll_once(Connection& c) {
  if (c.event != nullptr) {
    ssh_event_dopoll(c.event, 0);
    return;
  }
  ssh_event event = ssh_event_new();
  if (event == nullptr) return;
  if (ssh_event_add_session(event, c.session) == SSH_OK) {
    ssh_event_dopoll(event, 0);
    ssh_event_remove_session(event, c.session);
  }
  ssh_event_free(event);
}

void send_disconnect(Connection& c, const std::string& text) {
  ssh_session_set_disconnect_message(c.session, text.c_str());
  ssh_set_blocking(c.session, 1);
  ssh_blocking_flush(c.session, kFlushMs);
  poll_once(c);
  ssh_disconnect(c.session);
}

// A session the engine ended for a key exchange the client started before
// logging in is logged and told why. true when that was the reason.
bool refuse_rekey_before_login(Connection& c) {
  if (c.auth.success == 1 || !rekeyed_before_login(c.session)) return false;
  event_logf(LOG_WARNING, LOGMOD_SSHD, "Disconnecting %.100s: key re-exchange before login", c.peer.c_str());
  send_disconnect(c, kRekeyBeforeLoginText);
  return true;
}

// Passes on held output, and keeps each shell's output watched while the
// client has room for more and nothing is held. A shell's output has ended
// once its socket has and all it sent went to the channel.
void watch_shells(Connection& c) {
  for (SessionSlot& s : c.slots) {
    if (!s.used || !s.shell) continue;
    if (!send_held(s)) s.output_ended = true;
    if (s.output_ended) {
      if (s.polled) ssh_event_remove_fd(c.event, s.fd);
      s.polled = false;
      if (s.held_len == 0) c.shell_ended = true;
      continue;
    }
    const bool room = ssh_channel_window_size(s.channel) > 0 && s.held_len == 0;
    if (s.polled && !room) {
      ssh_event_remove_fd(c.event, s.fd);
      s.polled = false;
    } else if (!s.polled && room) {
      ssh_event_add_fd(c.event, s.fd, POLLIN, on_shell_output, &s);
      s.polled = true;
    }
  }
}

// The server loop, from the end of the key exchange. true when the session
// ended normally (the shell ended, or the client closed after logging in).
bool serve_session(Connection& c) {
  ssh_set_blocking(c.session, 0);
  c.event = ssh_event_new();
  if (c.event == nullptr || ssh_event_add_session(c.event, c.session) != SSH_OK) return false;
  const uint64_t interval = static_cast<uint64_t>(kSshAliveIntervalS) * 1000000;
  uint64_t next_probe = clk_now_us() + interval;
  uint64_t seen = c.client_bytes.load();
  int unanswered = 0;
  // A shell whose client stopped taking its output (the channel window
  // stays shut) gives up after the read time-out; its session gets as long
  // again to pass on what is left, then ends.
  const uint64_t leftover_us = static_cast<uint64_t>(console_session_read_timeout_s()) * 1000000;
  bool shell_gone = false;
  uint64_t shell_gone_at = 0;
  uint64_t closing_until = 0;  // the channels' close is sent: the client's end is awaited until then
  for (;;) {
    const uint64_t now = clk_now_us();
    const uint64_t until = closing_until != 0 ? closing_until : next_probe;
    const int wait_ms = until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
    int rc;
    {
      OsBlockingScope blocked;
      rc = ssh_event_dopoll(c.event, wait_ms);
    }
    if (!c.disconnect_text.empty()) {
      send_disconnect(c, c.disconnect_text);
      return false;
    }
    if (c.abort) {
      ssh_silent_disconnect(c.session);
      return false;
    }
    watch_shells(c);
    if (!c.shell_ended && c.shells_exited.load() > 0) {
      const uint64_t t = clk_now_us();
      if (!shell_gone) shell_gone_at = t;
      shell_gone = true;
      if (t - shell_gone_at >= leftover_us) c.shell_ended = true;
    }
    if (c.shell_ended && closing_until == 0) {
      // The client may open its next session as soon as it sees this one
      // end: its place is free before the exit status or the close can
      // reach it.
      c.place.ended();
      for (SessionSlot& s : c.slots) {
        if (!s.used || s.client_closed) continue;
        // The shell ended normally: a client running us from a script sees
        // success instead of a connection that went away.
        ssh_channel_request_send_exit_status(s.channel, 0);
        ssh_channel_send_eof(s.channel);
        ssh_channel_close(s.channel);
      }
      closing_until = clk_now_us() + static_cast<uint64_t>(kFlushMs) * 1000;
    }
    if (rc == SSH_ERROR || ssh_is_connected(c.session) == 0 ||
        (ssh_get_status(c.session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      if (refuse_rekey_before_login(c)) return false;
      return c.auth.success == 1;
    }
    if (closing_until != 0) {
      // As sshd: the client answers the channel close with its own and then
      // leaves; a connection closed under it would be "closed by remote
      // host", an error to a script. One that stays is disconnected.
      if (clk_now_us() >= closing_until) {
        ssh_set_blocking(c.session, 1);
        ssh_blocking_flush(c.session, kFlushMs);
        poll_once(c);
        ssh_disconnect(c.session);
        return true;
      }
      continue;
    }
    if (clk_now_us() < next_probe) continue;
    next_probe = clk_now_us() + interval;
    if (c.auth.success == 0) continue;
    const uint64_t bytes = c.client_bytes.load();
    if (bytes != seen) {
      seen = bytes;
      unanswered = 0;
      continue;
    }
    if (++unanswered > kSshAliveMaxCount) {
      send_disconnect(c, "Timeout, your session not responding.");
      return false;
    }
    ssh_send_keepalive(c.session);
  }
}

// From the end of the identification exchange to the end of the session.
bool serve(Connection& c) {
  // The engine runs on this thread alone: its key exchanges (the first and
  // every later one) take the group exchange's peer check.
  const SshKexScope kex;
  const SshGexHashScope gex_hash(c.gex);
  c.session = ssh_new();
  if (c.session == nullptr) return false;
  const int accepted = ssh_accept_session(c.session, c.engine_fd);
  c.engine_owns_fd = ssh_get_fd(c.session) == c.engine_fd;
  if (accepted != 0) return false;
  const char* comp = "none,zlib";
  ssh_options_set(c.session, SSH_OPTIONS_COMPRESSION_C_S, comp);
  ssh_options_set(c.session, SSH_OPTIONS_COMPRESSION_S_C, comp);
  // Set before the key exchange: a request that arrives with its last
  // packets must not wait in the engine's queue.
  ssh_set_message_callback(c.session, on_message, &c);
  int rc;
  {
    OsBlockingScope blocked;
    rc = ssh_handle_key_exchange(c.session);
  }
  if (rc != SSH_OK) {
    // The client's next key exchange can come in the same read as the end
    // of its first, so that the first ends on it.
    refuse_rekey_before_login(c);
    return false;
  }
  // From here the connection is a client at work, not one holding a place.
  c.startup.handshake_done();
  return serve_session(c);
}

void peer_of(Connection& c) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (getpeername(c.sock, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET) {
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    c.peer_port = ntohs(a.sin_port);
    c.peer_address = a.sin_addr.s_addr;
  }
  c.peer = text;
}

}  // namespace

void ssh_connection_thread(TerminalPlace& place) {
  const int sock = place.sock;
  StartupTicket& startup = place.startup;
  auto c = std::make_unique<Connection>(place);
  const int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0)
    event_logf(LOG_WARNING, LOGMOD_SSHD, "setsockopt SO_KEEPALIVE: %.100s", std::strerror(errno));
  set_send_timeout(sock, kSshSendTimeoutS);
  peer_of(*c);
  event_logf(LOG_INFO, LOGMOD_SSHD, "Connection from %.500s port %d", c->peer.c_str(), c->peer_port);
  if (sshd_exchange_identification(sock, c->peer.c_str(), c->ident) != 0) {
    os_fd_finish_sending(sock, kDrainUs);
    c->grace.finish();
    startup.release();
    close(sock);
    return;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    c->grace.finish();
    startup.release();
    close(sock);
    return;
  }
  c->engine_fd = pair[0];
  c->relay_fd = pair[1];
  set_send_timeout(c->relay_fd, kSshSendTimeoutS);
  const sal_thread_t relay_t = sal_thread_create("sshd relay", kRelayStack, kThreadPriority, relay_thread, c.get());
  if (relay_t == SAL_THREAD_ERROR || relay_t == nullptr) {
    close(c->engine_fd);
    close(c->relay_fd);
    c->grace.finish();
    startup.release();
    close(sock);
    return;
  }
  const bool normal = serve(*c);
  // A client that left its session is free to start the next one.
  if (c->auth.success == 1) place.ended();
  if (normal) event_logf(LOG_INFO, LOGMOD_SSHD, "Closing connection to %.100s", c->peer.c_str());
  // The shells end on the end of their input; the context lives until then.
  for (SessionSlot& s : c->slots) {
    if (s.shell && s.fd >= 0) shutdown(s.fd, SHUT_RDWR);
  }
  for (int i = 0; i < c->shells; ++i) c->shell_done.wait();
  if (c->event != nullptr) {
    for (SessionSlot& s : c->slots)
      if (s.polled) ssh_event_remove_fd(c->event, s.fd);
    ssh_event_remove_session(c->event, c->session);
    ssh_event_free(c->event);
  }
  if (!c->engine_owns_fd) close(c->engine_fd);
  if (c->session != nullptr) ssh_free(c->session);
  shutdown(c->relay_fd, SHUT_RDWR);
  c->relay_done.wait();
  for (SessionSlot& s : c->slots)
    if (s.fd >= 0) close(s.fd);
  close(c->relay_fd);
  // Before the descriptor can be reused.
  c->grace.finish();
  startup.release();
  close(sock);
}
