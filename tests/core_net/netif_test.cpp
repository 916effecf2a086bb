// Configuration of the management interfaces in host mode: the interface
// requests are recorded, and the DHCP client talks to an in-process server.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/ip_settings.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/system/reset_button.h"
#include "platform/clock/clock.h"
#include "platform/net/dhcp_client.h"
#include "platform/net/dhcp_msg.h"
#include "platform/net/net_if.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "tests/support/fresh_chip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- an in-process DHCP server -----------------------------------------------------

enum class Server { kSilent, kServe, kBlock };

struct ServerState {
  std::mutex mu;
  std::condition_variable cv;
  Server mode = Server::kSilent;
  bool with_mask = true;
  bool with_router = true;
  uint32_t lease = 100;
  std::vector<Bytes> requests;  // what clients sent
  std::deque<Bytes> replies;
  bool waiting = false;  // a client blocks in recv
  bool aborted = false;
};

ServerState g_server;

uint8_t type_of(const Bytes& m) {
  for (size_t i = kBootpHeaderLen + 4; i + 2 < m.size() && m[i] != TAG_END; i += 2 + m[i + 1]) {
    if (m[i] == TAG_DHCP_MESS_TYPE) return m[i + 2];
  }
  return 0;
}

Bytes option_of(const Bytes& m, uint8_t tag) {
  for (size_t i = kBootpHeaderLen + 4; i + 2 < m.size() && m[i] != TAG_END; i += 2 + m[i + 1]) {
    if (m[i] == tag) return Bytes(m.begin() + static_cast<long>(i) + 2, m.begin() + static_cast<long>(i) + 2 + m[i + 1]);
  }
  return {};
}

// Lock held.
Bytes answer(const Bytes& req, uint8_t type) {
  Bytes r(kBootpHeaderLen, 0);
  r[0] = BOOTREPLY;
  r[1] = 1;
  r[2] = 6;
  std::memcpy(r.data() + 4, req.data() + 4, 4);
  const uint32_t yi = inet_addr("192.0.2.100");
  std::memcpy(r.data() + 16, &yi, 4);
  std::memcpy(r.data() + 28, req.data() + 28, 6);
  r.insert(r.end(), std::begin(kBootpMagic), std::end(kBootpMagic));
  r.insert(r.end(), {TAG_DHCP_MESS_TYPE, 1, type, TAG_DHCP_SERVER_ID, 4, 192, 0, 2, 1});
  const uint32_t l = g_server.lease;
  r.insert(r.end(), {TAG_DHCP_LEASE_TIME, 4, static_cast<uint8_t>(l >> 24), static_cast<uint8_t>(l >> 16),
                     static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l)});
  if (g_server.with_mask) r.insert(r.end(), {TAG_SUBNET_MASK, 4, 255, 255, 0, 0});
  if (g_server.with_router) r.insert(r.end(), {TAG_GATEWAY, 4, 192, 0, 2, 1});
  r.push_back(TAG_END);
  return r;
}

class FakeTransport : public DhcpTransport {
 public:
  int send(const uint8_t* msg, size_t len) override {
    std::lock_guard<std::mutex> lk(g_server.mu);
    Bytes m(msg, msg + len);
    g_server.requests.push_back(m);
    if (g_server.mode != Server::kServe) return 0;
    const uint8_t t = type_of(m);
    if (t == DHCPDISCOVER) g_server.replies.push_back(answer(m, DHCPOFFER));
    if (t == DHCPREQUEST) g_server.replies.push_back(answer(m, DHCPACK));
    return 0;
  }
  int recv(uint8_t* buf, size_t cap, int) override {
    std::unique_lock<std::mutex> lk(g_server.mu);
    if (g_server.mode == Server::kBlock) {
      g_server.waiting = true;
      g_server.cv.notify_all();
      g_server.cv.wait(lk, [] { return g_server.aborted; });
    }
    if (g_server.aborted) return -1;
    if (g_server.replies.empty()) return 0;
    Bytes r = g_server.replies.front();
    g_server.replies.pop_front();
    const size_t n = std::min(cap, r.size());
    std::memcpy(buf, r.data(), n);
    return static_cast<int>(n);
  }
  void abort() override {
    std::lock_guard<std::mutex> lk(g_server.mu);
    g_server.aborted = true;
    g_server.cv.notify_all();
  }
};

std::unique_ptr<DhcpTransport> fake_transport(const char*) { return std::make_unique<FakeTransport>(); }

// ---- helpers ---------------------------------------------------------------------

int dhcp_threads() {
  int n = 0;
  os_thread_foreach(
      [](const OsThread* t, void* ctx) {
        if (std::strcmp(os_thread_name(t), "dhcp client") == 0) ++*static_cast<int*>(ctx);
      },
      &n);
  return n;
}

