// The Linux-interface wire against a real veth pair. The whole test program
// runs in a private network namespace (so the switch's end of the pair never
// shows up in the machine's own namespace); the host's end sits in a named
// namespace that the test makes and removes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim.h"
#include "platform/wire/front_panel.h"
#include "platform/wire/wire.h"

namespace {

std::string g_netns_problem;  // why veth tests cannot run, empty when they can

// Moves the test program into a network namespace of its own before any
// test makes a thread, so every platform thread lives there.
class PrivateNetns : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::geteuid() != 0) {
      g_netns_problem = "not running as root";
    } else if (::unshare(CLONE_NEWNET) != 0) {
      g_netns_problem = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    }
  }
};
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new PrivateNetns);

// Runs a command without a shell; returns its exit status.
int run(const std::vector<std::string>& argv, bool quiet = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A raw socket on the host's end, made inside the host's namespace.
int host_socket(const std::string& netns, const std::string& ifname) {
  int fd = -1;
  std::thread t([&] {
    const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) return;
    ::close(ns);
    const int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    const int on = 1;
    ::setsockopt(s, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
    if (::bind(s, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0) fd = s;
  });
  t.join();
  return fd;
}

// A frame read by the host, with the tag the kernel took out put back.
std::vector<uint8_t> host_read(int fd, uint16_t ethertype, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    uint8_t buf[2048];
    uint8_t control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    iovec iov{buf, sizeof buf};
    sockaddr_ll from{};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 14 || from.sll_pkttype == PACKET_OUTGOING) continue;
    std::vector<uint8_t> f(buf, buf + n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      tpacket_auxdata aux;
      std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
      if ((aux.tp_status & TP_STATUS_VLAN_VALID) == 0) continue;
      const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(aux.tp_vlan_tci >> 8),
                              static_cast<uint8_t>(aux.tp_vlan_tci)};
      f.insert(f.begin() + 12, tag, tag + 4);
    }
    const size_t et = (f[12] == 0x81 && f[13] == 0x00) ? 16 : 12;
    if (f.size() > et + 1 && ((f[et] << 8) | f[et + 1]) == ethertype) return f;
  }
  return {};
}

// Frames the CPU receives with the test's EtherType.
std::mutex g_mu;
std::vector<std::vector<uint8_t>> g_rx;
std::vector<int> g_rx_ports;
constexpr uint16_t kTestType = 0x88b5;  // local experimental EtherType

int test_rx(int, bcm_pkt_t* pkt, void*) {
  const uint8_t* d = pkt->pkt_data[0].data;
  const int len = pkt->pkt_data[0].len;
  if (len < 18 || ((d[16] << 8) | d[17]) != kTestType) return BCM_RX_NOT_HANDLED;
  std::lock_guard<std::mutex> lk(g_mu);
  g_rx.emplace_back(d, d + len - 4);  // without the CRC
  g_rx_ports.push_back(pkt->rx_port);
  return BCM_RX_HANDLED;
}

std::vector<uint8_t> wait_rx() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (!g_rx.empty()) {
        auto f = g_rx.front();
        g_rx.erase(g_rx.begin());
        return f;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

bool chip_link(int port) {
  return sim::chip_read(0, [port](const sim::Chip& c) { return sim::port_link_up(c, port); });
}

bool wait_link(int port, bool up) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    wire_sync();
    if (chip_link(port) == up) return true;
  }
  return false;
}

// To the chip's reserved-multicast range, so the chip hands it to the CPU.
std::vector<uint8_t> test_frame(bool tagged, uint16_t tci) {
  std::vector<uint8_t> f = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e, 0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
  if (tagged) f.insert(f.end(), {0x81, 0x00, static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)});
  f.push_back(kTestType >> 8);
  f.push_back(kTestType & 0xff);
  for (int i = 0; f.size() < (tagged ? 64u : 60u); ++i) f.push_back(static_cast<uint8_t>(i));
  return f;
}

