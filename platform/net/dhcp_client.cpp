#include "platform/net/dhcp_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/net/dhcp_msg.h"
#include "platform/net/net_device.h"
#include "platform/net/net_if.h"
#include "platform/net/netmode.h"
#include "platform/os/os.h"

namespace {

constexpr uint16_t kServerPort = 67;
constexpr uint16_t kClientPort = 68;
constexpr size_t kRecvBuffer = 1500;

std::atomic<uint32_t (*)()> g_bootp_hook{nullptr};
std::atomic<DhcpTransportFactory> g_factory{nullptr};

// UDP on the interface: the client has no address yet, so it sends from
// 0.0.0.0 and asks for broadcast answers.
class UdpTransport : public DhcpTransport {
 public:
  ~UdpTransport() override {
    if (sock_ >= 0) close(sock_);
    if (wake_ >= 0) close(wake_);
  }

  int open(const char* ifname) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (wake_ < 0 || sock_ < 0) return -1;
    const int on = 1;
    if (setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(sock_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(sock_, SOL_SOCKET, SO_BINDTODEVICE, ifname, static_cast<socklen_t>(std::strlen(ifname))) != 0) {
      return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kClientPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
  }

  int send(const uint8_t* msg, size_t len) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kServerPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return sendto(sock_, msg, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(len)
               ? 0
               : -1;
  }

  int recv(uint8_t* buf, size_t cap, int timeout_ms) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
      int n;
      {
        OsBlockingScope blocked;
        n = poll(fds, 2, static_cast<int>(left.count()));
      }
      if (n < 0 && errno != EINTR) return -1;
      if (n <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) return -1;
      // A datagram that fails its checksum is dropped by the read: wait on.
      ssize_t got = ::recv(sock_, buf, cap, MSG_DONTWAIT);
      if (got > 0) return static_cast<int>(got);
      if (got < 0 && errno != EAGAIN && errno != EINTR) return -1;
    }
  }

  void abort() override {
    const uint64_t one = 1;
    ssize_t n = write(wake_, &one, sizeof one);
    (void)n;
  }

 private:
  int sock_ = -1;
  int wake_ = -1;
};

std::unique_ptr<DhcpTransport> default_transport(const char* ifname) {
  if (!net_mode().lab || net_device_find(ifname) == nullptr) return nullptr;
  auto t = std::make_unique<UdpTransport>();
  if (t->open(ifname) != 0) return nullptr;
  return t;
}

// Runs in progress, so that an abort finds its transport.
struct Run {
  std::string ifname;
  DhcpTransport* transport = nullptr;
  bool aborted = false;
};

std::mutex g_runs_mu;
std::vector<Run*> g_runs;

class RunRegistration {
 public:
  explicit RunRegistration(Run* r) : r_(r) {
    std::lock_guard<std::mutex> lk(g_runs_mu);
    g_runs.push_back(r_);
  }
  ~RunRegistration() {
    std::lock_guard<std::mutex> lk(g_runs_mu);
    g_runs.erase(std::remove(g_runs.begin(), g_runs.end(), r_), g_runs.end());
  }
  RunRegistration(const RunRegistration&) = delete;
  RunRegistration& operator=(const RunRegistration&) = delete;

 private:
  Run* r_;
};

std::atomic<uint32_t> g_last_xid{0};

uint32_t random_xid() {
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lk(mu);
  return static_cast<uint32_t>(gen());
}

enum class Wait { kAnswer, kTimeout, kAbort };

// Sends msg up to kDhcpTries times; after each send waits for a reply of the
// transaction that accept() takes.
template <typename Accept>
Wait exchange(DhcpTransport& t, const DhcpClientMsg& msg, Accept accept) {
  uint8_t out[kDhcpClientMsgLen];
  const size_t len = dhcp_build(msg, out, sizeof out);
  std::vector<uint8_t> in(kRecvBuffer);
  for (int attempt = 0; attempt < kDhcpTries; ++attempt) {
    if (t.send(out, len) != 0) return Wait::kAbort;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDhcpWaitMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int n = t.recv(in.data(), in.size(), static_cast<int>(left.count()));
      if (n < 0) return Wait::kAbort;
      if (n == 0) break;
      DhcpReply r;
      if (dhcp_parse_reply(in.data(), static_cast<size_t>(n), msg.xid, msg.mac, &r) && accept(r)) {
        return Wait::kAnswer;
      }
    }
  }
  return Wait::kTimeout;
}

}  // namespace

uint32_t dhcp_last_xid() { return g_last_xid.load(); }