template <typename Pred>
bool eventually(Pred p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!p()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

NetIfConfig config_of(const char* ifname, int32_t which = 0) {
  NetIfConfig c;
  netif_get_config(ifname, &c, which);
  return c;
}

std::vector<std::string> addresses(const char* ifname) {
  NetIfState st;
  std::vector<std::string> out;
  if (!net_if_state_get(ifname, &st)) return out;
  for (const auto& a : st.addrs) {
    in_addr ia{};
    ia.s_addr = a.addr;
    out.emplace_back(inet_ntoa(ia));
  }
  return out;
}

std::mutex g_obs_mu;
std::vector<std::pair<std::string, uint32_t>> g_notes;
template <int N>
void observer(const char* ifname, uint32_t arg) {
  std::lock_guard<std::mutex> lk(g_obs_mu);
  g_notes.emplace_back(ifname, arg + 1000 * N);
}
size_t notes() {
  std::lock_guard<std::mutex> lk(g_obs_mu);
  return g_notes.size();
}

class Netif : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    net_if_reset();
    netif_init();
    dhcp_transport_factory_set(fake_transport);
    {
      std::lock_guard<std::mutex> lk(g_server.mu);
      g_server.mode = Server::kSilent;
      g_server.with_mask = g_server.with_router = true;
      g_server.lease = 100;
      g_server.requests.clear();
      g_server.replies.clear();
      g_server.waiting = g_server.aborted = false;
    }
    {
      std::lock_guard<std::mutex> lk(g_obs_mu);
      g_notes.clear();
    }
    bootp_flag_set(0);
    ASSERT_EQ(netif_observer_add(observer<0>, 0), 1);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(g_server.mu);
      g_server.aborted = true;
      g_server.cv.notify_all();
    }
    EXPECT_TRUE(eventually([] { return dhcp_threads() == 0; }));
    net_if_flags_set("eth1", false);
    dhcp_transport_factory_set(nullptr);
    bootp_flag_set(0);
    board_info_reset();
    sim::chip_reset(0);
    net_if_reset();
  }

  static void serve(Server mode) {
    std::lock_guard<std::mutex> lk(g_server.mu);
    g_server.mode = mode;
  }
  static bool settled(const char* ifname) {
    return dhcp_threads() == 0 && config_of(ifname).state != NETIF_DHCP_REQUESTED &&
           config_of(ifname).state != NETIF_DHCP_RUNNING;
  }
};

TEST_F(Netif, RefusedRequests) {
  EXPECT_EQ(netif_configure("eth1", 5, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 0);
  EXPECT_EQ(netif_configure("eth2", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 0);
  EXPECT_EQ(netif_configure(nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(netif_configure("eth1", 1, "01.2.3.4", "255.255.255.0", "0.0.0.0"), 0);
  EXPECT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", nullptr), 0);
  EXPECT_EQ(netif_configure("eth1", 3, "192.0.2.5", "255.255.255", "0.0.0.0"), 0);
  EXPECT_EQ(netif_configure("eth1", 2, "192.0.2.5 and more text", nullptr, nullptr), 0);
  EXPECT_EQ(netif_get_state("eth1"), 0);
  EXPECT_EQ(netif_get_state("eth2"), -1);
  EXPECT_EQ(netif_get_state(nullptr), -1);
  NetIfConfig c;
  c.state = 7;
  netif_get_config("eth2", &c, 0);
  EXPECT_EQ(c.state, -1);
  EXPECT_TRUE(addresses("eth1").empty());
}

// netif_deconfigure reports a failed step with the error the platform gives,
// as it would the socket call's.
TEST_F(Netif, InterfaceRequestsFailWithTheSystemError) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int err;
  };
  const Case cases[] = {
      {"flags of an unknown interface", [] { return net_if_flags_set("nope0", false); }, ENODEV},
      {"address of an unknown interface", [] { return net_if_addr_delete("nope0", htonl(0xc0000205)); }, ENODEV},
      {"address the interface does not hold", [] { return net_if_addr_delete("eth1", htonl(0xc0000299)); },
       EADDRNOTAVAIL},
      {"no list", [] { return net_if_conf(nullptr, 4); }, EFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, c.err);
  }
}

TEST_F(Netif, StaticAddressIsAppliedOnceAndAnAddressInForceIsNotStartedTwice) {
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "192.0.2.1"), 1);
  NetIfConfig c = config_of("eth1");
  EXPECT_EQ(c.state, NETIF_STATIC);
  EXPECT_STREQ(c.address, "192.0.2.5");
  EXPECT_STREQ(c.netmask, "255.255.255.0");
  EXPECT_STREQ(c.gateway, "192.0.2.1");
  EXPECT_EQ(netif_get_state("eth1"), 1);
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.5"});
  NetIfState st;
  ASSERT_TRUE(net_if_state_get("eth1", &st));
  EXPECT_TRUE(st.up);
  EXPECT_EQ(st.gateway, inet_addr("192.0.2.1"));
  const size_t seen = notes();
  EXPECT_GT(seen, 0u);

  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "192.0.2.1"), 1);
  EXPECT_EQ(notes(), seen);  // nothing changed

  EXPECT_EQ(netif_start("eth1", 0, "192.0.2.5", "255.255.255.0", "0.0.0.0", nullptr, 0), 0);
  EXPECT_EQ(config_of("eth1", 1).state, NETIF_IDLE);
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.5"});

  ASSERT_EQ(netif_configure("eth1", 0, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(config_of("eth1").state, NETIF_IDLE);
  EXPECT_TRUE(addresses("eth1").empty());
}

TEST_F(Netif, ConfiguringOneInterfaceTakesTheOtherDown) {
  ASSERT_EQ(netif_configure("eth0", 1, "127.0.0.1", "255.0.0.0", "0.0.0.0"), 1);
  EXPECT_EQ(config_of("eth0").state, NETIF_STATIC);
  EXPECT_EQ(addresses("eth0"), std::vector<std::string>{"127.0.0.1"});
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 1);
  EXPECT_EQ(config_of("eth0").state, NETIF_IDLE);
  EXPECT_EQ(netif_get_state("eth0"), 0);
  EXPECT_TRUE(addresses("eth0").empty());
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.5"});
}

