// The web server's threads: "httpd" listens, accepts into the 32 slots and
// drives every slot from one poll loop; "httpd_timer" runs the deferred jobs
// every 750 ms.
#include "web/server/httpd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/config/boot_settings.h"
#include "core/config/ipaccess.h"
#include "core/log/event_log.h"
#include "core/net/login_policy.h"
#include "core/net/service_listener.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"
#include "web/server/httpd_conn.h"
#include "web/server/httpd_item.h"
#include "web/server/httpd_tls.h"

struct HttpdJob {
  uint32_t interval_s = 0;
  uint64_t last_run_us = 0;  // when added, then after each run
  void* arg = nullptr;
  HttpdJobFn fn = nullptr;   // null: cancelled, freed by the next pass
  HttpdJob* next = nullptr;
};

namespace {

constexpr int kThreadStack = 65535;
constexpr int kThreadPriority = 128;
// Every slot's connection may be waiting in the queue at once (a burst of
// clients on a busy machine), and a flood's burst beside them: a shorter
// queue drops their SYNs, and each waits a second or more in connect.
constexpr int kListenBacklog = kLoginListenBacklog;
constexpr int kLoopWaitMs = 500;
constexpr uint64_t kTimerPeriodUs = 750000;
constexpr uint64_t kAcceptPauseUs = 500000;
// How often the loop looks whether the TLS key is made while connections
// wait for it.
constexpr int kTlsWaitMs = 20;
// Connections taken from one listener in one pass: enough to empty the
// queue of a burst, few enough that a flood of connections cannot hold the
// loop away from the slots.
constexpr int kAcceptsPerPass = 64;

std::array<HttpdListener, kHttpdListenerRows> g_listeners{};
// A listener whose accept failed for want of descriptors or memory rests
// until this time (platform clock), so that the loop does not spin on it.
std::array<uint64_t, kHttpdListenerRows> g_listener_rest_us{};
std::array<HttpdConnection, kHttpdSlots> g_slots{};
uint32_t g_tls_mode = 0;
// The slot whose place a new connection took (set by the gate, from this
// thread, while it admits).
HttpdConnection* g_displaced = nullptr;
// Wakes the loop from other threads (httpd_wake); -1 while none.
std::atomic<int> g_wake_fd{-1};
// The poll owner of the wake descriptor.
constexpr int kWakeOwner = -1 - kHttpdListenerRows;

// The job list: added to and cancelled from any thread, walked by the timer
// thread; each job function runs outside the lock.
OsMutex g_jobs_lock(false, "httpd jobs");
// One pass at a time (a pass frees nodes that another would still visit).
OsMutex g_jobs_run_lock(false, "httpd job run");
HttpdJob* g_jobs = nullptr;

void reset_slot(HttpdConnection& c) {
  c.startup.release();
  c.new_exchange();
  c.tls_wait = false;
  c.socket = -1;
  c.state = HTTPD_FREE;
  c.request = nullptr;
  c.tls = nullptr;
  c.peer_address = 0;
  c.peer_known = false;
}

// Opens the listening socket of a row. False when the thread must end.
bool open_listener(HttpdListener& row) {
  const ServicePort service = {"httpd", LOGMOD_HTTPD, row.port, kListenBacklog, true};
  const int s = service_tcp_listen(service);
  if (s < 0) {
    con_printf("httpd init: create socket: %s\n", std::strerror(errno != 0 ? errno : EINVAL));
    return false;
  }
  // accept() must never wait: the loop serves every slot.
  const int fl = fcntl(s, F_GETFL);
  if (fl < 0 || fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0) {
    con_printf("httpd init: setsockopt: %s\n", std::strerror(errno));
    close(s);
    return false;
  }
  row.socket = s;
  event_logf(LOG_INFO, LOGMOD_HTTPD, "Aguardando na porta %u para o servico HTTP \"%s\"", row.port, row.name);
  return true;
}

void displace(void* slot) { g_displaced = static_cast<HttpdConnection*>(slot); }

HttpdConnection* free_slot() {
  for (auto& c : g_slots)
    if (c.state == HTTPD_FREE) return &c;
  return nullptr;
}

// The connections that found every slot taken, waiting for one.
StartupLine& line() {
  static StartupLine waiting(login_standing, login_known_line_share(LoginService::web));
  return waiting;
}

enum class Placed { yes, full, refused };

// Gives the connection fd from address, taken by listener index, a slot:
// a free one, or the one whose place it may take (StartupGate::take_over).
// full: none for it now (nothing done, fd open); refused: its address holds
// its share (fd open); yes: it has a slot (or was closed for good).
Placed place_in_slot(int fd, uint32_t address, int index) {
  HttpdListener& row = g_listeners[index];
  const bool tls = g_tls_mode == 1 && (row.tls & 1u) != 0;
  HttpdConnection* c = free_slot();
  StartupTicket startup;
  g_displaced = nullptr;
  const StartupVerdict verdict =
      login_admit(LoginService::web, address, StartupEnd{displace, c}, &startup, c == nullptr);
  if (g_displaced != nullptr) httpd_conn_end_early(g_displaced);
  if (c == nullptr && g_displaced != nullptr && g_displaced->state == HTTPD_FREE) c = g_displaced;
  g_displaced = nullptr;
  if (verdict == StartupVerdict::source_full || verdict == StartupVerdict::early_drop) return Placed::refused;
  // A place whose held request was answered instead keeps its slot until
  // the answer is out.
  if (verdict != StartupVerdict::admit || c == nullptr) return Placed::full;
  startup.gate()->set_end(startup.id(), StartupEnd{displace, c});
  // Before its first connection the key is made in the background;
  // connections wait in their slots meanwhile.
  if (tls) httpd_tls_start();
  // The kernel's own buffer sizes are kept: a 1400-byte send buffer would
  // hold each reply to one piece per round trip, and the slot keeps what
  // the socket did not take.
  reset_slot(*c);
  c->socket = fd;
  c->listener = &row;
  c->peer_address = address;
  c->peer_known = true;
  c->startup = std::move(startup);
  c->tls_wait = tls && !httpd_tls_ready();
  if (tls && !c->tls_wait) {
    c->tls = httpd_tls_open(fd);
    if (c->tls == nullptr) {
      close(fd);
      c->socket = -1;
      c->startup.release();
      return Placed::yes;
    }
  }
  c->state = HTTPD_ACCEPTED;
  // The request has often arrived with the connection: read it at once.
  httpd_conn_event(c, HTTPD_EV_ACCEPTED | (c->tls_wait ? 0u : HTTPD_EV_READABLE));
  return Placed::yes;
}

// Places the waiter of the row, or leaves it waiting (false).
bool place_waiter(int row) {
  const StartupWaiter& w = line().at(row);
  switch (place_in_slot(w.fd, w.source, static_cast<int>(w.tag))) {
    case Placed::full:
      return false;
    case Placed::yes:
      line().take(row);
      return true;
    case Placed::refused: {
      const StartupWaiter gone = line().take(row);
      close(gone.fd);
      login_mark(gone.source);
      return true;
    }
  }
  return false;
}

// Gives the slots that came free, or that a waiting connection may take,
// to the line.
void serve_line(uint64_t now_us) {
  line().sweep(now_us, kLoginLineWaitUs);
  for (size_t n = 0; n < StartupLine::kRows; ++n) {
    const int row = line().first();
    if (row < 0) return;
    if (place_waiter(row)) continue;
    // The first waits for a slot to come free; an address that logged in
    // before may still take one that only it may take.
    const int known = line().first(true);
    if (known < 0 || known == row || !place_waiter(known)) return;
  }
}

// Takes the waiting connections of a listener.
void accept_from(int index, uint64_t now_us) {
  HttpdListener& row = g_listeners[index];
  for (int k = 0; k < kAcceptsPerPass; ++k) {
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    const int fd = accept4(row.socket, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return;
      if (service_accept_error(err) == AcceptError::retry) continue;
      g_listener_rest_us[index] = now_us + kAcceptPauseUs;
      return;
    }
    // An address the management access list does not name is closed at
    // once, before it takes a slot, as Telnet and SSH do.
    const uint32_t address = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
    if (!ipaccess_peer_allowed(address)) {
      close(fd);
      continue;
    }
    // A TLS port whose TLS failed: closed at once, with nothing sent. A TLS
    // port never falls back to plain HTTP (the set-up logged why).
    const bool tls = g_tls_mode == 1 && (row.tls & 1u) != 0;
    if ((tls && httpd_tls_state() == HttpdTlsSetup::failed) || login_source_penalized(address)) {
      close(fd);
      continue;
    }
    // So is one whose address holds its share of the slots with requests
    // still coming in (or, while the slots are crowded, at random). One
    // that finds no slot waits in the line for one: the slot of the
    // connection whose place it may take (the address that holds most, an
    // address with a worse record, a stranger's for an address that logged
    // in before), or one that comes free.
    if (line().empty()) {
      const Placed placed = place_in_slot(fd, address, index);
      if (placed == Placed::yes) continue;
      if (placed == Placed::refused) {
        close(fd);
        login_mark(address);
        continue;
      }
    }
    const bool known = login_known_sources().known(address);
    const uint32_t refused = line().add(StartupWaiter{fd, address, known, now_us, static_cast<uint32_t>(index)});
    if (refused != 0) login_mark(refused);
    // The loop's pass serves the line; a newcomer that is first in it is
    // tried at once.
    if (refused == address) continue;
    const int first = line().first(known);
    if (first >= 0 && line().at(first).fd == fd) place_waiter(first);
  }
}

// Starts the sessions of the connections that waited for the TLS key once
// it is made, or closes them when it cannot be. True while some still wait
// for a key being made.
bool tls_waiters_go_on() {
  const HttpdTlsSetup state = httpd_tls_state();
  bool waiting = false;
  for (auto& c : g_slots) {
    if (c.state == HTTPD_FREE || !c.tls_wait) continue;
    if (state == HttpdTlsSetup::making) {
      waiting = true;
      continue;
    }
    c.tls_wait = false;
    c.tls = state == HttpdTlsSetup::ready ? httpd_tls_open(c.socket) : nullptr;
    if (c.tls == nullptr) {
      httpd_conn_close(&c);
      continue;
    }
    // Its ClientHello has been waiting in the socket.
    httpd_conn_event(&c, HTTPD_EV_READABLE);
  }
  return waiting;
}

void server_thread(void*) {
  event_logf(LOG_INFO, LOGMOD_HTTPD, "%s", "&quot;Iniciando servicos HTTPd &hellip;&quot;");
  for (auto& row : g_listeners) {
    if (row.port == 0) continue;
    if (!open_listener(row)) return;
  }
  // Clients wait in the listen queue until the saved settings decide on
  // their logins.
  boot_settings_wait();
  g_tls_mode = https_get_mode();
  // TLS is set up at the first TLS connection: a certificate made then
  // names the management address, which the boot configuration sets after
  // the server has started. It is made on a thread of its own, so that the
  // slots are served meanwhile.
  event_logf(LOG_INFO, LOGMOD_HTTPD, "%s", "Servicos HTTPd iniciados");

  constexpr size_t kMaxFds = kHttpdListenerRows + kHttpdSlots + 1;
  std::array<pollfd, kMaxFds> fds{};
  std::array<int, kMaxFds> owner{};  // slot index, -1 - listener index, or kWakeOwner
  uint64_t next_line_us = 0;  // the line's next turn
  for (;;) {
    const bool tls_waiting = tls_waiters_go_on();
    const uint64_t now_us = clk_now_us();
    nfds_t n = 0;
    if (const int wake = g_wake_fd.load(); wake >= 0) {
      fds[n] = pollfd{wake, POLLIN, 0};
      owner[n++] = kWakeOwner;
    }
    for (int i = 0; i < kHttpdListenerRows; ++i) {
      if (g_listeners[i].socket < 0 || now_us < g_listener_rest_us[i]) continue;
      fds[n] = pollfd{g_listeners[i].socket, POLLIN, 0};
      owner[n++] = -1 - i;
    }
    for (int i = 0; i < kHttpdSlots; ++i) {
      const HttpdConnection& c = g_slots[i];
      if (c.state == HTTPD_FREE || c.socket < 0 || c.tls_wait) continue;
      fds[n] = pollfd{c.socket, static_cast<short>(POLLIN | (httpd_conn_wants_write(&c) ? POLLOUT : 0)), 0};
      owner[n++] = i;
    }
    // A deadline or a held reply due before the usual wait ends it early
    // (a held request waits for its time only); connections in line are
    // looked at every tick.
    int wait_ms = tls_waiting ? kTlsWaitMs : kLoopWaitMs;
    if (!line().empty()) wait_ms = std::min(wait_ms, static_cast<int>(kLoginLineTickUs / 1000));
    for (const HttpdConnection& c : g_slots) {
      const uint64_t due = c.hold_until_us != 0 ? c.hold_until_us : c.deadline_us;
      if (c.state == HTTPD_FREE || due == 0) continue;
      const uint64_t ms = due > now_us ? (due - now_us + 999) / 1000 : 0;
      if (ms < static_cast<uint64_t>(wait_ms)) wait_ms = static_cast<int>(ms);
    }
    int ready;
    {
      OsBlockingScope blocked;
      ready = poll(fds.data(), n, wait_ms);
    }
    if (ready > 0) {
      for (nfds_t k = 0; k < n; ++k) {
        if (owner[k] == kWakeOwner && fds[k].revents != 0) {
          uint64_t count = 0;
          (void)!read(fds[k].fd, &count, sizeof count);
        }
        if (owner[k] < 0 || fds[k].revents == 0) continue;
        HttpdConnection* c = &g_slots[owner[k]];
        if (c->state == HTTPD_FREE || c->socket != fds[k].fd) continue;
        const short re = fds[k].revents;
        if (re & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
          httpd_conn_event(c, HTTPD_EV_READABLE);
          // Decrypted bytes that the session holds raise no poll event.
          while (c->state >= HTTPD_REQUEST_LINE && c->state <= HTTPD_BODY && c->tls != nullptr &&
                 httpd_tls_pending(c->tls))
            httpd_conn_event(c, HTTPD_EV_READABLE);
        }
        if ((re & POLLOUT) && c->state != HTTPD_FREE && c->socket == fds[k].fd)
          httpd_conn_event(c, HTTPD_EV_WRITABLE);
      }
      for (nfds_t k = 0; k < n; ++k)
        if (owner[k] < 0 && owner[k] != kWakeOwner && (fds[k].revents & POLLIN)) accept_from(-1 - owner[k], now_us);
    }
    // Idle connections are closed on every pass, busy or not, so that a
    // server under load still frees the slots of silent clients; so are
    // requests still coming in after their shorter time while the slots are
    // crowded.
    const uint64_t tick_us = clk_now_us();
    for (auto& c : g_slots) {
      if (c.state == HTTPD_FREE || c.socket < 0) continue;
      if (c.hold_until_us == 0 && login_web_overdue(c.startup, tick_us)) {
        // Never a strike (a browser opens connections ahead and leaves them
        // silent), but a worse record than a client that sent its request.
        login_mark(c.peer_address);
        httpd_conn_close(&c);
        continue;
      }
      httpd_conn_event(&c, HTTPD_EV_TICK);
    }
    if (tick_us >= next_line_us) {
      serve_line(tick_us);
      next_line_us = tick_us + kLoginLineTickUs;
    }
  }
}

void timer_thread(void*) {
  for (;;) {
    httpd_job_run();
    clk_sleep_us(kTimerPeriodUs);
  }
}

}  // namespace