void dhcp_bootp_options_hook_set(uint32_t (*fn)()) { g_bootp_hook.store(fn); }

void dhcp_transport_factory_set(DhcpTransportFactory factory) { g_factory.store(factory); }

void dhcp_socket_close(const char* ifname) {
  if (ifname == nullptr) return;
  std::lock_guard<std::mutex> lk(g_runs_mu);
  for (Run* r : g_runs) {
    if (r->ifname != ifname) continue;
    r->aborted = true;
    if (r->transport != nullptr) r->transport->abort();
  }
}

bool do_dhcp(const char* ifname, bootp* res, uint8_t* state, dhcp_lease* lease) {
  if (ifname == nullptr || res == nullptr || state == nullptr) return false;
  *state = DHCPSTATE_INIT;
  auto fail = [&] {
    *state = DHCPSTATE_FAILED;
    return false;
  };
  uint32_t (*hook)() = g_bootp_hook.load();
  const bool bootp_options = hook != nullptr && hook() != 0;

  DhcpClientMsg msg;
  msg.xid = random_xid();
  g_last_xid.store(msg.xid);
  if (!net_device_enaddr(ifname, msg.mac)) {
    NetIfState st;
    if (!net_if_state_get(ifname, &st)) return fail();
    std::memcpy(msg.mac, st.hwaddr, 6);
  }
  msg.bootp_options = bootp_options;
  if (net_if_flags_set(ifname, true) != 0) return fail();

  DhcpTransportFactory factory = g_factory.load();
  std::unique_ptr<DhcpTransport> t = factory != nullptr ? factory(ifname) : default_transport(ifname);
  if (!t) return fail();
  Run run;
  run.ifname = ifname;
  RunRegistration registered(&run);
  {
    std::lock_guard<std::mutex> lk(g_runs_mu);
    run.transport = t.get();
    if (run.aborted) return fail();
  }
  // The transport is dropped only after the run left the table, so an abort
  // never reaches a freed one.
  struct Unhook {
    Run& r;
    ~Unhook() {
      std::lock_guard<std::mutex> lk(g_runs_mu);
      r.transport = nullptr;
    }
  } unhook{run};

  const auto start = std::chrono::steady_clock::now();
  auto secs = [&] {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    return static_cast<uint16_t>(std::min<int64_t>(s.count(), 0xffff));
  };

  // A NAK sends the client back to selecting; each round is bounded.
  for (int round = 0; round < kDhcpTries; ++round) {
    *state = DHCPSTATE_SELECTING;
    msg.type = DHCPDISCOVER;
    msg.requested_ip = 0;
    msg.server_id = 0;
    msg.secs = secs();
    DhcpReply offer;
    Wait w = exchange(*t, msg, [&](const DhcpReply& r) {
      if ((r.type == DHCPOFFER || r.type == 0) && r.msg.bp_yiaddr != 0) {
        offer = r;
        return true;
      }
      return false;
    });
    if (w != Wait::kAnswer) return fail();
    if (offer.type == 0) {
      // A BOOTP server answered: its reply is the configuration.
      *res = offer.msg;
      if (lease != nullptr) *lease = dhcp_lease{};
      *state = DHCPSTATE_BOOTP_FALLBACK;
      return true;
    }

    *state = DHCPSTATE_REQUESTING;
    msg.type = DHCPREQUEST;
    msg.requested_ip = offer.msg.bp_yiaddr;
    msg.server_id = offer.server_id;
    msg.secs = secs();
    DhcpReply answer;
    w = exchange(*t, msg, [&](const DhcpReply& r) {
      if (r.type != DHCPACK && r.type != DHCPNAK) return false;
      if (offer.server_id != 0 && r.server_id != 0 && r.server_id != offer.server_id) return false;
      if (r.type == DHCPACK && r.msg.bp_yiaddr == 0) return false;
      answer = r;
      return true;
    });
    if (w != Wait::kAnswer) return fail();
    if (answer.type == DHCPNAK) continue;

    *state = DHCPSTATE_REQUEST_RECV;
    dhcp_lease_record(answer, res);
    if (lease != nullptr) {
      lease->lease_time = answer.has_lease ? answer.lease_time : 0;
      lease->renewal_time = answer.renewal_time != 0 ? answer.renewal_time : lease->lease_time / 2;
      lease->rebind_time = answer.rebind_time != 0 ? answer.rebind_time : lease->lease_time / 8 * 7;
    }
    *state = DHCPSTATE_BOUND;
    return true;
  }
  return fail();
}
