// The SSDP request reader and messages, the UPnP service's settings, item
// record and start-without-address behaviour (no network needed: the
// management interface has no address there), and the device loop beside
// other programs on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config_item.h"
#include "core/net/netif.h"
#include "core/upnp/ssdp.h"
#include "core/upnp/ssdp_guard.h"
#include "core/upnp/upnp.h"
#include "platform/clock/clock.h"
#include "platform/net/net_if.h"
#include "platform/net/netmode.h"
#include "platform/os/os.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/loopback_port.h"

namespace {

std::string msearch(const std::string& headers) { return "M-SEARCH * HTTP/1.1\r\n" + headers + "\r\n"; }

TEST(Ssdp, SearchRequestsAreReadOrRefused) {
  const std::string man = "MAN: \"ssdp:discover\"\r\n";
  struct Case {
    std::string text;
    int result;
    std::string target;
  } cases[] = {
      {msearch("HOST: 239.255.255.250:1900\r\n" + man + "MX: 2\r\nST: ssdp:all\r\n"), 0, "ssdp:all"},
      {"M-SEARCH * HTTP/1.1\nman:\"ssdp:discover\"\nst:  upnp:rootdevice \n\n", 0, "upnp:rootdevice"},
      {msearch(man + "ST: " + std::string(kSsdpTargetMax, 'x') + "\r\n"), 0, std::string(kSsdpTargetMax, 'x')},
      {msearch(man + "ST: ssdp:all\r\nX-Other: whatever\r\n"), 0, "ssdp:all"},
      {msearch(man + "ST: " + std::string(kSsdpTargetMax + 1, 'x') + "\r\n"), -1, ""},
      {msearch("ST: ssdp:all\r\n"), -1, ""},                                  // no MAN
      {msearch("MAN: ssdp:discover\r\nST: ssdp:all\r\n"), -1, ""},           // MAN unquoted
      {msearch(man), -1, ""},                                                  // no ST
      {msearch(man + "ST:\r\n"), -1, ""},                                      // empty ST
      {msearch(man + "ST: a\r\nST: b\r\n"), -1, ""},                          // two targets
      {msearch(man + "ST: a b\r\n"), -1, ""},                                  // space inside
      {msearch(man + "MX: 1x\r\nST: a\r\n"), -1, ""},                          // bad MX
      {msearch(man + "MX: 99999999999\r\nST: a\r\n"), -1, ""},                 // MX overflow
      {msearch(man + "no colon here\r\nST: a\r\n"), -1, ""},
      {"NOTIFY * HTTP/1.1\r\n" + man + "ST: a\r\n\r\n", -1, ""},
      {"M-SEARCH * HTTP/1.0\r\n" + man + "ST: a\r\n\r\n", -1, ""},
      {"", -1, ""},
      {std::string("M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: a\0b\r\n\r\n", 52), -1, ""},
  };
  for (const auto& c : cases) {
    SsdpSearch s;
    s.target = "unchanged";
    EXPECT_EQ(ssdp_parse_search(c.text, &s), c.result) << c.text;
    EXPECT_EQ(s.target, c.result == 0 ? c.target : "unchanged") << c.text;
  }
}

TEST(Ssdp, TargetsPickTheirEntriesAndMessagesCarryThem) {
  EXPECT_EQ(ssdp_matches("ssdp:all").size(), kSsdpEntries);
  EXPECT_EQ(ssdp_entries().size(), kSsdpEntries);
  EXPECT_TRUE(ssdp_matches("urn:example:device:other:1").empty());
  for (const auto& e : ssdp_entries()) {
    const auto m = ssdp_matches(e.type);
    ASSERT_EQ(m.size(), 1u) << e.type;
    EXPECT_EQ(m[0].usn, e.usn);
    EXPECT_EQ(e.usn.rfind(std::string(kSsdpUdn), 0), 0u) << e.usn;
  }
  const SsdpEntry root = ssdp_matches("upnp:rootdevice")[0];
  const std::string url = "http://10.0.0.26:80/l2devicedesc.xml";
  const std::string alive = ssdp_alive(root, url, 1800);
  EXPECT_EQ(alive.rfind("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n", 0), 0u);
  EXPECT_NE(alive.find("\r\nLOCATION: " + url + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"), std::string::npos);
  EXPECT_NE(alive.find("\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
  const std::string bye = ssdp_byebye(root);
  EXPECT_NE(bye.find("NTS: ssdp:byebye\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
  EXPECT_EQ(bye.find("LOCATION"), std::string::npos);
  const std::string answer = ssdp_answer(root, url, 1800);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(answer.find("\r\nST: upnp:rootdevice\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
}

TEST(UpnpSettings, RangesAreKeptAndRefusalsChangeNothing) {
  struct Case {
    int (*set)(uint32_t);
    int (*get)(uint32_t*);
    uint32_t value;
    int result;
  } cases[] = {
      {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 1800, 0},  {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 1799, -4},
      {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 86400, 0}, {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 1, 0},
      {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 0, -4},                    {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 255, 0},
      {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 256, -4},                  {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 3, 0},
      {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 0, -4},            {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 4, -4},
      {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 1, 0},
  };
  for (const auto& c : cases) {
    uint32_t before = 0;
    ASSERT_EQ(c.get(&before), 0);
    EXPECT_EQ(c.set(c.value), c.result) << c.value;
    uint32_t after = 0;
    ASSERT_EQ(c.get(&after), 0);
    EXPECT_EQ(after, c.result == 0 ? c.value : before) << c.value;
  }
  EXPECT_EQ(FE_UPNP_GetTTL(nullptr), -4);
}

std::vector<uint8_t> g_io;
size_t g_pos = 0;

int32_t load_bytes(uint8_t* b, uint32_t n) {
  if (g_pos + n > g_io.size()) return -1;
  std::memcpy(b, g_io.data() + g_pos, n);
  g_pos += n;
  return static_cast<int32_t>(n);
}

int32_t save_bytes(const uint8_t* b, uint32_t n) {
  g_io.insert(g_io.end(), b, b + n);
  return static_cast<int32_t>(n);
}

const ConfigAccessors kIo{nullptr, nullptr, load_bytes, save_bytes, nullptr, nullptr, nullptr, nullptr};

TEST(UpnpItem, RecordLayoutLoadAndPendingStart) {
  EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_VERSION, &kIo), static_cast<int32_t>(0x88740001u));
  // On without an address on the management interface: waits for one, and
  // the saved item says on.
  g_io = {1, 0, 0, 0, 0x10, 0x0e, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0xaa, 0xbb};
  g_pos = 0;
  ASSERT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), 18);
  uint32_t v = 0;
  FE_UPNP_GetState(&v);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(FE_UPNP_InProgress(), 0u);
  g_io.clear();
  ASSERT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_SAVE, &kIo), 18);
  EXPECT_EQ(g_io, (std::vector<uint8_t>{1, 0, 0, 0, 0x10, 0x0e, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
  // Off drops the waiting start; stopping what never ran is fine.
  EXPECT_EQ(FE_UPNP_SetState(0), 0);
  FE_UPNP_GetState(&v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(FE_UPNP_Stop(0), 1u);
  // A record with a value out of range is refused.
  for (size_t at : {4u, 8u, 12u}) {
    g_io = {0, 0, 0, 0, 0x08, 0x07, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    g_io[at] = 0;
    g_io[at + 1] = 0;
    g_pos = 0;
    EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), -1) << at;
  }
  g_io = {0, 0, 0};
  g_pos = 0;
  EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), -1);
}

// A control point on a loopback address, searching the switch's port.
class ControlPoint {
 public:
  ControlPoint(const char* address, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~ControlPoint() { close(fd_); }
  ControlPoint(const ControlPoint&) = delete;
  ControlPoint& operator=(const ControlPoint&) = delete;
  void search() {
    const std::string m =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
        "ST: upnp:rootdevice\r\n\r\n";
    ASSERT_EQ(send(fd_, m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
  }
  // Answers that come within ms of real time.
  int answers(int ms) {
    int n = 0;
    char buf[2048];
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      const ssize_t got = recv(fd_, buf, sizeof buf, 0);
      if (got > 0 && std::string(buf, static_cast<size_t>(got)).rfind("HTTP/1.1 200 OK\r\n", 0) == 0) ++n;
      if (n > 0) ms = 50;  // what comes with it
    }
    return n;
  }

 private:
  int fd_ = -1;
};

// True once the device thread sits in a wait that a clock advance counts as
// blocked (within a second of real time).
bool device_loop_blocked() {
  struct Seen {
    bool blocked = false;
  } seen;
  for (int k = 0; k < 1000 && !seen.blocked; ++k) {
    os_thread_foreach(
        [](const OsThread* t, void* ctx) {
          if (std::strcmp(os_thread_name(t), "UpnpDevThd") == 0 && os_thread_is_blocked(t))
            static_cast<Seen*>(ctx)->blocked = true;
        },
        &seen);
    if (!seen.blocked) usleep(1000);
  }
  return seen.blocked;
}

// The device loop keeps its time on the platform clock: with time standing
// still the later copies of an answer and a search waiting for its turn stay
// put, and each goes out once the clock reaches it.
TEST(UpnpLoop, CopiesAndHeldSearchesFollowThePlatformClock) {
  fresh_chip_and_board();
  net_if_reset();
  netif_init();
  ASSERT_EQ(netif_configure("eth1", NETIF_MODE_STATIC, "192.0.2.5", "255.255.255.0", "0.0.0.0"), 1);
  const uint16_t port = loopback_free_port(SOCK_DGRAM);
  NetMode mode;
  mode.port_offset = static_cast<uint16_t>(port - kSsdpPort);
  net_mode_set(mode);
  ASSERT_EQ(FE_UPNP_SetNumPkts(3), 0);
  clk_manual_enable(true);
  ASSERT_EQ(FE_UPNP_Start(1), 1u);
  EXPECT_TRUE(device_loop_blocked());

  ControlPoint cp("127.0.0.1", port);
  cp.search();
  EXPECT_EQ(cp.answers(3000), 1);
  EXPECT_EQ(cp.answers(300), 0);
  for (int copy = 2; copy <= 3; ++copy) {
    clk_advance_us(kSsdpCopyGapUs);
    EXPECT_EQ(cp.answers(3000), 1) << copy;
  }
  clk_advance_us(kSsdpCopyGapUs);
  EXPECT_EQ(cp.answers(300), 0);

  // Forty other hosts spend the total credit; the next one waits for its
  // turn, 50 ms of platform time on.
  ASSERT_EQ(FE_UPNP_SetNumPkts(1), 0);
  std::vector<std::unique_ptr<ControlPoint>> others;
  for (uint32_t k = 0; k < kSsdpTotalBurst; ++k) {
    const std::string address = "127.0.1." + std::to_string(k + 1);
    others.push_back(std::make_unique<ControlPoint>(address.c_str(), port));
    others.back()->search();
  }
  int answered = 0;
  for (auto& o : others) answered += o->answers(3000);
  EXPECT_EQ(answered, static_cast<int>(kSsdpTotalBurst));
  ControlPoint late("127.0.2.1", port);
  late.search();
  EXPECT_EQ(late.answers(300), 0);
  clk_advance_us(kSsdpTotalIntervalUs);
  EXPECT_EQ(late.answers(3000), 1);

  EXPECT_EQ(FE_UPNP_Stop(0), 1u);
  clk_manual_enable(false);
  net_mode_set(NetMode{});
  net_if_reset();
}

}  // namespace