HttpdConnection* httpd_slots() { return g_slots.data(); }

uint32_t httpd_tls_mode() { return g_tls_mode; }

void httpd_init(const HttpdListener* rows) {
  if (rows == nullptr) return;
  for (auto& c : g_slots) reset_slot(c);
  for (auto& row : g_listeners) {
    row = HttpdListener{};
    row.socket = -1;
  }
  int count = 0;
  for (; count < kHttpdListenerRows; ++count) {
    if (rows[count].name[0] == '\0' || rows[count].port == 0) break;
    g_listeners[count] = rows[count];
    g_listeners[count].name[sizeof g_listeners[count].name - 1] = '\0';
    g_listeners[count].socket = -1;
  }
  if (count == 0) return;
  if (g_wake_fd.load() < 0) g_wake_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  errno = 0;
  sal_thread_t t = sal_thread_create("httpd", kThreadStack, kThreadPriority, server_thread, nullptr);
  if (t == nullptr || t == SAL_THREAD_ERROR) {
    con_printf("httpd init: %s\n", std::strerror(errno != 0 ? errno : EAGAIN));
    return;
  }
  errno = 0;
  t = sal_thread_create("httpd_timer", kThreadStack, kThreadPriority, timer_thread, nullptr);
  if (t == nullptr || t == SAL_THREAD_ERROR) con_printf("httpd init: %s\n", std::strerror(errno != 0 ? errno : EAGAIN));
}

