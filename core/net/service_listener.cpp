#include "core/net/service_listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log/event_log.h"
#include "core/log/logger.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/net/netmode.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

// The address services bind: every address on the switch, the loopback
// address beside other programs.
in_addr_t bind_address() {
  const char* text = service_bind_address();
  in_addr a{};
  if (text[0] == '\0' || inet_pton(AF_INET, text, &a) != 1) return htonl(INADDR_ANY);
  return a.s_addr;
}

sockaddr_in service_address(const ServicePort& service) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(service_port_number(service.port));
  a.sin_addr.s_addr = bind_address();
  return a;
}

// An event that the serial console shows whatever its log mask: the
// operator at the console learns of it even when the console log does not
// take that level (as before the saved configuration is loaded).
void say(uint32_t level, const ServicePort& service, const char* text) {
  LogSink* console = logger_console();
  const bool console_shows = console != nullptr && (console->ops.get_mask(console) & (1u << level)) != 0;
  if (!console_shows) con_printf("%s\n", text);
  event_log(level, service.log_module, text);
}

const char* protocol_of(int type) { return type == SOCK_DGRAM ? "UDP" : "TCP"; }

// The end of a reported wait: the service has its port.
void report_listening(const ServicePort& service, int type) {
  const sockaddr_in a = service_address(service);
  char text[160];
  char address[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
  std::snprintf(text, sizeof text, "%s: %s port %u on %s is free now; the service listens there", service.name,
                protocol_of(type), ntohs(a.sin_port), address);
  say(LOG_WARNING, service, text);
}

// Binds s to the service's port, waiting for a held port when the service
// asks to. Returns 0, or -1 after reporting why.
int bind_service(int s, const ServicePort& service, int type) {
  const sockaddr_in a = service_address(service);
  bool told = false;
  while (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int err = errno;
    if (!service.wait_until_free) {
      service_report_unopened(service, type, err, false);
      return -1;
    }
    if (!told) {
      service_report_unopened(service, type, err, true);
      told = true;
    }
    sal_sleep(kServiceRetryS);
  }
  if (told) report_listening(service, type);
  return 0;
}

int open_socket(const ServicePort& service, int type) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) {
    event_logf(LOG_ERROR, service.log_module, "%s: socket: %.100s", service.name, std::strerror(errno));
    return -1;
  }
  const int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    event_logf(LOG_WARNING, service.log_module, "%s: SO_REUSEADDR: %.100s", service.name, std::strerror(errno));
  if (bind_service(s, service, type) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

void service_report_unopened(const ServicePort& service, int type, int err, bool retrying) {
  const sockaddr_in a = service_address(service);
  char address[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
  const char* holder = err == EADDRINUSE ? " (another program holds it)" : "";
  // Beside other programs the offset is the way out; on the switch's own
  // network the ports are the standard ones.
  const char* way_out =
      net_mode().lab ? "" : "; start switchd with --service-port-offset N to use other ports (each standard port + N)";
  char text[320];
  std::snprintf(text, sizeof text, "%s: cannot open %s port %u on %s: %.80s%s%s%s", service.name, protocol_of(type),
                ntohs(a.sin_port), address, std::strerror(err), holder, way_out,
                retrying ? "; trying again every 2 s" : "");
  say(LOG_ERROR, service, text);
}

int service_port_probe(const ServicePort& service, int type) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  const sockaddr_in a = service_address(service);
  const int err = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  close(s);
  return err;
}

bool ServicePortWait::free_now() {
  const int err = service_port_probe(service_, type_);
  if (err == 0) return true;
  if (!told_) service_report_unopened(service_, type_, err, true);
  told_ = true;
  return false;
}

void ServicePortWait::opened() {
  if (told_) report_listening(service_, type_);
  told_ = false;
}

uint16_t service_port_number(uint16_t port) { return net_service_port(port); }

const char* service_bind_address() { return net_service_bind_address(); }

uint16_t service_peer_port(uint16_t port) { return net_service_port(port); }

int service_tcp_listen(const ServicePort& service) {
  const int s = open_socket(service, SOCK_STREAM);
  if (s < 0) return -1;
  if (listen(s, service.backlog > 0 ? service.backlog : 1) != 0) {
    event_logf(LOG_ERROR, service.log_module, "%s: listen: %.100s", service.name, std::strerror(errno));
    close(s);
    return -1;
  }
  return s;
}

int service_udp_bind(const ServicePort& service) { return open_socket(service, SOCK_DGRAM); }

uint16_t service_bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

AcceptError service_accept_error(int err) {
  switch (err) {
    // Nothing to take after all, a peer that left before it was taken, or a
    // network error of the pending connection that accept() passes on.
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case ETIMEDOUT:
      return AcceptError::retry;
    // The listening socket itself is gone or unusable.
    case EBADF:
    case ENOTSOCK:
    case EINVAL:
    case EFAULT:
      return AcceptError::stop;
    // Out of descriptors or memory, and whatever else the host reports: the
    // service stays up and tries again.
    default:
      return AcceptError::back_off;
  }
}

int service_accept_loop(int listen_fd, const ServicePort& service, const ServiceAcceptFn& on_accept,
                        const std::function<void()>& on_tick, uint64_t tick_us) {
  bool short_told = false;
  const bool ticks = on_tick && tick_us != 0;
  uint64_t next_tick = ticks ? clk_now_us() + tick_us : 0;
  for (;;) {
    const uint64_t now = clk_now_us();
    const int64_t wait_us = !ticks ? kOsForever : next_tick > now ? static_cast<int64_t>(next_tick - now) : 0;
    const int ready = os_fd_wait_readable(listen_fd, wait_us);
    if (ready < 0) return -EBADF;
    if (ticks && clk_now_us() >= next_tick) {
      on_tick();
      next_tick = clk_now_us() + tick_us;
    }
    if (ready == 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int c;
    {
      OsBlockingScope blocked;
      c = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    }
    if (c >= 0) {
      short_told = false;
      on_accept(c, peer);
      continue;
    }
    const int err = errno;
    switch (service_accept_error(err)) {
      case AcceptError::retry:
        continue;
      case AcceptError::back_off:
        if (!short_told) {
          event_logf(LOG_WARNING, service.log_module, "%s: accept: %.100s", service.name, std::strerror(err));
          short_told = true;
        }
        sal_sleep(1);
        continue;
      case AcceptError::stop:
        // A socket shut down on purpose reads as EINVAL: no fault to log.
        if (err == EINVAL) return 0;
        event_logf(LOG_ERROR, service.log_module, "%s: accept: %.100s", service.name, std::strerror(err));
        return -err;
    }
  }
}
