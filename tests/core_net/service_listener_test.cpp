// The management services' listener: the switch's own port numbers placed
// for host mode, the accept loop's hand-off and error policy, and the UDP
// twin.
#include "core/net/service_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "platform/net/netmode.h"
#include "tests/support/capture_sink.h"
#include "tests/support/loopback_port.h"
#include "tests/support/serial_capture.h"
#include "tests/support/wait_until.h"

namespace {

// Host mode with the offset that puts the service's own port on a free
// loopback port; returns that port.
uint16_t host_mode_for(uint16_t own_port) {
  const uint16_t free_port = loopback_free_port();
  NetMode m;
  m.port_offset = static_cast<uint16_t>(free_port - own_port);
  net_mode_set(m);
  return free_port;
}

int connect_to(uint16_t port, int type = SOCK_STREAM) {
  const int s = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

in_addr_t bound_address(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a.sin_addr.s_addr;
}

class ServiceListenerTest : public ::testing::Test {
 protected:
  void TearDown() override { net_mode_set(NetMode{}); }
};

// The serial console and the event log, captured for what a test reports.
class ServiceReportTest : public ServiceListenerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(serial.ok());
    logcore_init();
    ASSERT_EQ(logcore_register(&events), 1);
    events.ops.set_mask(0xff, &events);
  }
  void TearDown() override {
    logcore_shutdown();
    ServiceListenerTest::TearDown();
  }
  SerialCapture serial;
  CaptureSink events;
};

TEST_F(ServiceListenerTest, TcpAndUdpServicesAreMovedByTheHostOffsetOntoLoopback) {
  struct Case {
    uint16_t own_port;
    int type;
  };
  for (const Case c : {Case{23, SOCK_STREAM}, Case{22, SOCK_STREAM}, Case{80, SOCK_STREAM}, Case{161, SOCK_DGRAM}}) {
    SCOPED_TRACE(c.own_port);
    const uint16_t expected = host_mode_for(c.own_port);
    EXPECT_EQ(service_port_number(c.own_port), expected);
    const ServicePort service{"test", LOGMOD_TELNETD, c.own_port};
    const int s = c.type == SOCK_STREAM ? service_tcp_listen(service) : service_udp_bind(service);
    ASSERT_GE(s, 0);
    EXPECT_EQ(service_bound_port(s), expected);
    EXPECT_EQ(bound_address(s), htonl(INADDR_LOOPBACK));
    EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
    int type = 0;
    socklen_t len = sizeof type;
    getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
    EXPECT_EQ(type, c.type);
    close(s);
  }
}

// Services that open their own sockets (the SNMP library, the trap sender,
// SSDP) learn the address and the ports here: beside other programs the
// loopback address, and peers moved by the same offset; on the switch's own
// network every address and the peers' own ports.
TEST_F(ServiceListenerTest, BindAddressAndPeerPortsFollowTheMode) {
  NetMode host;
  host.port_offset = 8000;
  net_mode_set(host);
  EXPECT_STREQ(service_bind_address(), "127.0.0.1");
  EXPECT_EQ(service_peer_port(162), 8162);
  EXPECT_EQ(service_port_number(161), 8161);

  NetMode lab;
  lab.lab = true;
  net_mode_set(lab);
  EXPECT_STREQ(service_bind_address(), "");
  EXPECT_EQ(service_peer_port(162), 162);
  EXPECT_EQ(service_port_number(161), 161);
}

TEST_F(ServiceListenerTest, UdpTwinReceivesOnTheMovedPort) {
  const uint16_t port = host_mode_for(161);
  const int s = service_udp_bind({"snmp", LOGMOD_TELNETD, 161});
  ASSERT_GE(s, 0);
  const int c = connect_to(port, SOCK_DGRAM);
  ASSERT_GE(c, 0);
  ASSERT_EQ(send(c, "get", 3, 0), 3);
  char buf[8] = {};
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "get");
  close(c);
  close(s);
}

// What a held port's report says: the refusal, and the notes of a wait and
// of its end.
std::string refused_note(const char* name, const char* proto, uint16_t port) {
  return std::string(name) + ": cannot open " + proto + " port " + std::to_string(port) +
         " on 127.0.0.1: Address already in use (another program holds it); start switchd "
         "with --service-port-offset N to use other ports (each standard port + N)";
}
std::string wait_note(const char* name, const char* proto, uint16_t port) {
  return refused_note(name, proto, port) + "; trying again every 2 s";
}
std::string got_note(const char* name, const char* proto, uint16_t port) {
  return std::string(name) + ": " + proto + " port " + std::to_string(port) +
         " on 127.0.0.1 is free now; the service listens there";
}

