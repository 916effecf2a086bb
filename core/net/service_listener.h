// The sockets of the management services (Telnet, SSH, the web server, the
// SNMP agent). A service names its port by the switch's own number (23, 22,
// 80, 443, 161); where the switch runs beside other programs on one host the
// listener moves it by the configured offset and binds the loopback address,
// so no service needs to know.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>

struct ServicePort {
  const char* name;         // in log lines: "telnetd", "sshd"
  uint32_t log_module;      // LogModuleId of the service's log lines
  uint16_t port;            // the switch's own port number
  int backlog = 5;          // TCP only
  // A port that cannot be bound (one still held by a previous run or another
  // program) is tried again every 2 s until it can, and both the wait and
  // its end are reported, as for every management service; otherwise
  // opening fails at once, reported too.
  bool wait_until_free = false;
};

// The port a service's own number is reached on here.
uint16_t service_port_number(uint16_t port);

// The address the services bind, as text: "127.0.0.1" beside other programs,
// empty on the switch's own network (every address it holds).
const char* service_bind_address();

// The port a peer's service (a trap receiver's 162) is reached on from here:
// beside other programs the peers are moved by the same offset.
uint16_t service_peer_port(uint16_t port);

// A listening TCP socket on the service's port (close-on-exec, address
// reuse), or -1 after logging why.
int service_tcp_listen(const ServicePort& service);

// A bound UDP socket on the service's port (close-on-exec) for the caller's
// receive loop, or -1 after logging why.
int service_udp_bind(const ServicePort& service);

// Says on the serial console (whatever its log mask) and in the event log,
// as an error, which service could not open which port and why (err, an
// errno); beside other programs also that --service-port-offset moves every
// service port. retrying: the service tries again every 2 s (and says so
// when it gets the port). The listen and bind calls above report this way
// themselves; a service whose socket a library opens calls it.
void service_report_unopened(const ServicePort& service, int type, int err, bool retrying);

// The errno that binding the service's port (type SOCK_STREAM or
// SOCK_DGRAM) gets now, without address reuse; 0 when the port is free.
int service_port_probe(const ServicePort& service, int type);

// The wait for the port of a service whose socket a library opens (the SNMP
// agent), reported as the listen and bind calls above report theirs: the
// service calls free_now() every 2 s until it is true, then opens the port
// and calls opened().
class ServicePortWait {
 public:
  ServicePortWait(const ServicePort& service, int type) : service_(service), type_(type) {}
  // True when the port can be bound now; the first time it cannot, says so
  // ("trying again every 2 s").
  bool free_now();
  // The library holds the port now: after a wait, says so.
  void opened();

 private:
  ServicePort service_;
  int type_;
  bool told_ = false;
};

// Seconds between two tries of a held port.
inline constexpr int kServiceRetryS = 2;

// The local port a socket is bound to, 0 when it has none.
uint16_t service_bound_port(int fd);

// What the accept loop does after accept() failed with an error.
enum class AcceptError {
  retry,     // nothing to take after all, or a peer that left first
  back_off,  // out of descriptors or memory, or an unknown error: wait a
             // second, then go on
  stop,      // the listening socket is unusable: the loop ends
};
AcceptError service_accept_error(int err);

// Takes each connection on the listening socket and hands it to on_accept in
// blocking mode, with the peer's address; on_accept owns it from then. A run
// of shortages is logged once, a stop once. Returns when the socket fails
// (it was shut down or closed, or an error no retry cures): 0 after a
// shutdown, else the negative errno. The caller closes the socket.
// on_tick (may be empty) runs on the same thread every tick_us, busy or
// not.
using ServiceAcceptFn = std::function<void(int fd, const sockaddr_in& peer)>;
int service_accept_loop(int listen_fd, const ServicePort& service, const ServiceAcceptFn& on_accept,
                        const std::function<void()>& on_tick = {}, uint64_t tick_us = 0);