void httpd_wake() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

// ---- deferred jobs ---------------------------------------------------------

HttpdJob* httpd_job_add(uint32_t interval_s, HttpdJobFn fn, void* arg) {
  if (fn == nullptr) return nullptr;
  auto* job = new (std::nothrow) HttpdJob;
  if (job == nullptr) return nullptr;
  job->interval_s = interval_s;
  job->last_run_us = clk_now_us();
  job->arg = arg;
  job->fn = fn;
  std::lock_guard<OsMutex> hold(g_jobs_lock);
  job->next = g_jobs;
  g_jobs = job;
  return job;
}

void httpd_job_cancel(HttpdJobFn fn) {
  if (fn == nullptr) return;
  std::lock_guard<OsMutex> hold(g_jobs_lock);
  for (HttpdJob* j = g_jobs; j != nullptr; j = j->next)
    if (j->fn == fn) j->fn = nullptr;
}

void httpd_job_run() {
  std::lock_guard<OsMutex> pass(g_jobs_run_lock);
  HttpdJob* node;
  {
    std::lock_guard<OsMutex> hold(g_jobs_lock);
    for (HttpdJob** link = &g_jobs; *link != nullptr;) {
      HttpdJob* j = *link;
      if (j->fn == nullptr) {
        *link = j->next;
        delete j;
      } else {
        link = &j->next;
      }
    }
    node = g_jobs;
  }
  // Nodes are freed only by a pass, and new ones go in at the head: the rest
  // of the list stays valid while a job runs without the lock.
  while (node != nullptr) {
    HttpdJobFn fn = nullptr;
    void* arg = nullptr;
    HttpdJob* next;
    {
      std::lock_guard<OsMutex> hold(g_jobs_lock);
      const uint64_t now = clk_now_us();
      // Whole seconds of the interval have passed since the last run.
      if (node->fn != nullptr &&
          (node->interval_s == 0 || now - node->last_run_us >= uint64_t{node->interval_s} * 1000000u)) {
        fn = node->fn;
        arg = node->arg;
        node->last_run_us = now;
      }
      next = node->next;
    }
    if (fn != nullptr) fn(arg);
    node = next;
  }
}