// A held port is reported on the console and in the event log, naming the
// service, the port and the way out; a waiting service reports the wait
// and the port it got in the end.
TEST_F(ServiceReportTest, HeldPortFailsAtOnceOrIsWaitedForAndIsReported) {
  const uint16_t port = host_mode_for(23);
  const int holder = service_tcp_listen({"holder", LOGMOD_TELNETD, 23});
  ASSERT_GE(holder, 0);
  EXPECT_EQ(service_tcp_listen({"sshd", LOGMOD_SSHD, 23}), -1);
  const std::string refused = refused_note("sshd", "TCP", port);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].text, refused);
  EXPECT_EQ(events.events[0].level, LOG_ERROR);
  EXPECT_EQ(events.events[0].module, LOGMOD_SSHD);
  EXPECT_EQ(serial.text(), refused + "\n");

  // A waiting service gets the port once the holder lets it go.
  auto waiting = std::async(std::launch::async,
                            [] { return service_tcp_listen({"telnetd", LOGMOD_TELNETD, 23, 1, true}); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  close(holder);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const int s = waiting.get();
  ASSERT_GE(s, 0);
  EXPECT_EQ(service_bound_port(s), port);
  close(s);
  const std::string waited = wait_note("telnetd", "TCP", port), got = got_note("telnetd", "TCP", port);
  EXPECT_EQ(serial.text(), waited + "\n" + got + "\n");
  ASSERT_EQ(events.events.size(), 3u);
  EXPECT_EQ(events.events[1].text, waited);
  EXPECT_EQ(events.events[2].text, got);
}

// A service whose socket a library opens (the SNMP agent) waits the same
// way: the wait is reported once however often it asks, and its end once
// the library holds the port.
TEST_F(ServiceReportTest, PortWaitOfALibrarysSocketIsReportedAsTheOthers) {
  const uint16_t port = host_mode_for(161);
  const int holder = service_udp_bind({"holder", LOGMOD_TELNETD, 161});
  ASSERT_GE(holder, 0);
  ServicePortWait wait({"snmpd", LOGMOD_SNMPD, 161}, SOCK_DGRAM);
  EXPECT_FALSE(wait.free_now());
  EXPECT_FALSE(wait.free_now());
  close(holder);
  EXPECT_TRUE(wait.free_now());
  const int s = service_udp_bind({"snmpd", LOGMOD_SNMPD, 161});  // as the library binds it
  ASSERT_GE(s, 0);
  wait.opened();
  close(s);
  const std::string waited = wait_note("snmpd", "UDP", port), got = got_note("snmpd", "UDP", port);
  EXPECT_EQ(serial.text(), waited + "\n" + got + "\n");
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0].module, LOGMOD_SNMPD);
  EXPECT_EQ(events.events[1].text, got);
}

TEST_F(ServiceListenerTest, AcceptLoopHandsOverBlockingConnectionsUntilShutDown) {
  const uint16_t port = host_mode_for(22);
  const ServicePort service{"sshd", LOGMOD_SSHD, 22};
  const int s = service_tcp_listen(service);
  ASSERT_GE(s, 0);
  std::mutex mu;
  std::vector<int> taken;
  std::vector<bool> blocking;
  std::vector<in_addr_t> peers;
  auto loop = std::async(std::launch::async, [&] {
    return service_accept_loop(s, service, [&](int fd, const sockaddr_in& peer) {
      std::lock_guard<std::mutex> hold(mu);
      taken.push_back(fd);
      blocking.push_back((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0);
      peers.push_back(peer.sin_addr.s_addr);
    });
  });
  const int a = connect_to(port);
  const int b = connect_to(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  test_wait::wait_until([&] {
    std::lock_guard<std::mutex> hold(mu);
    return taken.size() == 2;
  });
  shutdown(s, SHUT_RDWR);
  ASSERT_EQ(loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(loop.get(), 0);
  ASSERT_EQ(taken.size(), 2u);
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_TRUE(blocking[i]);
    EXPECT_EQ(peers[i], htonl(INADDR_LOOPBACK));
    // The handed-over descriptor is the connection: what the peer sends
    // arrives on it.
    EXPECT_EQ(send(i == 0 ? a : b, "x", 1, 0), 1);
    char got = 0;
    EXPECT_EQ(recv(taken[i], &got, 1, 0), 1);
    EXPECT_EQ(got, 'x');
    close(taken[i]);
  }
  close(a);
  close(b);
  close(s);
}

TEST_F(ServiceListenerTest, AcceptLoopOnAClosedSocketEndsWithAnError) {
  const ServicePort service{"telnetd", LOGMOD_TELNETD, 23};
  int calls = 0;
  EXPECT_LT(service_accept_loop(-1, service, [&](int, const sockaddr_in&) { ++calls; }), 0);
  EXPECT_EQ(calls, 0);
}

TEST(ServiceAcceptError, EachErrorHasOneAction) {
  struct Case {
    int err;
    AcceptError action;
  };
  const Case cases[] = {
      {EINTR, AcceptError::retry}, {EAGAIN, AcceptError::retry}, {EWOULDBLOCK, AcceptError::retry},
      {ECONNABORTED, AcceptError::retry}, {EPROTO, AcceptError::retry}, {ENETDOWN, AcceptError::retry},
      {EHOSTUNREACH, AcceptError::retry}, {EPERM, AcceptError::retry},
      {EMFILE, AcceptError::back_off}, {ENFILE, AcceptError::back_off}, {ENOBUFS, AcceptError::back_off},
      {ENOMEM, AcceptError::back_off}, {EIO, AcceptError::back_off},
      {EBADF, AcceptError::stop}, {EINVAL, AcceptError::stop}, {ENOTSOCK, AcceptError::stop},
      {EFAULT, AcceptError::stop},
  };
  for (const Case& c : cases) EXPECT_EQ(service_accept_error(c.err), c.action) << std::strerror(c.err);
}

}  // namespace
