// The device library under the service, on a veth pair in a network
// namespace of the test's own: it registers the device from a description
// served over HTTP, adds the SSDP group route, keeps its own SSDP listener
// silent, and follows the handle rules of the host update.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/upnp/upnp_lib.h"

namespace {

constexpr const char* kDesc =
    "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
    "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:switchdevice:1</deviceType>"
    "<friendlyName>sw</friendlyName><UDN>uuid:Upnp-SW-1234567890001</UDN></device></root>\n";

// Serves kDesc to every connection on 192.0.2.5:8080 until stopped.
class DescServer {
 public:
  DescServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8080);
    inet_pton(AF_INET, "192.0.2.5", &a.sin_addr);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
    thread_ = std::thread([this] { run(); });
  }
  ~DescServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool ok() const { return ok_; }
  int served() const { return served_.load(); }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      served_.fetch_add(1);
      char req[2048];
      (void)!read(c, req, sizeof req);
      const std::string body = kDesc;
      const std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!write(c, resp.data(), resp.size());
      close(c);
    }
  }
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

bool sh(const char* cmd) { return std::system(cmd) == 0; }

bool ssdp_route_present() {
  std::ifstream f("/proc/net/route");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("u0\tFAFFFFEF\t", 0) == 0) return true;
  return false;
}

// The IPv4 addresses and ports listening for TCP in this namespace, as
// /proc/net/tcp writes them ("0100007F:C000").
std::vector<std::string> tcp_listeners() {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);
  std::vector<std::string> out;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    if (in >> slot >> local >> remote >> state && state == "0A") out.push_back(local);
  }
  return out;
}

// Answers to one search sent from the peer end straight to port 1900 of
// the library's address, within a second and a half.
int answers_to_a_search() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.6", &local.sin_addr);
  bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(1900);
  inet_pton(AF_INET, "192.0.2.5", &dest.sin_addr);
  const std::string m =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";
  sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
  int n = 0;
  char buf[2048];
  pollfd p{s, POLLIN, 0};
  while (poll(&p, 1, 1500) > 0)
    if (recv(s, buf, sizeof buf, 0) > 0) ++n;
  close(s);
  return n;
}

TEST(UpnpLib, RegistersFromTheServedDescriptionAndStaysSilentOnSearches) {
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "needs root for a network namespace";
  ASSERT_TRUE(sh("sysctl -qw net.ipv6.conf.default.accept_dad=0 && ip link set lo up && "
                 "ip link add u0 type veth peer name u1 && ip addr add 192.0.2.5/24 dev u0 && "
                 "ip addr add 192.0.2.6/24 dev u1 && ip link set u0 up && ip link set u1 up"));
  DescServer server;
  ASSERT_TRUE(server.ok());

  int32_t sock = 0;
  ssdp_recv_socket_get(&sock);
  EXPECT_EQ(sock, -1);
  // No such interface: refused at once, nothing left started.
  int handle = -1;
  EXPECT_NE(upnp_lib_start("nosuch0", "http://192.0.2.5:8080/d.xml", &handle), 0);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(upnp_lib_start("u0", nullptr, &handle), -101);

  ASSERT_EQ(upnp_lib_start("u0", "http://192.0.2.5:8080/d.xml", &handle), 0);
  EXPECT_GE(handle, 0);
  EXPECT_GE(server.served(), 1);
  ssdp_recv_socket_get(&sock);
  EXPECT_GE(sock, 0);
  EXPECT_TRUE(ssdp_route_present());
  // The library's own server is on the loopback address only: beside the
  // description server (192.0.2.5:8080) nothing listens on the network.
  const std::vector<std::string> listening = tcp_listeners();
  EXPECT_EQ(std::count(listening.begin(), listening.end(), "050200C0:1F90"), 1);
  for (const auto& l : listening)
    EXPECT_TRUE(l == "050200C0:1F90" || l.rfind("0100007F:", 0) == 0) << l;
  EXPECT_EQ(listening.size(), 2u);
  // The registered device is not answered for by the library itself.
  EXPECT_EQ(answers_to_a_search(), 0);

  EXPECT_EQ(upnp_lib_update_host(handle + 1, "192.0.2.5"), kUpnpLibInvalidHandle);
  EXPECT_EQ(upnp_lib_update_host(-1, "192.0.2.5"), kUpnpLibInvalidHandle);
  EXPECT_EQ(upnp_lib_update_host(handle, "192.0.2.5"), 0);

  EXPECT_EQ(upnp_lib_stop(handle), 0);
  EXPECT_FALSE(ssdp_route_present());
  ssdp_recv_socket_get(&sock);
  EXPECT_EQ(sock, -1);
  EXPECT_EQ(upnp_lib_update_host(handle, "192.0.2.5"), kUpnpLibInvalidHandle);

  // Switched on again: a second start of the library in the same process.
  ASSERT_EQ(upnp_lib_start("u0", "http://192.0.2.5:8080/d.xml", &handle), 0);
  EXPECT_TRUE(ssdp_route_present());
  EXPECT_EQ(answers_to_a_search(), 0);
  EXPECT_EQ(upnp_lib_stop(handle), 0);
}

}  // namespace