TEST_F(Netif, DhcpLeaseConfiguresTheInterface) {
  serve(Server::kServe);
  bootp_flag_set(1);
  ASSERT_EQ(netif_configure("eth1", 2, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  NetIfConfig c = config_of("eth1");
  EXPECT_EQ(c.state, NETIF_DHCP_BOUND);
  EXPECT_EQ(c.dhcp_state, DHCPSTATE_BOUND);
  EXPECT_STREQ(c.address, "192.0.2.100");
  EXPECT_STREQ(c.netmask, "255.255.0.0");
  EXPECT_STREQ(c.gateway, "192.0.2.1");
  EXPECT_EQ(netif_lease_time(), 100u);
  EXPECT_EQ(netif_get_state("eth1"), 2);
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.100"});

  std::lock_guard<std::mutex> lk(g_server.mu);
  ASSERT_FALSE(g_server.requests.empty());
  const Bytes& discover = g_server.requests.front();
  EXPECT_EQ(type_of(discover), DHCPDISCOVER);
  EXPECT_EQ(option_of(discover, TAG_DHCP_PARM_REQ_LIST), (Bytes{54, 51, 58, 59, 1, 3, 6, 15, 28, 66, 67}));
  EXPECT_EQ(option_of(discover, TAG_DHCP_MAX_MSGSZ), (Bytes{0x02, 0x40}));
}

TEST_F(Netif, ReplyWithoutMaskOrRouter) {
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.128", "192.0.2.9"), 1);
  {
    std::lock_guard<std::mutex> lk(g_server.mu);
    g_server.mode = Server::kServe;
    g_server.with_mask = g_server.with_router = false;
  }
  ASSERT_EQ(netif_configure("eth1", 2, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  NetIfConfig c = config_of("eth1");
  EXPECT_EQ(c.state, NETIF_DHCP_BOUND);
  EXPECT_STREQ(c.netmask, "255.255.255.0");
  EXPECT_STREQ(c.gateway, "192.0.2.9");  // left as it was
  std::lock_guard<std::mutex> lk(g_server.mu);
  EXPECT_EQ(option_of(g_server.requests.front(), TAG_DHCP_PARM_REQ_LIST), (Bytes{54, 51, 58, 59, 1, 3, 6, 15, 28}));
}

TEST_F(Netif, SilentServerFallsBackToTheFactoryAddress) {
  ASSERT_EQ(netif_configure("eth1", 0, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(netif_configure("eth1", 3, "10.0.0.26", "255.255.255.0", "0.0.0.0"), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  NetIfConfig c = config_of("eth1");
  EXPECT_EQ(c.state, NETIF_STATIC);
  EXPECT_EQ(c.dhcp_state, DHCPSTATE_FAILED);
  EXPECT_STREQ(c.address, "10.0.0.26");
  EXPECT_STREQ(c.netmask, "255.255.255.0");
  EXPECT_STREQ(c.gateway, "0.0.0.0");
  EXPECT_EQ(netif_get_state("eth1"), 3);
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"10.0.0.26"});
  std::lock_guard<std::mutex> lk(g_server.mu);
  EXPECT_EQ(g_server.requests.size(), static_cast<size_t>(kDhcpTries));
}

TEST_F(Netif, SilentServerKeepsTheAddressTheRecordHeld) {
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "192.0.2.1"), 1);
  ASSERT_EQ(netif_configure("eth1", 2, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  NetIfConfig c = config_of("eth1");
  EXPECT_EQ(c.state, NETIF_STATIC);
  EXPECT_STREQ(c.address, "192.0.2.5");
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.5"});
}

TEST_F(Netif, StoppingARunAbortsTheClientWithoutFallingBack) {
  serve(Server::kBlock);
  ASSERT_EQ(netif_configure("eth1", 2, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(eventually([] {
    std::lock_guard<std::mutex> lk(g_server.mu);
    return g_server.waiting;
  }));
  EXPECT_EQ(config_of("eth1").state, NETIF_DHCP_RUNNING);
  ASSERT_EQ(netif_configure("eth1", 0, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  EXPECT_EQ(config_of("eth1").state, NETIF_IDLE);
  EXPECT_EQ(config_of("eth1", 1).state, NETIF_IDLE);
  EXPECT_TRUE(addresses("eth1").empty());
}

TEST_F(Netif, FallbackModeKeepsTheOldAddressUntilShutdown) {
  ASSERT_EQ(netif_configure("eth1", 1, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 1);
  serve(Server::kServe);
  ASSERT_EQ(netif_configure("eth1", 3, "10.0.0.26", "255.255.255.0", "0.0.0.0"), 1);
  ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  EXPECT_EQ(config_of("eth1").state, NETIF_DHCP_BOUND);
  EXPECT_EQ(config_of("eth1", 1).state, NETIF_STATIC);
  EXPECT_EQ(addresses("eth1"), (std::vector<std::string>{"192.0.2.5", "192.0.2.100"}));
  netif_shutdown("eth1");
  EXPECT_EQ(config_of("eth1", 1).state, NETIF_IDLE);
  EXPECT_EQ(addresses("eth1"), std::vector<std::string>{"192.0.2.100"});
  NetIfState st;
  ASSERT_TRUE(net_if_state_get("eth1", &st));
  EXPECT_TRUE(st.up);  // the remaining address went back in force
}

TEST_F(Netif, Observers) {
  ASSERT_EQ(netif_observer_add(observer<1>, 5), 1);
  ASSERT_EQ(netif_observer_add(observer<1>, 6), 1);  // again: one slot, the new argument
  netif_observers_notify("eth1");
  {
    std::lock_guard<std::mutex> lk(g_obs_mu);
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0], (std::pair<std::string, uint32_t>{"eth1", 0}));
    EXPECT_EQ(g_notes[1], (std::pair<std::string, uint32_t>{"eth1", 1006}));
  }
  EXPECT_EQ(netif_observer_add(nullptr, 0), 0);
  // 16 slots: observer<0>, observer<1> and 14 more.
  EXPECT_EQ(netif_observer_add(observer<2>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<3>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<4>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<5>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<6>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<7>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<8>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<9>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<10>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<11>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<12>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<13>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<14>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<15>, 0), 1);
  EXPECT_EQ(netif_observer_add(observer<16>, 0), 0);  // the seventeenth
  netif_observer_remove(observer<7>);
  EXPECT_EQ(netif_observer_add(observer<16>, 0), 1);
}

// The reset-button thread's renewal check: with a lease of 100 seconds it
// asks for a new DHCP run at 45 seconds, once, in modes 2 and 3; in mode 4
// never.
TEST_F(Netif, LeaseRenewalAtFortyPercentOnceAndNeverInMode4) {
  serve(Server::kServe);
  for (uint32_t mode : {NETIF_MODE_DHCP_FALLBACK_RETRY, NETIF_MODE_DHCP, NETIF_MODE_DHCP_FALLBACK}) {
    SCOPED_TRACE(mode);
    const bool fallback = mode != NETIF_MODE_DHCP;
    ASSERT_EQ(netif_configure("eth1", mode, fallback ? "192.0.2.5" : nullptr, fallback ? "255.255.255.0" : nullptr,
                              fallback ? "0.0.0.0" : nullptr),
              1);
    ASSERT_TRUE(eventually([] { return settled("eth1") && netif_lease_time() == 100; }));
    clk_manual_enable(true);
    clk_advance_us(44'000'000);
    EXPECT_FALSE(dhcp_lease_renewal_poll());
    clk_advance_us(1'000'000);
    const bool renewed = dhcp_lease_renewal_poll();
    EXPECT_EQ(renewed, mode != NETIF_MODE_DHCP_FALLBACK_RETRY);
    if (renewed) {
      EXPECT_FALSE(dhcp_lease_renewal_poll()) << "one renewal per lease";
    }
    clk_manual_enable(false);
    ASSERT_TRUE(eventually([] { return settled("eth1"); }));
  }
}

}  // namespace