class VethWire : public ::testing::Test {
 public:
  static constexpr int kLabel = 5;  // chip port 9
 protected:
  void SetUp() override {
    if (!g_netns_problem.empty()) GTEST_SKIP() << "veth test skipped: " << g_netns_problem;
    host_ns_ = "kitio-host-" + std::to_string(::getpid());
    if (run({"ip", "netns", "add", host_ns_}) != 0) {
      GTEST_SKIP() << "veth test skipped: `ip netns add` failed (no iproute2 or no netns support)";
    }
    made_ns_ = true;
    ASSERT_EQ(make_veth(), 0);
    sim::chip_reset(0);
    ASSERT_EQ(bcmx_rx_start(), BCM_E_NONE);
    ASSERT_EQ(bcmx_rx_register("vethtest", test_rx, 200, nullptr, 0), BCM_E_NONE);
    ASSERT_EQ(wire_port_option(std::to_string(kLabel) + "=" + sw_if_), BCM_E_NONE);
    ASSERT_TRUE(wait_link(port_, true));
    host_fd_ = host_socket(host_ns_, host_if_);
    ASSERT_GE(host_fd_, 0);
    std::lock_guard<std::mutex> lk(g_mu);
    g_rx.clear();
    g_rx_ports.clear();
  }
  void TearDown() override {
    wire_detach_all();
    bcmx_rx_unregister(test_rx, 200);
    if (host_fd_ >= 0) ::close(host_fd_);
    run({"ip", "link", "del", sw_if_}, true);
    if (made_ns_) run({"ip", "netns", "del", host_ns_}, true);
  }
  int make_veth() {
    if (run({"ip", "link", "add", sw_if_, "type", "veth", "peer", "name", host_if_}) != 0) return -1;
    if (run({"ip", "link", "set", host_if_, "netns", host_ns_}) != 0) return -1;
    if (run({"ip", "-n", host_ns_, "link", "set", host_if_, "up"}) != 0) return -1;
    return run({"ip", "link", "set", sw_if_, "up"});
  }
  void host_send(const std::vector<uint8_t>& f) {
    ASSERT_EQ(::send(host_fd_, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
  }

  const int port_ = front_panel_chip_port(kLabel);
  const std::string sw_if_ = "kitio-sw0";
  const std::string host_if_ = "kitio-h0";
  std::string host_ns_;
  bool made_ns_ = false;
  int host_fd_ = -1;
};

TEST_F(VethWire, FramesCrossInBothDirectionsWithTheirTags) {
  // Host -> CPU, untagged: the CPU sees it tagged with the port's VLAN.
  const auto plain = test_frame(false, 0);
  host_send(plain);
  auto got = wait_rx();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[12], 0x81);
  EXPECT_EQ(((got[14] << 8) | got[15]) & 0xfff, 1);
  EXPECT_TRUE(std::equal(plain.begin() + 12, plain.end(), got.begin() + 16));
  {
    std::lock_guard<std::mutex> lk(g_mu);
    EXPECT_EQ(g_rx_ports.back(), port_);
  }

  // Host -> CPU, tagged with priority 6: the kernel takes the tag out on
  // the way in; the wire must put it back.
  const auto tagged = test_frame(true, (6u << 13) | 1u);
  host_send(tagged);
  got = wait_rx();
  ASSERT_FALSE(got.empty());
  ASSERT_GE(got.size(), 18u);
  EXPECT_EQ(got[14] >> 5, 6);
  EXPECT_EQ(((got[14] << 8) | got[15]) & 0xfff, 1);

  // Kit -> host, untagged and tagged.
  auto data = test_frame(false, 0);
  std::copy_n("\x02\x00\x00\x00\x00\x99", 6, data.begin());
  bcm_pkt_t pkt;
  bcm_pkt_one_buf_setup(&pkt, data.data(), static_cast<int>(data.size()));
  pkt.flags = BCM_PKT_F_CRC_APPEND;
  ASSERT_EQ(bcmx_pkt_untagged_set(&pkt, 1), BCM_E_NONE);
  ASSERT_EQ(bcmx_tx_uc(&pkt, port_, 0), BCM_E_NONE);
  auto out = host_read(host_fd_, kTestType);
  EXPECT_EQ(out, data);

  ASSERT_EQ(bcmx_pkt_untagged_set(&pkt, 0), BCM_E_NONE);
  pkt.prio_int = 3;
  ASSERT_EQ(bcmx_tx_uc(&pkt, port_, 0), BCM_E_NONE);
  out = host_read(host_fd_, kTestType);
  ASSERT_EQ(out.size(), data.size() + 4);
  EXPECT_EQ(out[12], 0x81);
  EXPECT_EQ(((out[14] << 8) | out[15]) & 0xfff, 1);

  const auto list = wire_list();
  EXPECT_TRUE(list[kLabel - 1].present);
  EXPECT_TRUE(list[kLabel - 1].carrier);
  EXPECT_GE(list[kLabel - 1].rx_frames, 2u);
  EXPECT_GE(list[kLabel - 1].tx_frames, 2u);
}

TEST_F(VethWire, CarrierFollowsTheInterfaceAndAVanishedOneComesBack) {
  // The host's end going down drops the carrier of ours.
  ASSERT_EQ(run({"ip", "-n", host_ns_, "link", "set", host_if_, "down"}), 0);
  EXPECT_TRUE(wait_link(port_, false));
  ASSERT_EQ(run({"ip", "-n", host_ns_, "link", "set", host_if_, "up"}), 0);
  EXPECT_TRUE(wait_link(port_, true));

  // Deleted: link down, and the switch goes on (transmit is just lost).
  ASSERT_EQ(run({"ip", "link", "del", sw_if_}), 0);
  EXPECT_TRUE(wait_link(port_, false));
  EXPECT_FALSE(wire_list()[kLabel - 1].present);
  auto data = test_frame(false, 0);
  bcm_pkt_t pkt;
  bcm_pkt_one_buf_setup(&pkt, data.data(), static_cast<int>(data.size()));
  bcmx_pkt_untagged_set(&pkt, 1);
  EXPECT_EQ(bcmx_tx_uc(&pkt, port_, 0), BCM_E_NONE);

  // Made again under the same name: picked up without a new attach.
  ::close(host_fd_);
  host_fd_ = -1;
  ASSERT_EQ(make_veth(), 0);
  EXPECT_TRUE(wait_link(port_, true));
  EXPECT_TRUE(wire_list()[kLabel - 1].present);
  host_fd_ = host_socket(host_ns_, host_if_);
  ASSERT_GE(host_fd_, 0);
  host_send(test_frame(false, 0));
  EXPECT_FALSE(wait_rx().empty());
}

std::vector<int> g_scan_links;  // what the link scan told of the test port

void on_scan(bcmx_lport_t lport, bcm_port_info_t* info) {
  if (lport != bcmx_unit_port_to_lport(0, front_panel_chip_port(VethWire::kLabel))) return;
  std::lock_guard<std::mutex> lk(g_mu);
  g_scan_links.push_back(info->linkstatus);
}

// Waits in real time for the link scan's report of the test port.
bool wait_scan(int link) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (!g_scan_links.empty() && g_scan_links.back() == link) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(VethWire, ACarrierChangeReachesTheLinkScanWithoutItsPoll) {
  // The platform clock stands still, so the link scan's own poll never
  // comes: the netlink event and the wire's notice must carry the change.
  clk_manual_enable(true);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_scan_links.clear();
  }
  ASSERT_EQ(bcmx_linkscan_register(on_scan), BCM_E_NONE);
  EXPECT_TRUE(wait_scan(BCM_PORT_LINK_STATUS_UP));
  ASSERT_EQ(run({"ip", "-n", host_ns_, "link", "set", host_if_, "down"}), 0);
  EXPECT_TRUE(wait_scan(BCM_PORT_LINK_STATUS_DOWN));
  ASSERT_EQ(run({"ip", "-n", host_ns_, "link", "set", host_if_, "up"}), 0);
  EXPECT_TRUE(wait_scan(BCM_PORT_LINK_STATUS_UP));
  bcmx_linkscan_unregister(on_scan);
  clk_manual_enable(false);
}

}  // namespace
